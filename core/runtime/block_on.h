#pragma once
// block_on: runs a task on `ex` and blocks the calling thread until it ends,
// returning its value or rethrowing what escaped it. For tests, benchmarks and
// program edges; never call it from a runtime thread.
#include <exception>
#include <future>
#include <utility>

#include "core/runtime/spawn.h"

namespace twk_core::runtime {

template <class T>
T block_on(Executor ex, Task<T> task) {
  std::promise<non_void_t<T>> p;
  auto f = p.get_future();
  asio::co_spawn(make_strand(ex), std::move(task), [&p](std::exception_ptr e, auto... v) {
    if (e) {
      p.set_exception(e);
    } else if constexpr (std::is_void_v<T>) {
      p.set_value(std::monostate{});
    } else {
      p.set_value(std::move(v)...);
    }
  });
  if constexpr (std::is_void_v<T>) {
    f.get();
  } else {
    return f.get();
  }
}

}  // namespace twk_core::runtime
