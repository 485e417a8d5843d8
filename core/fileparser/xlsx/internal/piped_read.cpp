#include "core/fileparser/xlsx/internal/piped_read.h"

#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "core/util/handoff.h"

namespace twk_core::fileparser::xlsx::internal {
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

  // The inflating thread.
  std::span<char> room() override {
    filling_ = handoff_.take_free();
    if (filling_ == nullptr) return {};
    return {filling_->data.get(), kBufferBytes};
  }

  void filled(std::size_t size) override {
    if (size == 0) {
      handoff_.give_back(filling_);
      return;
    }
    filling_->size = size;
    handoff_.queue(filling_);
  }

  // The inflating thread's last word; read once it has ended.
  void finished(Result<void> outcome, std::exception_ptr thrown) {
    outcome_ = std::move(outcome);
    thrown_ = std::move(thrown);
    handoff_.close();
  }

  // The parsing thread: every queued buffer to the sink, until the inflating
  // thread is done or the sink says stop. False: the sink stopped.
  bool drain(const ZipPackage::Sink& sink) {
    while (Chunk* c = handoff_.take_queued()) {
      const bool go = sink(c->data.get(), c->size);
      handoff_.give_back(c);
      if (!go) {
        handoff_.stop();
        return false;
      }
    }
    return true;
  }

  void stop() { handoff_.stop(); }

  Result<void> outcome() {
    if (thrown_) std::rethrow_exception(thrown_);
    return std::move(outcome_);
  }

 private:
  struct Chunk {
    std::unique_ptr<char[]> data{new char[kBufferBytes]};
    std::size_t size = 0;
  };
  util::Handoff<Chunk> handoff_{kBuffers};
  Chunk* filling_ = nullptr;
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

}  // namespace twk_core::fileparser::xlsx::internal
