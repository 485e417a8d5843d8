#include "core/fileparser/xlsx/piped_read.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace twk_core::fileparser::xlsx {
namespace {

// A part smaller than this is not worth a thread.
constexpr std::uint64_t kPipedFrom = std::uint64_t{4} << 20;

// A few buffers passed between the two threads: the inflating one fills a free
// buffer and queues it; the parsing one takes queued buffers in order and
// frees them.
class Pipe final : public ZipPackage::Target {
 public:
  static constexpr std::size_t kBuffers = 4;
  static constexpr std::size_t kBufferBytes = std::size_t{256} << 10;

  Pipe() {
    for (std::size_t i = 0; i < kBuffers; ++i) {
      buffers_.emplace_back(new char[kBufferBytes]);
      free_.push_back(i);
    }
  }

  // The inflating thread.
  std::span<char> room() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
    if (stop_) return {};
    filling_ = free_.back();
    free_.pop_back();
    return {buffers_[filling_].get(), kBufferBytes};
  }

  void filled(std::size_t size) override {
    std::lock_guard lock(mutex_);
    if (size == 0) free_.push_back(filling_);
    else queued_.push_back({filling_, size});
    changed_.notify_all();
  }

  void finished(Result<void> outcome, std::exception_ptr thrown) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    thrown_ = std::move(thrown);
    done_ = true;
    changed_.notify_all();
  }

  // The parsing thread: every queued buffer to the sink, until the inflating
  // thread is done or the sink says stop. False: the sink stopped.
  bool drain(const ZipPackage::Sink& sink) {
    for (;;) {
      std::size_t buffer = 0;
      std::size_t size = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_ || !queued_.empty(); });
        if (queued_.empty()) return true;
        buffer = queued_.front().first;
        size = queued_.front().second;
        queued_.pop_front();
      }
      const bool go = sink(buffers_[buffer].get(), size);
      std::lock_guard lock(mutex_);
      free_.push_back(buffer);
      if (!go) stop_ = true;
      changed_.notify_all();
      if (!go) return false;
    }
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }

  Result<void> outcome() {
    if (thrown_) std::rethrow_exception(thrown_);
    return std::move(outcome_);
  }

 private:
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::size_t> free_;
  std::deque<std::pair<std::size_t, std::size_t>> queued_;
  std::size_t filling_ = 0;
  bool stop_ = false;
  bool done_ = false;
  Result<void> outcome_;
  std::exception_ptr thrown_;
};

}  // namespace

Result<void> read_piped(ZipPackage& zip, std::string_view part, std::uint64_t max_bytes, const ZipPackage::Sink& sink) {
  if (zip.stated_size(part) < kPipedFrom) return zip.read(part, max_bytes, sink);
  Pipe pipe;
  std::thread inflater([&] {
    Result<void> outcome;
    std::exception_ptr thrown;
    try {
      outcome = zip.read(part, max_bytes, pipe);
    } catch (...) {
      thrown = std::current_exception();
    }
    pipe.finished(std::move(outcome), std::move(thrown));
  });
  bool whole = false;
  try {
    whole = pipe.drain(sink);
  } catch (...) {
    pipe.stop();
    inflater.join();
    throw;
  }
  inflater.join();
  Result<void> outcome = pipe.outcome();
  if (!whole) return {};  // the sink stopped reading: what the inflate met after that does not count
  return outcome;
}

}  // namespace twk_core::fileparser::xlsx
