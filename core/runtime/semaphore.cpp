#include "core/runtime/semaphore.h"

namespace twk_core::runtime {

void SemaphorePermit::release() {
  if (!st_) return;
  auto st = std::move(st_);
  st->give_back();
}

namespace detail {
void SemaphoreState::give_back() {
  std::unique_lock lock(mutex);
  while (!waiters.empty()) {
    Waiter w = std::move(waiters.front());
    waiters.pop_front();
    if (!w->claim()) continue;  // cancelled while queued
    lock.unlock();
    // The permit travels with the completion: should the waiter never resume,
    // destroying the undelivered handler returns it.
    w->deliver({}, SemaphorePermit(shared_from_this()));
    return;
  }
  ++permits;
}
}  // namespace detail

Task<SemaphorePermit> Semaphore::acquire() {
  co_return co_await async_acquire(asio::use_awaitable_t<Executor>{});
}

std::optional<SemaphorePermit> Semaphore::try_acquire() {
  std::lock_guard lock(st_->mutex);
  st_->drop_cancelled();
  if (st_->permits == 0 || !st_->waiters.empty()) return std::nullopt;
  --st_->permits;
  return SemaphorePermit(st_);
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(st_->mutex);
  return st_->permits;
}

std::size_t Semaphore::waiting() const {
  std::lock_guard lock(st_->mutex);
  std::size_t n = 0;
  for (const auto& w : st_->waiters) n += w->done() ? 0 : 1;
  return n;
}

}  // namespace twk_core::runtime
