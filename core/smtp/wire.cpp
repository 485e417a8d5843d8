#include "core/smtp/wire.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string_view>

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "core/runtime/deadline.h"

namespace twk_core::smtp {
namespace {

namespace asio = boost::asio;
using runtime::Task;

// The reply with which a server ends the session ("service not available,
// closing transmission channel").
constexpr std::uint16_t kClosingCode = 421;

// Whether unread bytes may be the start of a 421 reply: they begin with the
// code, or are a beginning of it.
bool could_begin_closing(std::string_view bytes) {
  constexpr std::string_view code = "421";
  return bytes.starts_with(code) || code.starts_with(bytes);
}

bool is_line_safe(std::string_view command) {
  return command.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Task<bool> write_all(SmtpConnection::Socket& stream, const std::string& line) {
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(line));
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
          asio::buffer(conn.buffer_.get(), kReadBufferSize));
      if (ec) co_await rethrow_if_cancelled(ec);
      if (ec || n == 0) co_return SmtpError::Transport;
      conn.pos_ = 0;
      conn.fill_ = n;
    }
    const auto fed =
        assembler.feed(std::string_view(conn.buffer_.get() + conn.pos_, conn.fill_ - conn.pos_));
    conn.pos_ += fed.consumed;
    if (fed.state == ReplyAssembler::State::Failed) co_return SmtpError::Protocol;
    if (fed.state == ReplyAssembler::State::Done) {
      SmtpReply reply = assembler.take();
      if (reply.code == kClosingCode) conn.server_closing_ = true;
      co_return reply;
    }
  }
}

Task<SmtpResult<SmtpReply>> read_reply_timeout(SmtpConnection& conn) {
  auto r = co_await runtime::with_deadline(read_reply(conn), conn.reply_timeout());
  if (!r) co_return SmtpError::Transport;
  co_return std::move(*r);
}

Task<std::optional<SmtpResult<SmtpReply>>> SmtpConnection::take_unasked() {
  if (buffered() == 0) {
    // One read that does not wait tells an early talker or a closed peer from
    // a quiet line; a "bytes available" count would miss the closed peer.
    runtime::error_code ec;
    stream_.non_blocking(true, ec);
    if (ec) co_return SmtpError::Transport;
    const auto n = stream_.read_some(asio::buffer(buffer_.get(), kReadBufferSize), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) co_return std::nullopt;
    if (ec || n == 0) co_return SmtpError::Transport;
    pos_ = 0;
    fill_ = n;
  }
  // Only a 421 is accepted unasked, so bytes that cannot begin one are judged
  // at once; the rest of a 421 may still be on its way.
  if (!could_begin_closing(std::string_view(buffer_.get() + pos_, buffered()))) co_return SmtpError::Protocol;
  auto reply = co_await read_reply_timeout(*this);
  if (reply && reply->code == kClosingCode) co_return std::move(reply);
  co_return SmtpError::Protocol;
}

Task<SmtpResult<SmtpReply>> send_command(SmtpConnection& conn, std::string command) {
  assert(is_line_safe(command) && "SMTP command with CR, LF or NUL");
  // Release builds keep the guarantee too: such a line never reaches the wire.
  if (!is_line_safe(command)) co_return SmtpError::Protocol;
  if (conn.server_closing_) co_return SmtpError::Transport;  // the server has ended the session
  if (auto unasked = co_await conn.take_unasked()) co_return std::move(*unasked);

  command += "\r\n";
  auto written = co_await runtime::with_deadline(write_all(conn.stream_, command), conn.reply_timeout());
  if (!written || !*written) co_return SmtpError::Transport;
  co_return co_await read_reply_timeout(conn);
}

Task<bool> send_quit(SmtpConnection& conn) {
  // After a 421 send_command sends nothing (QUIT included). A 421 met on the
  // way, earlier, unasked before QUIT went out or as its answer, is the server
  // ending the session first.
  auto r = co_await runtime::with_deadline(send_command(conn, "QUIT"), kQuitTimeout);
  if (!r || conn.server_closing()) co_return false;
  if (r->ok()) co_return r->value().code != 221;
  co_return r->error() == SmtpError::Protocol;
}

}  // namespace twk_core::smtp
