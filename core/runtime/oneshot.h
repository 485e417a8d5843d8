#pragma once
// OneShot: one value from one sender to one receiver, the unbounded channel
// with a single sender that sending consumes. Dropping the sender unsent gives
// the receiver "closed without value" (nullopt); sending after the receiver is
// gone reports false and drops the value.
#include <utility>

#include "core/runtime/channel.h"

namespace twk_core::runtime {

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(UnboundedSender<T> tx) : tx_(std::move(tx)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) noexcept = default;
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;

  // Delivers the value and consumes the sender; false when the receiver is gone.
  bool send(T value) {
    UnboundedSender<T> tx = std::move(tx_);
    return tx.send(std::move(value));
  }

  bool is_closed() const { return tx_.is_closed(); }
  explicit operator bool() const { return static_cast<bool>(tx_); }

  // Drops the sender unsent: the receiver sees "closed without value".
  void reset() { tx_.reset(); }

 private:
  UnboundedSender<T> tx_;
};

// recv() gives the value, or nullopt when the sender went away without one.
template <class T>
using OneShotReceiver = UnboundedReceiver<T>;

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
  auto [tx, rx] = unbounded_channel<T>();
  return {OneShotSender<T>(std::move(tx)), std::move(rx)};
}

}  // namespace twk_core::runtime
