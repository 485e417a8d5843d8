#pragma once
// One part of an archive deflated on a thread of its own while it is being
// produced. The producer fills a buffer and hands it over; a fixed set of
// buffers goes round between the two threads, so memory stays bounded however
// long the part, and no buffer is allocated twice (fresh pages are dear).
//
// The output is a raw deflate stream (no zlib header), for an archive entry
// that is written with its CRC and sizes given by the caller.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/util/handoff.h"

namespace twk_core::export_ {

class DeflatePipe {
 public:
  // Takes the deflated bytes, on the deflate thread; false when they could not
  // be written (the text of the failure is then `failure`).
  using Sink = std::function<bool(std::string_view bytes, std::string& failure)>;

  struct Totals {
    std::uint64_t bytes_in = 0;
    std::uint32_t crc = 0;  // CRC-32 of the bytes handed over
  };

  // `buffer_bytes`: how much a buffer holds before it is handed over (a
  // producer may overfill one); `buffers`: how many go round.
  DeflatePipe(int level, Sink sink, std::size_t buffer_bytes = std::size_t{1} << 20, std::size_t buffers = 4);
  // Stops the thread, finished or not.
  ~DeflatePipe();
  DeflatePipe(const DeflatePipe&) = delete;
  DeflatePipe& operator=(const DeflatePipe&) = delete;

  // Sets up the compressor and starts the thread. False when it cannot (see failure()).
  bool start();

  // The buffer to append to; hand_over once it holds buffer_bytes or more.
  std::string& buffer() { return *current_; }
  bool full() const { return current_->size() >= buffer_bytes_; }

  // Queues the current buffer and takes an empty one, waiting while every
  // buffer is queued. False once the pipe has failed (see failure()).
  bool hand_over();

  // Queues what the buffer holds, ends the stream and waits for the thread.
  // None when the pipe failed (see failure()).
  std::optional<Totals> finish();

  // Why the pipe failed; empty while it has not.
  std::string failure() const;

 private:
  void run();
  // Deflates `in` and hands the output to the sink; the failure's text, if any.
  std::optional<std::string> deflate_some(std::string_view in, int flush);
  void fail(std::string why);

  int level_;
  Sink sink_;
  std::size_t buffer_bytes_;
  util::Handoff<std::string> handoff_;
  std::string* current_;
  std::string spare_;  // filled and dropped once the pipe has failed
  std::vector<unsigned char> out_;
  struct Stream;
  std::unique_ptr<Stream> z_;  // used by the thread only, once it runs
  Totals totals_;              // the same

  mutable std::mutex mutex_;  // guards failure_
  std::string failure_;
  std::thread thread_;
};

}  // namespace twk_core::export_
