#pragma once
// The TCP stream of the SMTP client. Its operations, awaited on the
// runtime's coroutines, give an (error, result...) tuple instead of throwing,
// so that no call spells a completion token of its own.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/asio.h"

namespace twk_core::smtp {

using TcpStream = boost::asio::as_tuple_t<boost::asio::use_awaitable_t<runtime::Executor>>::as_default_on_t<
    boost::asio::ip::tcp::socket>;

// An error of a stream operation is an ordinary failure, except the
// cancellation of the awaiting coroutine itself (a deadline, an abort), which
// must unwind it: rethrown then.
runtime::Task<void> rethrow_if_cancelled(const runtime::error_code& ec);

}  // namespace twk_core::smtp
