#pragma once
// UnboundedChannel: many senders, one receiver. Sending never blocks and tells
// the sender when the receiver is gone; the channel ends for the receiver when
// the last sender handle is released and the queue is drained.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/system_executor.hpp>

#include "core/runtime/completion.h"

namespace twk_core::runtime {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  std::shared_ptr<Completion<std::optional<T>>> waiter;
  std::size_t senders = 0;
  bool receiver_closed = false;

  // Hands the waiter `value` (or the end) when it can still take it.
  bool wake(std::unique_lock<std::mutex>& lock, std::optional<T>& value) {
    if (!waiter) return false;
    auto w = std::move(waiter);
    if (!w->claim()) return false;
    lock.unlock();
    w->deliver({}, std::move(value));
    return true;
  }
};
}  // namespace detail

template <class T>
class UnboundedSender {
 public:
  UnboundedSender() = default;
  explicit UnboundedSender(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) {
    if (st_) {
      std::lock_guard lock(st_->mutex);
      ++st_->senders;
    }
  }
  UnboundedSender(const UnboundedSender& o) : UnboundedSender(o.st_) {}
  UnboundedSender(UnboundedSender&& o) noexcept : st_(std::move(o.st_)) {}
  UnboundedSender& operator=(UnboundedSender o) noexcept {
    std::swap(st_, o.st_);
    return *this;
  }
  ~UnboundedSender() { reset(); }

  // Queues the value; false when the receiver is gone (the value is dropped).
  bool send(T value) const {
    if (!st_) return false;
    std::unique_lock lock(st_->mutex);
    if (st_->receiver_closed) return false;
    std::optional<T> v(std::move(value));
    if (st_->wake(lock, v)) return true;
    st_->queue.push_back(std::move(*v));
    return true;
  }

  bool is_closed() const {
    if (!st_) return true;
    std::lock_guard lock(st_->mutex);
    return st_->receiver_closed;
  }

  explicit operator bool() const { return st_ != nullptr; }

  // Releases this handle; the last one ends the channel for the receiver.
  void reset() {
    if (!st_) return;
    auto st = std::move(st_);
    std::unique_lock lock(st->mutex);
    if (--st->senders == 0 && st->queue.empty()) {
      std::optional<T> end;
      st->wake(lock, end);
    }
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> st_;
};

template <class T>
class UnboundedReceiver {
 public:
  UnboundedReceiver() = default;
  explicit UnboundedReceiver(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) {}
  UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
  UnboundedReceiver& operator=(UnboundedReceiver&& o) noexcept {
    if (this != &o) {
      close();
      st_ = std::move(o.st_);
    }
    return *this;
  }
  ~UnboundedReceiver() { close(); }

  // The next value, or nullopt once every sender is gone and the queue is empty.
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
          if (!st->queue.empty()) {
            std::optional<T> v(std::move(st->queue.front()));
            st->queue.pop_front();
            lock.unlock();
            if (!c->complete({}, std::move(v))) {
              // Cancelled in the meantime: put the value back in front.
              std::lock_guard relock(st->mutex);
              st->queue.push_front(std::move(*v));
            }
          } else if (st->senders == 0) {
            lock.unlock();
            c->complete({}, std::nullopt);
          } else {
            st->waiter = std::move(c);
          }
        },
        std::forward<Token>(token));
  }

  Task<std::optional<T>> recv() { co_return co_await async_recv(asio::use_awaitable_t<Executor>{}); }

  // A queued value without waiting.
  std::optional<T> try_recv() {
    if (!st_) return std::nullopt;
    std::lock_guard lock(st_->mutex);
    if (st_->queue.empty()) return std::nullopt;
    T v = std::move(st_->queue.front());
    st_->queue.pop_front();
    return v;
  }

  // Refuses further sends; queued values are dropped.
  void close() {
    if (!st_) return;
    std::lock_guard lock(st_->mutex);
    st_->receiver_closed = true;
    st_->queue.clear();
  }

  explicit operator bool() const { return st_ != nullptr; }

 private:
  std::shared_ptr<detail::ChannelState<T>> st_;
};

template <class T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel() {
  auto st = std::make_shared<detail::ChannelState<T>>();
  UnboundedSender<T> tx(st);
  return {std::move(tx), UnboundedReceiver<T>(std::move(st))};
}

}  // namespace twk_core::runtime
