#include "core/smtp/wire.h"

#include <cassert>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "core/runtime/deadline.h"

namespace twk_core::smtp {
namespace {

namespace asio = boost::asio;
using runtime::Task;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable_t<runtime::Executor>{});

// An I/O error is a Transport failure, except the cancellation of the awaiting
// coroutine itself, which must unwind it.
Task<void> rethrow_if_cancelled(const runtime::error_code& ec) {
  if (ec == asio::error::operation_aborted) {
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throw boost::system::system_error(ec);
  }
}

bool is_line_safe(std::string_view command) {
  return command.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Task<bool> write_all(SmtpConnection::Socket& stream, const std::string& line) {
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(line), kAwait);
  if (ec) co_await rethrow_if_cancelled(ec);
  co_return !ec && n == line.size();
}

}  // namespace

SmtpConnection::SmtpConnection(Socket stream, std::chrono::steady_clock::duration reply_timeout)
    : stream_(std::move(stream)),
      buffer_(std::make_unique<char[]>(kReadBufferSize)),
      reply_timeout_(reply_timeout) {}

Task<SmtpResult<SmtpReply>> read_reply(SmtpConnection& conn) {
  ReplyAssembler assembler;
  for (;;) {
    if (conn.pos_ == conn.fill_) {
      auto [ec, n] = co_await conn.stream_.async_read_some(
          asio::buffer(conn.buffer_.get(), kReadBufferSize), kAwait);
      if (ec) co_await rethrow_if_cancelled(ec);
      if (ec || n == 0) co_return SmtpError::Transport;
      conn.pos_ = 0;
      conn.fill_ = n;
    }
    const auto fed =
        assembler.feed(std::string_view(conn.buffer_.get() + conn.pos_, conn.fill_ - conn.pos_));
    conn.pos_ += fed.consumed;
    if (fed.state == ReplyAssembler::State::Failed) co_return SmtpError::Protocol;
    if (fed.state == ReplyAssembler::State::Done) co_return assembler.take();
  }
}

Task<SmtpResult<SmtpReply>> read_reply_timeout(SmtpConnection& conn) {
  auto r = co_await runtime::with_deadline(read_reply(conn), conn.reply_timeout());
  if (!r) co_return SmtpError::Transport;
  co_return std::move(*r);
}

SmtpConnection::Unasked SmtpConnection::take_unasked(SmtpReply& closing) {
  if (buffered() == 0) {
    // One read that does not wait tells an early talker or a closed peer from
    // a quiet line; a "bytes available" count would miss the closed peer.
    runtime::error_code ec;
    stream_.non_blocking(true, ec);
    if (ec) return Unasked::Closed;
    const auto n = stream_.read_some(asio::buffer(buffer_.get(), kReadBufferSize), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return Unasked::Nothing;
    if (ec || n == 0) return Unasked::Closed;
    pos_ = 0;
    fill_ = n;
  }
  ReplyAssembler assembler;
  const auto fed = assembler.feed(std::string_view(buffer_.get() + pos_, buffered()));
  if (fed.state != ReplyAssembler::State::Done) return Unasked::Other;
  SmtpReply reply = assembler.take();
  if (reply.code != 421) return Unasked::Other;
  pos_ += fed.consumed;
  closing = std::move(reply);
  return Unasked::Closing;
}

Task<SmtpResult<SmtpReply>> send_command(SmtpConnection& conn, std::string command) {
  assert(is_line_safe(command) && "SMTP command with CR, LF or NUL");
  // Release builds keep the guarantee too: such a line never reaches the wire.
  if (!is_line_safe(command)) co_return SmtpError::Protocol;

  SmtpReply closing;
  switch (conn.take_unasked(closing)) {
    case SmtpConnection::Unasked::Nothing: break;
    case SmtpConnection::Unasked::Closing: co_return closing;  // the server is ending the session
    case SmtpConnection::Unasked::Other: co_return SmtpError::Protocol;
    case SmtpConnection::Unasked::Closed: co_return SmtpError::Transport;
  }

  command += "\r\n";
  auto written = co_await runtime::with_deadline(write_all(conn.stream_, command), conn.reply_timeout());
  if (!written || !*written) co_return SmtpError::Transport;
  co_return co_await read_reply_timeout(conn);
}

Task<bool> send_quit(SmtpConnection& conn) {
  SmtpReply closing;
  if (conn.take_unasked(closing) == SmtpConnection::Unasked::Closing) co_return false;
  auto r = co_await runtime::with_deadline(send_command(conn, "QUIT"), kQuitTimeout);
  if (!r) co_return false;
  if (r->ok()) co_return r->value().code != 221;
  co_return r->error() == SmtpError::Protocol;
}

}  // namespace twk_core::smtp
