#pragma once
// UnboundedChannel: many senders, one receiver. Sending never blocks and tells
// the sender when the receiver is gone; the channel ends for the receiver when
// the last sender handle is released and the queue is drained. The oneshot
// (oneshot.h) is this channel with one sender.
//
// Asio's own channels (experimental::channel and concurrent_channel) do not
// serve: their buffer has a fixed size, so a send may have to wait, and they
// have no sender handles, so nothing ends the stream when the last sender
// goes; the run's progress, the task set and the interface's coroutines rely
// on a send that never waits and on that end.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime/completion.h"
#include "core/runtime/receiver.h"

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

  // The front value, or the end once every sender is gone and the queue is
  // empty; otherwise the waiter is kept for the next send. A waiter cancelled
  // meanwhile leaves the value queued.
  void take_or_wait(std::shared_ptr<Completion<std::optional<T>>> c) {
    std::unique_lock lock(mutex);
    if (!queue.empty()) {
      if (!c->claim()) return;
      std::optional<T> v(std::move(queue.front()));
      queue.pop_front();
      lock.unlock();
      c->deliver({}, std::move(v));
    } else if (senders == 0) {
      lock.unlock();
      c->complete({}, std::nullopt);
    } else {
      waiter = std::move(c);
    }
  }

  // Refuses further sends; queued values are dropped.
  void close_receiver() {
    std::lock_guard lock(mutex);
    receiver_closed = true;
    queue.clear();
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
class UnboundedReceiver : public detail::Receiver<T, detail::ChannelState<T>> {
 public:
  using detail::Receiver<T, detail::ChannelState<T>>::Receiver;

  // A queued value without waiting.
  std::optional<T> try_recv() {
    if (!this->st_) return std::nullopt;
    std::lock_guard lock(this->st_->mutex);
    if (this->st_->queue.empty()) return std::nullopt;
    T v = std::move(this->st_->queue.front());
    this->st_->queue.pop_front();
    return v;
  }
};

template <class T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel() {
  auto st = std::make_shared<detail::ChannelState<T>>();
  UnboundedSender<T> tx(st);
  return {std::move(tx), UnboundedReceiver<T>(std::move(st))};
}

}  // namespace twk_core::runtime
