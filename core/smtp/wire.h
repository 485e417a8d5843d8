#pragma once
// The SMTP client's lowest layer: a buffered connection on a connected TCP
// stream, reading one reply, sending one command line and reading its reply,
// and QUIT with its short deadline. Every failure is a one-byte SmtpError;
// nothing here retries.
//
// The functions take the connection by reference: the caller owns it and
// awaits each operation before it touches the connection again.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "core/runtime/asio.h"
#include "core/smtp/reply.h"

namespace twk_core::smtp {

inline constexpr std::size_t kReadBufferSize = 8192;
inline constexpr std::chrono::seconds kQuitTimeout{2};

class SmtpConnection {
 public:
  using Socket = boost::asio::ip::tcp::socket;

  SmtpConnection(Socket stream, std::chrono::steady_clock::duration reply_timeout);
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  Socket& stream() { return stream_; }
  std::chrono::steady_clock::duration reply_timeout() const { return reply_timeout_; }

  // Unread bytes of the buffer.
  std::size_t buffered() const { return fill_ - pos_; }

 private:
  friend runtime::Task<SmtpResult<SmtpReply>> read_reply(SmtpConnection& conn);
  friend runtime::Task<SmtpResult<SmtpReply>> send_command(SmtpConnection& conn,
                                                           std::string command);
  friend runtime::Task<bool> send_quit(SmtpConnection& conn);

  // What the server sent before a command was asked for: nothing, a complete
  // 421 reply (taken into `closing`), anything else (left buffered), or the
  // end of the connection. Looks at the socket once, without waiting.
  enum class Unasked : std::uint8_t { Nothing, Closing, Other, Closed };
  Unasked take_unasked(SmtpReply& closing);

  Socket stream_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t fill_ = 0;
  std::chrono::steady_clock::duration reply_timeout_;
};

// Reads exactly one reply; no deadline of its own.
runtime::Task<SmtpResult<SmtpReply>> read_reply(SmtpConnection& conn);

// read_reply under the connection's reply timeout (Transport when it passes).
runtime::Task<SmtpResult<SmtpReply>> read_reply_timeout(SmtpConnection& conn);

// Sends `command` followed by CR LF and reads its reply. Refuses (Protocol,
// nothing sent) when the server has sent bytes nobody asked for, except a
// complete 421 reply: a server may send that at any time before it closes,
// and it is then the answer to `command`, which is not sent. The command
// never holds CR, LF or NUL: callers only format checked arguments into it.
runtime::Task<SmtpResult<SmtpReply>> send_command(SmtpConnection& conn, std::string command);

// Sends QUIT under a 2-second deadline; true when QUIT failed (a reply other
// than 221, or a malformed one). Silence and transport errors are not failures,
// nor an unasked 421: the server ended the session first.
runtime::Task<bool> send_quit(SmtpConnection& conn);

}  // namespace twk_core::smtp
