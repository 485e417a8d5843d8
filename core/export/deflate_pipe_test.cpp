/*
 * Tests DeflatePipe by collecting its sink's output, inflating it back as a raw stream, and
 * comparing it and the reported byte count and CRC with what was handed over. Further cases cover
 * an empty stream, sinks that refuse or throw, pipes destroyed mid-stream, and a compression level
 * zlib refuses.
 */
#include "core/export/deflate_pipe.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <stdexcept>

namespace twk_core::export_ {
namespace {

// Inflates with negative window bits to match the pipe's raw stream. It loops while inflate
// returns Z_OK, so a stream that ends any other way than Z_STREAM_END fails the check.
std::string inflate_raw(const std::string& deflated) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  std::string out;
  char buf[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  EXPECT_EQ(r, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// Text that compresses a little, so that the output comes in many pieces.
std::string some_text(std::mt19937& rng, std::size_t n) {
  std::string s(n, ' ');
  // Only the letters a to z appear.
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

TEST(DeflatePipe, TheStreamInflatesToWhatWasHandedOver) {
  std::mt19937 rng(3);
  // Small buffers, only two going round: the producer waits for the thread often.
  for (const std::size_t buffer_bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
    SCOPED_TRACE(buffer_bytes);
    std::string deflated;
    DeflatePipe pipe(
        1, [&](std::string_view b, std::string&) { return deflated.append(b), true; }, buffer_bytes, 2);
    ASSERT_TRUE(pipe.start()) << pipe.failure();
    std::string all;
    for (int i = 0; i < 2000; ++i) {
      // A piece may be empty, when the length drawn is 0.
      const std::string piece = some_text(rng, rng() % 700);
      pipe.buffer().append(piece);
      all.append(piece);
      if (pipe.full()) {
        ASSERT_TRUE(pipe.hand_over());
      }
    }
    const auto totals = pipe.finish();
    ASSERT_TRUE(totals) << pipe.failure();
    EXPECT_EQ(totals->bytes_in, all.size());
    // The pipe's CRC, built piece by piece, must equal one crc32_z pass over all the data from 0.
    EXPECT_EQ(totals->crc, crc32_z(0, reinterpret_cast<const Bytef*>(all.data()), all.size()));
    EXPECT_EQ(inflate_raw(deflated), all);
  }
}

TEST(DeflatePipe, NothingHandedOverIsAnEmptyStream) {
  std::string deflated;
  DeflatePipe pipe(1, [&](std::string_view b, std::string&) { return deflated.append(b), true; });
  ASSERT_TRUE(pipe.start());
  const auto totals = pipe.finish();
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->bytes_in, 0u);
  // Since deflate_some skips crc32 on empty input, no bytes leave the CRC at 0.
  EXPECT_EQ(totals->crc, 0u);
  EXPECT_EQ(inflate_raw(deflated), "");
}

// A sink that fails, or throws, ends the pipe with its reason: the producer
// learns it at its next hand-over or at the end, and never waits for ever.
TEST(DeflatePipe, AFailingSinkEndsThePipeWithItsReason) {
  struct Case {
    const char* what;
    DeflatePipe::Sink sink;
    std::string failure;
  };
  // after wraps a sink that accepts output until more than limit bytes have been seen, then
  // returns what then gives. With limit 0, it fails on the first output.
  const auto after = [](std::size_t limit, auto then) {
    return [limit, then, seen = std::size_t{0}](std::string_view b, std::string& why) mutable {
      seen += b.size();
      return seen <= limit || then(why);
    };
  };
  const std::vector<Case> cases = {
      {"refuses", after(10'000, [](std::string& why) { return why = "disk full", false; }), "disk full"},
      {"refuses without a reason", after(0, [](std::string&) { return false; }),
       "the compressed data could not be written"},
      {"throws", after(10'000, [](std::string&) -> bool { throw std::runtime_error("boom"); }),
       "the compression thread failed: boom"},
      {"throws something else", after(0, [](std::string&) -> bool { throw 7; }), "the compression thread failed"},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeflatePipe pipe(1, c.sink, 4096, 2);
    ASSERT_TRUE(pipe.start());
    bool refused = false;
    // The loop stops at the first hand-over that returns false.
    for (int i = 0; i < 5000 && !refused; ++i) {
      pipe.buffer().append(some_text(rng, 512));
      if (pipe.full()) refused = !pipe.hand_over();
    }
    EXPECT_TRUE(refused) << "the producer learns of the failure while it still writes";
    // The producer is now on the spare, so hand_over returns false without waiting.
    EXPECT_FALSE(pipe.hand_over()) << "and every hand-over after it fails at once";
    // After a failure, finish joins the thread and returns none.
    EXPECT_FALSE(pipe.finish());
    EXPECT_EQ(pipe.failure(), c.failure);
  }
}

TEST(DeflatePipe, APipeDroppedMidwayEndsItsThread) {
  std::mt19937 rng(7);
  // k grows the amount written, from nothing to 190 pieces of 300 bytes through 1024-byte buffers,
  // so pipes are dropped at many different points.
  for (int k = 0; k < 20; ++k) {
    DeflatePipe pipe(
        1, [](std::string_view, std::string&) { return true; }, 1024, 2);
    ASSERT_TRUE(pipe.start());
    for (int i = 0; i < k * 10; ++i) {
      pipe.buffer().append(some_text(rng, 300));
      if (pipe.full()) {
        ASSERT_TRUE(pipe.hand_over());
      }
    }
  }  // each destructor stops and joins its thread
}

TEST(DeflatePipe, ABadLevelIsRefusedBeforeAnyThreadStarts) {
  // 42 is outside zlib's level range, so deflateInit2 refuses it. finish then finds no thread.
  DeflatePipe pipe(42, [](std::string_view, std::string&) { return true; });
  EXPECT_FALSE(pipe.start());
  EXPECT_NE(pipe.failure().find("the compressor could not be set up"), std::string::npos) << pipe.failure();
  EXPECT_FALSE(pipe.finish());
}

}  // namespace
}  // namespace twk_core::export_
