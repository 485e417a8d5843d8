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

template <class T>
Task<std::optional<non_void_t<T>>> with_deadline(Task<T> op, std::chrono::steady_clock::duration d) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  std::variant<non_void_t<T>, std::monostate> r;
  try {
    if constexpr (std::is_void_v<T>) {
      auto v = co_await (std::move(op) || timer.async_wait(asio::use_awaitable_t<Executor>{}));
      if (v.index() != 0) r.template emplace<1>();
    } else {
      r = co_await (std::move(op) || timer.async_wait(asio::use_awaitable_t<Executor>{}));
    }
  } catch (const asio::multiple_exceptions& e) {
    // Both sides ended by an error (a cancellation from outside): pass on the first.
    std::rethrow_exception(e.first_exception());
  }
  if (r.index() != 0) co_return std::nullopt;
  if constexpr (std::is_void_v<T>) {
    co_return std::monostate{};
  } else {
    co_return std::move(std::get<0>(r));
  }
}

// Waits for `d` (cancellable).
inline Task<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable_t<Executor>{});
}

}  // namespace twk_core::runtime
