/*
 * Rethrows operation_aborted only when the awaiting coroutine itself was cancelled; every other
 * error returns for the caller to handle as a plain failure.
 */
#include "core/smtp/stream.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace twk_core::smtp {

runtime::Task<void> rethrow_if_cancelled(const runtime::error_code& ec) {
  namespace asio = boost::asio;
  if (ec == asio::error::operation_aborted) {
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throw boost::system::system_error(ec);
  }
}

}  // namespace twk_core::smtp
