#pragma once
// spawn_blocking: runs a blocking function on the blocking pool and resumes the
// awaiting task on its own executor with the value, or with nullopt when the
// function ended abnormally (threw). A cancelled waiter stops waiting at once;
// the function still runs to its end and its result is dropped.
#include <optional>
#include <type_traits>
#include <utility>

#include "core/runtime/completion.h"

namespace twk_core::runtime {

template <class T>
using JobResult = std::optional<non_void_t<T>>;

template <class F, class Token = asio::use_awaitable_t<Executor>>
auto async_blocking(Executor pool, F fn, Token&& token = {}) {
  using R = std::invoke_result_t<F&>;
  using Out = JobResult<R>;
  return detail::async_wait<Out>(
      pool,
      [pool, fn = std::move(fn)](std::shared_ptr<detail::Completion<Out>> c) mutable {
        asio::post(pool, [c = std::move(c), fn = std::move(fn)]() mutable {
          Out out;
          try {
            if constexpr (std::is_void_v<R>) {
              fn();
              out.emplace();
            } else {
              out.emplace(fn());
            }
          } catch (...) {
            out.reset();
          }
          c->complete({}, std::move(out));
        });
      },
      std::forward<Token>(token));
}

template <class F>
Task<JobResult<std::invoke_result_t<F&>>> spawn_blocking(Executor pool, F fn) {
  co_return co_await async_blocking(std::move(pool), std::move(fn), asio::use_awaitable_t<Executor>{});
}

}  // namespace twk_core::runtime
