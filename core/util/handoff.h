#pragma once
// A hand-off of reusable batches from one thread to another: the producer fills
// a free batch and queues it, the consumer takes queued batches in order and
// gives them back once done. A fixed number of batches circulate, so the memory
// in flight stays bounded and no batch is allocated twice.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace twk_core::util {

template <class Batch>
class Handoff {
 public:
  explicit Handoff(std::size_t batches) {
    for (std::size_t i = 0; i < batches; ++i) {
      owned_.push_back(std::make_unique<Batch>());
      free_.push_back(owned_.back().get());
    }
  }
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  // Producer: a free batch, once one is; null once the hand-off is stopped.
  Batch* take_free() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || !free_.empty(); });
    if (stopped_) return nullptr;
    Batch* b = free_.back();
    free_.pop_back();
    return b;
  }
  // Producer: hands a filled batch over.
  void queue(Batch* b) {
    std::lock_guard lock(mutex_);
    queued_.push_back(b);
    changed_.notify_all();
  }
  // Producer: no more batches will come.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Consumer: the oldest queued batch, once there is one; null when the
  // producer has closed and nothing is left, or once stopped.
  Batch* take_queued() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || closed_ || !queued_.empty(); });
    if (stopped_ || queued_.empty()) return nullptr;
    Batch* b = queued_.front();
    queued_.pop_front();
    return b;
  }
  // Consumer: a batch done with, free for the producer again.
  void give_back(Batch* b) {
    std::lock_guard lock(mutex_);
    free_.push_back(b);
    changed_.notify_all();
  }

  // Either side: every wait ends at once, now and later.
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  // Each batch in turn, before the hand-off is used (room made up front, say).
  template <class Fn>
  void for_each(Fn&& fn) {
    for (const auto& b : owned_) fn(*b);
  }

 private:
  std::vector<std::unique_ptr<Batch>> owned_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Batch*> free_;
  std::deque<Batch*> queued_;
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace twk_core::util
