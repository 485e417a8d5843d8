#include "core/runtime/runtime.h"

#include <algorithm>
#include <chrono>

#include <boost/system/system_error.hpp>

namespace twk_core::runtime {

bool is_cancellation(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& se) {
    return se.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

namespace {
unsigned worker_count(unsigned requested) {
  if (requested != 0) return requested;
  return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}
}  // namespace

Runtime::Runtime(unsigned threads) : work_(io_.get_executor()) {
  const unsigned n = worker_count(threads);
  threads_.reserve(n);
  for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  work_.reset();
  // Give tasks that were just cancelled a moment to unwind and release what they
  // hold; tasks that still have work to do are dropped when the time is up.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (!threads_.empty() && !io_.stopped() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

BlockingPool::BlockingPool(unsigned threads)
    : pool_(threads != 0 ? threads : std::max(4u, std::thread::hardware_concurrency())) {}

BlockingPool::~BlockingPool() {
  pool_.stop();
  pool_.join();
}

void BlockingPool::join() { pool_.join(); }

}  // namespace twk_core::runtime
