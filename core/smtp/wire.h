#pragma once
// The SMTP client's lowest layer: a buffered connection on a connected TCP
// stream, reading one reply, sending one command line and reading its reply,
// and QUIT with its short deadline. Every failure is a one-byte SmtpError;
// nothing here retries.
//
// A 421 reply, asked or not, is the server ending the session: the
// connection remembers it, and sends nothing after it, not even QUIT.
//
// The functions take the connection by reference: the caller owns it and
// awaits each operation before it touches the connection again.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "core/runtime/asio.h"
#include "core/smtp/reply.h"
#include "core/smtp/stream.h"

namespace twk_core::smtp {

inline constexpr std::size_t kReadBufferSize = 8192;
inline constexpr std::chrono::seconds kQuitTimeout{2};

class SmtpConnection {
 public:
  using Socket = TcpStream;

  SmtpConnection(Socket stream, std::chrono::steady_clock::duration reply_timeout);
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  Socket& stream() { return stream_; }
  std::chrono::steady_clock::duration reply_timeout() const { return reply_timeout_; }

  // Unread bytes of the buffer.
  std::size_t buffered() const { return fill_ - pos_; }
  // The server has sent a 421 reply: it is ending the session.
  bool server_closing() const { return server_closing_; }

 private:
  friend runtime::Task<SmtpResult<SmtpReply>> read_reply(SmtpConnection& conn);
  friend runtime::Task<SmtpResult<SmtpReply>> send_command(SmtpConnection& conn,
                                                           std::string command);

  // What the server sent before a command was asked for, as the command's
  // result: none when nothing came (the command may go out); a complete 421
  // reply; Transport when the peer has closed; Protocol for anything else.
  // Bytes that could begin a 421 reply are read on, under the reply timeout,
  // to the end of that reply before they are judged; bytes that cannot stay
  // buffered.
  runtime::Task<std::optional<SmtpResult<SmtpReply>>> take_unasked();

  Socket stream_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t fill_ = 0;
  std::chrono::steady_clock::duration reply_timeout_;
  bool server_closing_ = false;
};

// Reads exactly one reply; no deadline of its own. A 421 reply marks the
// connection as closing.
runtime::Task<SmtpResult<SmtpReply>> read_reply(SmtpConnection& conn);

// read_reply under the connection's reply timeout (Transport when it passes).
runtime::Task<SmtpResult<SmtpReply>> read_reply_timeout(SmtpConnection& conn);

// Sends `command` followed by CR LF and reads its reply. Refuses (Protocol,
// nothing sent) when the server has sent bytes nobody asked for, except a
// 421 reply: a server may send that at any time before it closes, and it is
// then the answer to `command`, which is not sent. Unasked bytes that begin
// a 421 are awaited to the end of the reply (within the reply timeout)
// before they are judged, so a reply split across segments counts whole.
// After a 421 nothing is sent: Transport, as on a closed connection. The
// command never holds CR, LF or NUL: callers only format checked arguments
// into it.
runtime::Task<SmtpResult<SmtpReply>> send_command(SmtpConnection& conn, std::string command);

// Sends QUIT under a 2-second deadline; true when QUIT failed (a reply other
// than 221, or a malformed one). Silence and transport errors are not
// failures. Once the server has sent 421 (to an earlier command, unasked,
// or as the answer to QUIT) it has ended the session, whatever bytes follow:
// no QUIT is sent, and none fails.
runtime::Task<bool> send_quit(SmtpConnection& conn);

}  // namespace twk_core::smtp
