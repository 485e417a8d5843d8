#pragma once
// The runtime (an io_context run by a few worker threads) and the blocking pool
// (a thread pool for file, export and settings jobs). Both are created once by
// their owner and handed to whoever needs them; tests make their own.
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/runtime/asio.h"

namespace twk_core::runtime {

class Runtime {
 public:
  // threads 0 picks min(hardware threads, 4), at least 2.
  explicit Runtime(unsigned threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() { return io_.get_executor(); }
  asio::io_context& context() { return io_; }

  // Lets just-cancelled tasks unwind for a moment, then stops the workers and
  // joins them; tasks still pending are dropped.
  void shutdown();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

class BlockingPool {
 public:
  explicit BlockingPool(unsigned threads = 0);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  Executor executor() { return pool_.get_executor(); }
  // Waits until every queued job has run.
  void join();

 private:
  asio::thread_pool pool_;
};

}  // namespace twk_core::runtime
