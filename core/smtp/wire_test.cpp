// The reply reader and the command sender against the scripted peer: exact
// bytes on the wire, replies split across reads, early talkers, closed peers
// and the deadlines.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/smtp/wire.h"
#include "tests/support/smtp_peer.h"

namespace twk_core::smtp {
namespace {

using namespace std::chrono_literals;
using twk_test::ScriptedSmtpPeer;
using twk_test::SmtpScript;
using R = SmtpResult<SmtpReply>;

class Client {
 public:
  Client(const ScriptedSmtpPeer& peer, std::chrono::steady_clock::duration timeout = 5s) {
    TcpStream s(rt_.executor());
    s.connect({boost::asio::ip::make_address(peer.address()), peer.port()});
    conn_ = std::make_unique<SmtpConnection>(std::move(s), timeout);
  }

  R read() { return runtime::block_on(rt_.executor(), read_reply_timeout(*conn_)); }
  R send(std::string cmd) {
    return runtime::block_on(rt_.executor(), send_command(*conn_, std::move(cmd)));
  }
  bool quit() { return runtime::block_on(rt_.executor(), send_quit(*conn_)); }
  SmtpConnection& conn() { return *conn_; }
  // Waits until the kernel holds unread bytes from the peer.
  void await_incoming() {
    for (int i = 0; i < 2000 && conn_->stream().available() == 0; ++i) std::this_thread::sleep_for(1ms);
  }
  void close() { conn_.reset(); }

 private:
  runtime::Runtime rt_{2};
  std::unique_ptr<SmtpConnection> conn_;
};

twk_test::SmtpTranscript finished(ScriptedSmtpPeer& peer) {
  EXPECT_TRUE(peer.wait_for_connections(1));
  return peer.transcripts().at(0);
}

TEST(WireIo, CommandLinesAreExactAndRepliesMaySpanReads) {
  ScriptedSmtpPeer peer({SmtpScript()
                             .send_split({"220-mx.exa", "mple.com ESMTP\r\n22", "0 ready\r\n"})
                             .expect("EHLO [127.0.0.1]")
                             .send_split({"250-mx.example.com\r\n250-PIPE", "LINING\r\n250 8BITMIME\r\n"})
                             .reply("MAIL FROM:<>", "250 2.1.0 Ok\r\n")});
  Client c(peer);
  EXPECT_EQ(c.read(), R(SmtpReply{220, "mx.example.com ESMTP ready"}));
  EXPECT_EQ(c.send("EHLO [127.0.0.1]"), R(SmtpReply{250, "mx.example.com PIPELINING 8BITMIME"}));
  EXPECT_EQ(c.send("MAIL FROM:<>"), R(SmtpReply{250, "2.1.0 Ok"}));
  c.close();
  const auto t = finished(peer);
  EXPECT_TRUE(t.mismatches.empty()) << t.mismatches.front();
  EXPECT_EQ(t.raw, "EHLO [127.0.0.1]\r\nMAIL FROM:<>\r\n");
}

TEST(WireIo, LongReplyAcrossSeveralBufferRefills) {
  std::string reply, want;
  for (int i = 1; i <= 64; ++i) {
    const std::string text = std::to_string(i) + std::string(300, 'a' + i % 26);
    reply += (i < 64 ? "250-" : "250 ") + text + "\r\n";
    want += (i > 1 ? " " : "") + text;
  }
  ASSERT_GT(reply.size(), 2 * kReadBufferSize);
  ScriptedSmtpPeer peer({SmtpScript().send(reply + "250 next\r\n")});
  Client c(peer);
  EXPECT_EQ(c.read(), R(SmtpReply{250, want}));
  // What followed the reply stays buffered for the next read.
  EXPECT_EQ(c.read(), R(SmtpReply{250, "next"}));
}

TEST(WireIo, ASecondReplySentAtOnceBlocksTheNextCommand) {
  ScriptedSmtpPeer peer({SmtpScript().send("220 hi\r\n250 unasked\r\n")});
  Client c(peer);
  EXPECT_EQ(c.read(), R(SmtpReply{220, "hi"}));
  EXPECT_EQ(c.send("EHLO x.example"), R(SmtpError::Protocol));
  c.close();
  EXPECT_EQ(finished(peer).raw, "");
}

TEST(WireIo, AnEarlyTalkerIsCaughtBeforeTheWrite) {
  ScriptedSmtpPeer peer({SmtpScript().send("220 hi\r\n").pause(50ms).send("250 unasked\r\n")});
  Client c(peer);
  EXPECT_EQ(c.read(), R(SmtpReply{220, "hi"}));
  c.await_incoming();
  EXPECT_EQ(c.send("EHLO x.example"), R(SmtpError::Protocol));
  // The early bytes stay buffered, and every later command is refused too.
  EXPECT_GT(c.conn().buffered(), 0u);
  EXPECT_EQ(c.send("QUIT"), R(SmtpError::Protocol));
  c.close();
  EXPECT_EQ(finished(peer).raw, "");
}

// A server may end the session with 421 at any time before it closes (Postfix
// at its error limit writes it right after a refusal). Sent with the previous
// reply or arriving on its own, it is the answer to the next command, which is
// not sent; QUIT then has nothing to fail.
TEST(WireIo, AnUnaskedClosingReplyAnswersTheNextCommand) {
  const std::string closing = "421 4.7.0 mx.test Error: too many errors\r\n";
  for (const bool one_write : {true, false}) {
    SCOPED_TRACE(one_write ? "in the refusal's write" : "in a write of its own");
    SmtpScript script;
    script.expect("RCPT TO:<a@x.test>");
    if (one_write) {
      script.send("550 5.1.1 unknown\r\n" + closing);
    } else {
      script.send("550 5.1.1 unknown\r\n").pause(50ms).send(closing);
    }
    ScriptedSmtpPeer peer({script.close()});
    Client c(peer);
    EXPECT_EQ(c.send("RCPT TO:<a@x.test>"), R(SmtpReply{550, "5.1.1 unknown"}));
    if (!one_write) c.await_incoming();
    EXPECT_EQ(c.send("RCPT TO:<b@x.test>"), R(SmtpReply{421, "4.7.0 mx.test Error: too many errors"}));
    EXPECT_EQ(c.conn().buffered(), 0u);
    EXPECT_FALSE(c.quit());
    c.close();
    EXPECT_EQ(finished(peer).raw, "RCPT TO:<a@x.test>\r\n");
  }
  // A 421 reply that QUIT meets: QUIT is not sent and has not failed.
  {
    ScriptedSmtpPeer peer({SmtpScript().send("220 hi\r\n" + closing)});
    Client c(peer);
    EXPECT_EQ(c.read(), R(SmtpReply{220, "hi"}));
    EXPECT_FALSE(c.quit());
    c.close();
    EXPECT_EQ(finished(peer).raw, "");
  }
}

// The unasked 421 may come in pieces: whatever has arrived of it when the
// next command is due, the rest is awaited and the whole reply answers the
// command, which is not sent. Bytes that only look like its start stay a
// protocol error once they are known to be something else.
TEST(WireIo, AnUnaskedClosingReplyIsReadToItsEnd) {
  const std::string refusal = "550 5.1.1 unknown\r\n";
  const R closing{SmtpReply{421, "4.7.0 mx.test Error: too many errors"}};
  struct Row {
    const char* name;
    std::vector<std::string> pieces;  // one write each, 200 ms apart; the first holds the refusal
    R next;                           // the result of the command after the refusal
    std::chrono::milliseconds reply_timeout{5000};
    bool then_close = false;
  };
  const Row rows[] = {
      {"cut inside its first line", {refusal + "421 4.7.0 mx.test Err", "or: too many errors\r\n"}, closing},
      {"cut between its lines", {refusal + "421-4.7.0 mx.test\r\n", "421 Error: too many errors\r\n"}, closing},
      {"cut inside its code, after the refusal's write",
       {refusal, "42", "1 4.7.0 mx.test Error: too many errors\r\n"}, closing},
      {"the connection closes inside it", {refusal + "421 4.7.0 mx.test Err"}, SmtpError::Protocol, 5000ms, true},
      {"it never ends", {refusal + "421 4.7.0 mx.test Err"}, SmtpError::Protocol, 300ms},
      {"a next line with another code", {refusal + "421-4.7.0 closing\r\n", "250 ok\r\n"}, SmtpError::Protocol},
      {"another reply that began like one", {refusal + "4", "50 4.2.0 busy\r\n"}, SmtpError::Protocol},
  };
  for (const auto& r : rows) {
    for (const bool late : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (late ? ", the next command 400 ms after the last piece" : ""));
      SmtpScript script;
      script.expect("RCPT TO:<a@x.test>").send_split(r.pieces, 200ms);
      if (r.then_close) script.close();
      ScriptedSmtpPeer peer({script});
      Client c(peer, r.reply_timeout);
      EXPECT_EQ(c.send("RCPT TO:<a@x.test>"), R(SmtpReply{550, "5.1.1 unknown"}));
      if (c.conn().buffered() == 0) c.await_incoming();  // something after the refusal has arrived
      if (late) std::this_thread::sleep_for(200ms * r.pieces.size() + 400ms);
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(c.send("RCPT TO:<b@x.test>"), r.next);
      if (r.next.ok()) {
        EXPECT_FALSE(c.quit());
      } else if (!late && !r.then_close && r.reply_timeout < 1s) {
        EXPECT_GE(std::chrono::steady_clock::now() - start, r.reply_timeout);  // waited for the rest
      }
      c.close();
      EXPECT_EQ(finished(peer).raw, "RCPT TO:<a@x.test>\r\n");
    }
  }
}

// A 421, asked or unasked, ends the session whatever bytes follow it: no
// QUIT goes out and none fails, and no other command is sent either.
TEST(WireIo, NothingIsSentAfterAClosingReply) {
  const std::string closing = "421 4.7.0 mx.test Error: too many errors\r\n";
  const R closing_reply{SmtpReply{421, "4.7.0 mx.test Error: too many errors"}};
  for (const std::string tail : {"\r\n", "221 bye\r\n", "x"}) {
    for (const bool asked : {false, true}) {
      SCOPED_TRACE(std::string(asked ? "the answer to RSET" : "unasked after RSET's answer") + ", then \"" +
                   tail + "\"");
      ScriptedSmtpPeer peer({SmtpScript().reply("RSET", (asked ? "" : "250 ok\r\n") + closing + tail)});
      Client c(peer);
      if (asked) {
        EXPECT_EQ(c.send("RSET"), closing_reply);
      } else {
        EXPECT_EQ(c.send("RSET"), R(SmtpReply{250, "ok"}));
        EXPECT_EQ(c.send("MAIL FROM:<>"), closing_reply);
      }
      EXPECT_FALSE(c.quit());
      EXPECT_EQ(c.send("MAIL FROM:<>"), R(SmtpError::Transport));
      c.close();
      EXPECT_EQ(finished(peer).raw, "RSET\r\n");
    }
  }
  // The greeting itself.
  ScriptedSmtpPeer peer({SmtpScript().send(closing + "221 bye\r\n")});
  Client c(peer);
  EXPECT_EQ(c.read(), closing_reply);
  EXPECT_FALSE(c.quit());
  c.close();
  EXPECT_EQ(finished(peer).raw, "");
}

TEST(WireIo, ClosedPeerIsTransport) {
  ScriptedSmtpPeer peer({SmtpScript().send("220 hi\r\n").close()});
  Client c(peer);
  EXPECT_EQ(c.read(), R(SmtpReply{220, "hi"}));
  ASSERT_TRUE(peer.wait_for_connections(1));
  EXPECT_EQ(c.send("EHLO x.example"), R(SmtpError::Transport));
}

TEST(WireIo, EndOfStreamMidLineIsTransport) {
  ScriptedSmtpPeer peer({SmtpScript().send("250-complete\r\n250 parti").close()});
  Client c(peer);
  EXPECT_EQ(c.read(), R(SmtpError::Transport));
}

TEST(WireIo, MalformedLineIsProtocol) {
  ScriptedSmtpPeer peer({SmtpScript().send("250-a\r\n251 b\r\n")});
  Client c(peer);
  EXPECT_EQ(c.read(), R(SmtpError::Protocol));
}

TEST(WireIo, SilentServerTimesOut) {
  ScriptedSmtpPeer peer({SmtpScript().send("220 partial line without end").stay_silent()});
  Client c(peer, 150ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.read(), R(SmtpError::Transport));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 150ms);
  EXPECT_LT(took, 5s);
}

TEST(WireIo, QuitOutcomes) {
  {
    ScriptedSmtpPeer peer({SmtpScript().reply("QUIT", "221 2.0.0 Bye\r\n")});
    Client c(peer);
    EXPECT_FALSE(c.quit());
  }
  {
    ScriptedSmtpPeer peer({SmtpScript().reply("QUIT", "250 what\r\n")});
    Client c(peer);
    EXPECT_TRUE(c.quit());
  }
  {
    ScriptedSmtpPeer peer({SmtpScript().reply("QUIT", "22\r\n")});
    Client c(peer);
    EXPECT_TRUE(c.quit());
  }
  {
    ScriptedSmtpPeer peer({SmtpScript().expect("QUIT").close()});
    Client c(peer);
    EXPECT_FALSE(c.quit());
  }
}

TEST(WireIo, UnansweredQuitEndsAfterTwoSeconds) {
  ScriptedSmtpPeer peer({SmtpScript().stay_silent()});
  Client c(peer, 30s);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(c.quit());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 10s);
}

TEST(WireIo, ReplyOverIpv6Loopback) {
  std::unique_ptr<ScriptedSmtpPeer> peer;
  try {
    peer = std::make_unique<ScriptedSmtpPeer>(std::vector{SmtpScript().send("220 six\r\n")}, true);
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  Client c(*peer);
  EXPECT_EQ(c.read(), R(SmtpReply{220, "six"}));
}

#ifdef NDEBUG
TEST(WireIo, ALineBreakInACommandNeverReachesTheWire) {
  ScriptedSmtpPeer peer({SmtpScript().stay_silent()});
  Client c(peer);
  EXPECT_EQ(c.send("RCPT TO:<a@x>\r\nDATA"), R(SmtpError::Protocol));
  EXPECT_EQ(c.send(std::string("RCPT TO:<a@x>\0", 14)), R(SmtpError::Protocol));
  c.close();
  EXPECT_EQ(finished(peer).raw, "");
}
#else
TEST(WireIoDeathTest, ALineBreakInACommandIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ScriptedSmtpPeer peer({SmtpScript().stay_silent()});
        Client c(peer);
        (void)c.send("RCPT TO:<a@x>\r\nDATA");
      },
      "CR, LF or NUL");
}
#endif

}  // namespace
}  // namespace twk_core::smtp
