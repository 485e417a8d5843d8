#pragma once
// OneShot: one value from one sender to one receiver. Dropping the sender
// unsent gives the receiver "closed without value" (nullopt); sending after the
// receiver is gone reports false and drops the value.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime/completion.h"
#include "core/runtime/receiver.h"

namespace twk_core::runtime {

namespace detail {
template <class T>
struct OneShotState {
  std::mutex mutex;
  std::optional<T> value;
  std::shared_ptr<Completion<std::optional<T>>> waiter;
  bool sender_done = false;
  bool receiver_closed = false;

  void finish(std::unique_lock<std::mutex>& lock) {
    sender_done = true;
    if (!waiter) return;
    auto w = std::move(waiter);
    std::optional<T> v = std::move(value);
    value.reset();
    lock.unlock();
    if (!w->complete({}, std::move(v))) {
      // The waiter was cancelled; nobody else can take the value.
    }
  }

  // The value, or nullopt when the sender went away without sending; otherwise
  // the waiter is kept until the sender finishes.
  void take_or_wait(std::shared_ptr<Completion<std::optional<T>>> c) {
    std::unique_lock lock(mutex);
    if (sender_done) {
      std::optional<T> v = std::move(value);
      value.reset();
      lock.unlock();
      c->complete({}, std::move(v));
    } else {
      waiter = std::move(c);
    }
  }

  void close_receiver() {
    std::lock_guard lock(mutex);
    receiver_closed = true;
  }
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> st) : st_(std::move(st)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    if (this != &o) {
      reset();
      st_ = std::move(o.st_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { reset(); }

  // Delivers the value and consumes the sender; false when the receiver is gone.
  bool send(T value) {
    if (!st_) return false;
    auto st = std::move(st_);
    std::unique_lock lock(st->mutex);
    if (st->receiver_closed) {
      st->sender_done = true;
      return false;
    }
    st->value = std::move(value);
    st->finish(lock);
    return true;
  }

  bool is_closed() const {
    if (!st_) return true;
    std::lock_guard lock(st_->mutex);
    return st_->receiver_closed;
  }

  explicit operator bool() const { return st_ != nullptr; }

  // Drops the sender unsent: the receiver sees "closed without value".
  void reset() {
    if (!st_) return;
    auto st = std::move(st_);
    std::unique_lock lock(st->mutex);
    st->finish(lock);
  }

 private:
  std::shared_ptr<detail::OneShotState<T>> st_;
};

template <class T>
class OneShotReceiver : public detail::Receiver<T, detail::OneShotState<T>> {
 public:
  using detail::Receiver<T, detail::OneShotState<T>>::Receiver;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
  auto st = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(st), OneShotReceiver<T>(st)};
}

}  // namespace twk_core::runtime
