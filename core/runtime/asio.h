#pragma once
// The async toolkit's common vocabulary on Boost.Asio with C++20 coroutines.
#include <exception>
#include <type_traits>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace twk_core::runtime {

namespace asio = boost::asio;
using Executor = asio::any_io_executor;
using error_code = boost::system::error_code;

// A coroutine of the runtime.
template <class T = void>
using Task = asio::awaitable<T, Executor>;

// A strand on `ex`: every task runs on one so that its steps never overlap and
// its cancellation can be emitted safely from a posted handler.
inline Executor make_strand(const Executor& ex) { return asio::make_strand(ex); }

// True when the exception is the cancellation of the awaiting coroutine.
bool is_cancellation(const std::exception_ptr& e);

// Void results travel as std::monostate through the value-carrying primitives.
template <class T>
using non_void_t = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

}  // namespace twk_core::runtime
