#pragma once
// OneShot: one value from one sender to one receiver. Dropping the sender
// unsent gives the receiver "closed without value" (nullopt); sending after the
// receiver is gone reports false and drops the value.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/system_executor.hpp>

#include "core/runtime/completion.h"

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
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> st) : st_(std::move(st)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& o) noexcept {
    if (this != &o) {
      close();
      st_ = std::move(o.st_);
    }
    return *this;
  }
  ~OneShotReceiver() { close(); }

  // The value, or nullopt when the sender went away without sending.
  template <class Token = asio::use_awaitable_t<Executor>>
  auto async_recv(Token&& token = {}) {
    auto st = st_;
    return detail::async_wait<std::optional<T>>(
        asio::system_executor(),
        [st](std::shared_ptr<detail::Completion<std::optional<T>>> c) {
          if (!st) {
            c->complete({}, std::nullopt);
            return;
          }
          std::unique_lock lock(st->mutex);
          if (st->sender_done) {
            std::optional<T> v = std::move(st->value);
            st->value.reset();
            lock.unlock();
            c->complete({}, std::move(v));
          } else {
            st->waiter = std::move(c);
          }
        },
        std::forward<Token>(token));
  }

  Task<std::optional<T>> recv() { co_return co_await async_recv(asio::use_awaitable_t<Executor>{}); }

  void close() {
    if (!st_) return;
    std::lock_guard lock(st_->mutex);
    st_->receiver_closed = true;
  }

  explicit operator bool() const { return st_ != nullptr; }

 private:
  std::shared_ptr<detail::OneShotState<T>> st_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
  auto st = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(st), OneShotReceiver<T>(st)};
}

}  // namespace twk_core::runtime
