/*
 * Implements DeflatePipe. The producer fills strings taken from a Handoff and queues them. The
 * worker thread started by start() takes each queued buffer, adds it to a running CRC-32 and byte
 * count, deflates it into a fixed output buffer and passes each chunk of output to the sink.
 * finish() queues the last buffer, closes the hand-off and joins, after the worker has ended the
 * raw stream with Z_FINISH. A failure on the worker is stored once under the mutex and stops the
 * hand-off, after which the producer writes into a spare buffer that is dropped.
 */
#include "core/export/deflate_pipe.h"

#include <zlib.h>

#include <exception>
#include <system_error>

namespace twk_core::export_ {

// deflateEnd runs at destruction only when deflateInit2 succeeded, which ready records.
struct DeflatePipe::Stream {
  z_stream z{};
  bool ready = false;
  ~Stream() {
    if (ready) deflateEnd(&z);
  }
};

namespace {

// 256 << 10 is 262144 bytes of output space per deflate call.
constexpr std::size_t kOutBytes = std::size_t{256} << 10;

// Turns a caught exception into failure text, adding what() for std::exception types; for example,
// runtime_error("boom") gives 'the compression thread failed: boom'.
std::string exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(std::move(e));
  } catch (const std::exception& x) {
    return std::string("the compression thread failed: ") + x.what();
  } catch (...) {
  }
  return "the compression thread failed";
}

}  // namespace

DeflatePipe::DeflatePipe(int level, Sink sink, std::size_t buffer_bytes, std::size_t buffers)
    : level_(level), sink_(std::move(sink)), buffer_bytes_(buffer_bytes), handoff_(buffers < 2 ? 2 : buffers) {
  current_ = handoff_.take_free();
}

DeflatePipe::~DeflatePipe() {
  // stop comes before join so that a worker waiting for a buffer wakes. It then returns without
  // finishing the stream.
  handoff_.stop();
  if (thread_.joinable()) thread_.join();
}

bool DeflatePipe::start() {
  try {
    z_ = std::make_unique<Stream>();
    // Negative window bits give a raw deflate stream with no zlib header or trailer. A level zlib
    // refuses makes this return non-OK.
    const int r = deflateInit2(&z_->z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (r != Z_OK) {
      failure_ = "the compressor could not be set up (zlib error " + std::to_string(r) + ")";
      return false;
    }
    z_->ready = true;
    out_.resize(kOutBytes);
    // Room for a buffer that overfills by a long text, so that it is not
    // reallocated on the way.
    handoff_.for_each([this](std::string& b) { b.reserve(buffer_bytes_ + buffer_bytes_ / 2); });
    // The thread starts last, after z_, out_ and the buffers are ready.
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    failure_ = std::string("the compression thread could not be started: ") + e.what();
    return false;
  } catch (const std::bad_alloc&) {
    failure_ = "out of memory for the compression buffers";
    return false;
  }
  return true;
}

bool DeflatePipe::hand_over() {
  // Once on the spare, hand-overs only empty it and return false, so a producer that keeps writing
  // does not grow memory.
  if (current_ == &spare_) {
    spare_.clear();
    return false;
  }
  handoff_.queue(current_);
  current_ = handoff_.take_free();
  if (current_ != nullptr) return true;
  // The thread failed and stopped the hand-off: what comes now goes nowhere.
  current_ = &spare_;
  return false;
}

std::optional<DeflatePipe::Totals> DeflatePipe::finish() {
  // No joinable thread means start failed or was never called. A failure text is kept or supplied,
  // so failure() explains the empty result.
  if (!thread_.joinable()) {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = "the compression thread is not running";
    return std::nullopt;
  }
  if (current_ != &spare_) {
    // An empty final buffer goes back unqueued.
    if (!current_->empty()) handoff_.queue(current_);
    else handoff_.give_back(current_);
    current_ = &spare_;
  }
  handoff_.close();
  thread_.join();
  std::lock_guard lock(mutex_);
  // The worker has been joined, so totals_ is read without racing it.
  if (!failure_.empty()) return std::nullopt;
  return totals_;
}

std::string DeflatePipe::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void DeflatePipe::fail(std::string why) {
  {
    std::lock_guard lock(mutex_);
    // Only the first failure is kept.
    if (failure_.empty()) failure_ = std::move(why);
  }
  handoff_.stop();
}

void DeflatePipe::run() {
  // Every failure, an exception included, ends the thread and is reported to
  // the producer: nothing escapes into the process.
  try {
    while (std::string* in = handoff_.take_queued()) {
      if (auto failed = deflate_some(*in, Z_NO_FLUSH)) return fail(std::move(*failed));
      in->clear();
      handoff_.give_back(in);
    }
    // Closed and drained (or stopped by the owner going away).
    if (handoff_.stopped()) return;
    if (auto failed = deflate_some({}, Z_FINISH)) fail(std::move(*failed));
  } catch (...) {
    fail(exception_text(std::current_exception()));
  }
}

std::optional<std::string> DeflatePipe::deflate_some(std::string_view in, int flush) {
  z_stream& z = z_->z;
  // (zlib's crc32 of no buffer at all is the initial value, not the CRC so far.)
  if (!in.empty()) {
    // The CRC covers the uncompressed bytes, the value the archive entry is written with.
    totals_.crc =
        static_cast<std::uint32_t>(crc32_z(totals_.crc, reinterpret_cast<const Bytef*>(in.data()), in.size()));
  }
  totals_.bytes_in += in.size();
  // zlib's next_in is non-const in its API, hence the const_cast.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    z.next_out = out_.data();
    z.avail_out = static_cast<uInt>(out_.size());
    const int r = deflate(&z, flush);
    if (r == Z_STREAM_ERROR) return "the compressor failed";
    const std::size_t n = out_.size() - z.avail_out;
    if (n > 0) {
      std::string why;
      if (!sink_(std::string_view(reinterpret_cast<const char*>(out_.data()), n), why)) {
        return why.empty() ? "the compressed data could not be written" : why;
      }
    }
    // With Z_NO_FLUSH, spare output room means deflate has taken all the input. With Z_FINISH, the
    // loop runs until Z_STREAM_END.
    if (flush == Z_FINISH ? r == Z_STREAM_END : z.avail_out != 0) return std::nullopt;
  }
}

}  // namespace twk_core::export_
