/*
 * Keeps a window [data_, data_ + size_) over either memory the caller owns or a buffer filled from
 * a file descriptor. open reads the byte-order mark and sample first and steps data_ past the
 * mark; open_at seeks past it and starts from a body offset. refill drops the consumed prefix,
 * moving base_ and lines_before_ on, then calls read_more, which doubles the buffer when the
 * window and the new bytes would not fit. drain reads to end of file so that a read failure is
 * reported before a parse failure.
 */
#include "core/fileparser/csv/csv_body.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/fileparser/csv/sniff.h"
#include "core/fileparser/internal/byte_scan.h"
#include "core/fileparser/source.h"
#include "core/util/regular_file.h"

namespace twk_core::fileparser::csv {

CsvBody CsvBody::of(std::string_view body) {
  CsvBody b;
  b.data_ = body.data();
  b.size_ = body.size();
  // The whole body is already in memory, so refill and drain have nothing to read.
  b.eof_ = true;
  return b;
}

// Delegating to move assignment on a default-built object leaves every field that assignment
// copies set from `o`.
CsvBody::CsvBody(CsvBody&& o) noexcept { *this = std::move(o); }

CsvBody& CsvBody::operator=(CsvBody&& o) noexcept {
  if (this != &o) {
    fd_ = std::move(o.fd_);
    owned_ = std::move(o.owned_);
    // The moved-from body keeps no buffer and an empty window.
    capacity_ = std::exchange(o.capacity_, 0);
    chunk_ = o.chunk_;
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    base_ = o.base_;
    lines_before_ = o.lines_before_;
    file_size_ = o.file_size_;
    eof_ = o.eof_;
    bom_ = o.bom_;
  }
  return *this;
}

CsvBody::~CsvBody() = default;

CsvError CsvBody::read_error(std::uint64_t byte) {
  // errno must still hold the failing call's value, so this is built right after the failed read
  // or lseek.
  return CsvError{.kind = CsvErrorKind::Unreadable, .record = 0, .line = 0, .byte = byte, .system = {errno, std::system_category()}};
}

CsvResult<CsvBody> CsvBody::open_file(const std::string& path, std::size_t chunk) {
  CsvBody b;
  // With a chunk of 0 and an empty window, refill would ask read_more for 0 bytes, read nothing
  // and never reach the end; 1 keeps every refill moving.
  b.chunk_ = std::max<std::size_t>(chunk, 1);
  auto fd = util::open_regular_file(path);
  if (!fd) return CsvError{.kind = CsvErrorKind::Unreadable, .record = 0, .line = 0, .byte = 0, .system = fd.error()};
  b.fd_ = std::move(*fd);
  struct stat st {};
  // When fstat fails or reports 0 or a negative size, file_size_ stays 0.
  if (::fstat(b.fd_.get(), &st) == 0 && st.st_size > 0) b.file_size_ = static_cast<std::uint64_t>(st.st_size);
  b.eof_ = false;
  return b;
}

CsvResult<CsvBody> CsvBody::open(const std::string& path, std::size_t chunk) {
  CsvResult<CsvBody> opened = open_file(path, chunk);
  if (!opened) return opened;
  CsvBody& b = *opened;
  // The byte-order mark and the whole sample come with the first read.
  const std::size_t head = kUtf8Bom.size() + kSniffSampleBytes;
  // The buffer holds the whole first read, so a chunk of 1 still gets the byte-order mark and full
  // sample without growing.
  b.capacity_ = std::max(b.chunk_, head);
  b.owned_.reset(new char[b.capacity_]);
  b.data_ = b.owned_.get();
  if (auto read = b.read_more(head); !read.ok()) return std::move(read).error();
  if (std::string_view(b.data_, b.size_).starts_with(kUtf8Bom)) {
    b.bom_ = true;
    // data_ moves 3 bytes into the buffer; read_more measures that offset from owned_ so later
    // appends stay right.
    b.data_ += kUtf8Bom.size();
    b.size_ -= kUtf8Bom.size();
  }
  return opened;
}

CsvResult<CsvBody> CsvBody::open_at(const std::string& path, bool bom, std::uint64_t at, std::size_t chunk) {
  CsvResult<CsvBody> opened = open_file(path, chunk);
  if (!opened) return opened;
  CsvBody& b = *opened;
  const std::uint64_t file_at = at + (bom ? kUtf8Bom.size() : 0);
  if (::lseek(b.fd_.get(), static_cast<off_t>(file_at), SEEK_SET) < 0) return read_error(at);
  b.bom_ = bom;
  // base_ set to `at` makes window offsets body offsets; lines_before_ stays 0, so lines count
  // from `at`.
  b.base_ = at;
  b.capacity_ = b.chunk_;
  b.owned_.reset(new char[b.capacity_]);
  b.data_ = b.owned_.get();
  if (auto read = b.read_more(b.chunk_); !read.ok()) return std::move(read).error();
  return opened;
}

std::uint64_t CsvBody::body_size() const {
  // The check keeps a file shorter than the mark from wrapping below zero.
  return bom_ && file_size_ >= kUtf8Bom.size() ? file_size_ - kUtf8Bom.size() : file_size_;
}

std::string_view CsvBody::sample() const { return sniff_sample(window()); }

// Reads until `want` more bytes are in the window or the file ends.
CsvResult<void> CsvBody::read_more(std::size_t want) {
  const std::size_t offset = static_cast<std::size_t>(data_ - owned_.get());
  // Grows only when the room after the window is too small; otherwise bytes are appended in place.
  if (offset + size_ + want > capacity_) {
    // Grow: the window moves to the front of a larger buffer.
    const std::size_t need = size_ + want;
    // Example: capacity 256, size 200, want 100 gives need 300 and cap 512.
    std::size_t cap = std::max(capacity_, std::size_t{64});
    while (cap < need) cap *= 2;
    std::unique_ptr<char[]> bigger(new char[cap]);
    std::memcpy(bigger.get(), data_, size_);
    owned_ = std::move(bigger);
    capacity_ = cap;
    data_ = owned_.get();
  }
  // Recomputed from owned_ because the growth above may have moved the buffer.
  char* to = owned_.get() + (data_ - owned_.get()) + size_;
  std::size_t got = 0;
  while (got < want) {
    // read may return fewer bytes than asked, so the loop goes on until `want` bytes or end of
    // file.
    const ssize_t n = ::read(fd_.get(), to + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      size_ += got;
      // The bytes read before the failure stay in the window, and the error names the first body
      // offset not read.
      return read_error(base_ + size_);
    }
    if (n == 0) {
      // Only a zero-byte read sets eof_; a short read alone does not.
      eof_ = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  size_ += got;
  return {};
}

CsvResult<void> CsvBody::refill(std::size_t keep) {
  // Nothing is let go when the body is fully read: the window and base_ stay as they are.
  if (eof_) return {};
  const std::string_view gone(data_, keep);
  lines_before_ += internal::count_line_ends(gone);
  // A CR LF cut by the refill counts once, with the LF that stays.
  if (!gone.empty() && gone.back() == '\r' && keep < size_ && data_[keep] == '\n') --lines_before_;
  base_ += keep;
  // memmove, not memcpy, because the kept bytes and the buffer's front can overlap.
  std::memmove(owned_.get(), data_ + keep, size_ - keep);
  data_ = owned_.get();
  size_ -= keep;
  // Asking for at least as much as is kept doubles the window: keeping 1 MiB with 256 KiB chunks
  // reads 1 MiB more.
  return read_more(std::max(chunk_, size_));
}

AppError CsvBody::failure_after_rest(AppError stop) {
  // A failure to read the rest of the file takes precedence over `stop`.
  if (std::optional<CsvError> unread = drain()) return unread->app_error();
  return stop;
}

std::optional<CsvError> CsvBody::drain() {
  // A memory body, a moved-from body or a file already read to its end has nothing left to read.
  if (eof_ || !fd_) return std::nullopt;
  // A separate scratch buffer leaves the window as it is; the bytes read are thrown away.
  std::unique_ptr<char[]> scratch(new char[kChunkBytes]);
  // Offsets go on from the end of the window, so a failure names its body offset.
  std::uint64_t at = base_ + size_;
  for (;;) {
    const ssize_t n = ::read(fd_.get(), scratch.get(), kChunkBytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_error(at);
    }
    if (n == 0) break;
    at += static_cast<std::uint64_t>(n);
  }
  eof_ = true;
  return std::nullopt;
}

}  // namespace twk_core::fileparser::csv
