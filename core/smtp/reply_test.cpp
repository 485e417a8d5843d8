/*
 * Tests ReplyAssembler in two ways. A table of complete byte strings covers codes, continuation
 * marks, white space, invalid UTF-8, and the line-size and line-count limits. Direct feeds check
 * that bytes after a reply stay unconsumed and that a reply can arrive one byte at a time. They
 * also check that an over-long line fails the moment it crosses the limit, even within a single
 * large chunk.
 */
#include "core/smtp/reply.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/smtp_replies.h"

namespace twk_core::smtp {
namespace {

using R = SmtpResult<SmtpReply>;
using twk_test::parse_replies;

// Only the first reply in the bytes is compared; anything parse_replies yields after it is
// ignored.
R one(const std::string& bytes) {
  const auto all = parse_replies(bytes);
  if (all.empty()) return SmtpError::Transport;  // incomplete: stands for "no reply"
  return all.front();
}

// With n = 2 and last_continues false this gives "250-l1\r\n250 l2\r\n". With last_continues true
// every line carries '-', so the reply never ends.
std::string repeat_lines(int n, bool last_continues) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += (i < n || last_continues ? "250-l" : "250 l") + std::to_string(i) + "\r\n";
  return s;
}

TEST(ReplyAssembler, Table) {
  struct Row {
    std::string bytes;
    R want;
  };
  // The expected replacement for each invalid byte, as the UTF-8 row below shows.
  const std::string ufffd = "\xEF\xBF\xBD";
  // At the limit, "250 " plus 2042 x plus CR LF is exactly 2048 bytes and passes, and one more x
  // fails at 2049. "250-first" then a bare "250" gives "first " because the empty text is still
  // joined with a space.
  const Row rows[] = {
      {"250-first\r\n250-second\r\n250 last\r\n", SmtpReply{250, "first second last"}},
      {"220 ok\n", SmtpReply{220, "ok"}},
      {"250\r\n", SmtpReply{250, ""}},
      {"250 ok   \t\r\n", SmtpReply{250, "ok"}},
      {"250    spaced   out  \r\n", SmtpReply{250, "spaced   out"}},
      // Trailing white space goes before the continuation test: "250- " continues.
      {"250- \r\n250 end\r\n", SmtpReply{250, " end"}},
      {"250-first\r\n250\r\n", SmtpReply{250, "first "}},
      {"250xhello\r\n", SmtpReply{250, "hello"}},
      {"+25 odd\r\n", SmtpReply{25, "odd"}},
      {"550 bad \xFF\xFE byte\r\n", SmtpReply{550, "bad " + ufffd + ufffd + " byte"}},
      // Byte 4 inside a character: no text.
      {"250\xC3\xA9t\xC3\xA9\r\n", SmtpReply{250, ""}},
      {"250 end\xC2\xA0\xE3\x80\x80\r\n", SmtpReply{250, "end"}},
      {"250-a\r\n251 b\r\n", SmtpError::Protocol},
      {"25\r\n", SmtpError::Protocol},
      {"\r\n", SmtpError::Protocol},
      {"2a0 x\r\n", SmtpError::Protocol},
      {"+2a x\r\n", SmtpError::Protocol},
      {"-25 x\r\n", SmtpError::Protocol},
      {" 250 x\r\n", SmtpError::Protocol},
      {"250 " + std::string(2042, 'x') + "\r\n", SmtpReply{250, std::string(2042, 'x')}},
      {"250 " + std::string(2043, 'x') + "\r\n", SmtpError::Protocol},
      // Refused as soon as the line passes 2048 bytes, before its LF arrives.
      {"250 " + std::string(2045, 'x'), SmtpError::Protocol},
      {repeat_lines(64, false), SmtpReply{250, [] {
                                            // The expected text of the longest allowed reply: l1
                                            // to l64 joined by single spaces.
                                            std::string t;
                                            for (int i = 1; i <= 64; ++i) t += (i > 1 ? " l" : "l") + std::to_string(i);
                                            return t;
                                          }()}},
      {repeat_lines(64, true) + "250 l65\r\n", SmtpError::Protocol},
  };
  // Each trace shows at most the first 60 bytes of the failing row's input.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bytes.substr(0, 60));
    EXPECT_EQ(one(r.bytes), r.want);
  }
}

TEST(ReplyAssembler, LeavesTheNextReplyUnconsumedAndResumesAcrossChunks) {
  ReplyAssembler a;
  const std::string two = "250 one\r\n221 two\r\n";
  auto fed = a.feed(two);
  EXPECT_EQ(fed.state, ReplyAssembler::State::Done);
  // 9 is the length of "250 one\r\n"; the "221 two" reply is left for the caller.
  EXPECT_EQ(fed.consumed, 9u);
  // take also resets the assembler, so the same object reads the next reply below.
  EXPECT_EQ(a.take(), (SmtpReply{250, "one"}));

  // Byte by byte, as the slowest server would send it.
  const std::string reply = "250-a\r\n250 b\r\n";
  for (std::size_t i = 0; i < reply.size(); ++i) {
    fed = a.feed(std::string_view(reply).substr(i, 1));
    // Every one-byte chunk is consumed; only the final LF finishes the reply.
    EXPECT_EQ(fed.consumed, 1u);
    EXPECT_EQ(fed.state, i + 1 < reply.size() ? ReplyAssembler::State::NeedMore
                                              : ReplyAssembler::State::Done);
  }
  EXPECT_EQ(a.take(), (SmtpReply{250, "a b"}));
}

TEST(ReplyAssembler, LongLineRefusedAcrossChunks) {
  ReplyAssembler a;
  // The limit counts bytes across chunks. 4 + 2000 + 44 = 2048 is still allowed, and the LF as
  // byte 2049 fails even though it would end the line.
  EXPECT_EQ(a.feed("250 " + std::string(2000, 'x')).state, ReplyAssembler::State::NeedMore);
  EXPECT_EQ(a.feed(std::string(44, 'x')).state, ReplyAssembler::State::NeedMore);  // 2048
  EXPECT_EQ(a.feed("\n").state, ReplyAssembler::State::Failed);                     // 2049

  // A long run without LF is refused at its 2049th byte, not after the whole chunk.
  ReplyAssembler b;
  const auto fed = b.feed("250 " + std::string(9000, 'x') + "\r\n");
  EXPECT_EQ(fed.state, ReplyAssembler::State::Failed);
  // Consumption stops at byte 2049, leaving the rest of the x run and the CR LF unread.
  EXPECT_EQ(fed.consumed, kMaxReplyLineBytes + 1);
}

}  // namespace
}  // namespace twk_core::smtp
