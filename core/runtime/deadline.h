#pragma once
// with_deadline: the operation's result, or nullopt when the time ran out first;
// the loser is cancelled (the timer, or the operation and what it awaits).
#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/runtime/asio.h"

namespace twk_core::runtime {

namespace detail {
// The operation's value boxed in an optional, so that the race's result type
// never merges with a variant that the operation itself returns.
template <class T>
Task<std::optional<non_void_t<T>>> boxed(Task<T> op) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(op);
    co_return std::monostate{};
  } else {
    co_return co_await std::move(op);
  }
}
}  // namespace detail

template <class T>
Task<std::optional<non_void_t<T>>> with_deadline(Task<T> op, std::chrono::steady_clock::duration d) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  try {
    auto r = co_await (detail::boxed(std::move(op)) ||
                       timer.async_wait(asio::use_awaitable_t<Executor>{}));
    if (r.index() != 0) co_return std::nullopt;
    co_return std::move(std::get<0>(r));
  } catch (const asio::multiple_exceptions& e) {
    // Both sides ended by an error (a cancellation from outside): pass on the first.
    std::rethrow_exception(e.first_exception());
  }
}

// Waits for `d` (cancellable).
inline Task<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable_t<Executor>{});
}

}  // namespace twk_core::runtime
