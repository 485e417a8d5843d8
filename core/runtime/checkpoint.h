#pragma once
// Where a task that works long without waiting lets its abort in. An abort
// reaches a task through its strand: while the task holds the strand, the
// request waits behind it, and once it has been delivered the task still goes
// on until it next waits. So long work passes a checkpoint now and then, and
// code that is about to start more work (a lookup, a connection, a child task)
// right after a resumption first asks stop_if_aborted: of the task's
// cancellation state once the abort has been delivered, of its AbortFlag from
// the moment the abort is asked for.
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "core/runtime/abort_flag.h"
#include "core/runtime/asio.h"

namespace twk_core::runtime {

// Throws the cancellation, as an aborted wait does, once the task whose
// cancellation state `state` is has been aborted. A default state never is.
inline void stop_if_aborted(const asio::cancellation_state& state) {
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted, "aborted");
  }
}

// The same once `flag` is raised. A default flag never is.
inline void stop_if_aborted(const AbortFlag& flag) {
  if (flag.raised()) throw boost::system::system_error(asio::error::operation_aborted, "aborted");
}

// Lets the other work queued on the task's strand run (an abort among it), and
// goes on unless that aborted the task.
inline Task<void> checkpoint() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable_t<Executor>{});
  stop_if_aborted(co_await asio::this_coro::cancellation_state);
}

}  // namespace twk_core::runtime
