#pragma once
// The body of a CSV source as the reader walks it: a body already in memory,
// or a file read in chunks, so that a large file never has to be held whole.
// The reader keeps a window of the body from the start of the record it is on;
// everything before it may be let go.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/fileparser/csv/csv_error.h"
#include "core/util/file_descriptor.h"

namespace twk_core::fileparser::csv {

class CsvBody {
 public:
  // An empty body.
  CsvBody() = default;
  // A body in memory (not owned; it must outlive the object).
  static CsvBody of(std::string_view body);
  static constexpr std::size_t kChunkBytes = std::size_t{256} << 10;

  // The file at `path`, read in chunks of `chunk` bytes (after a first read of
  // the byte-order mark and the sample): a leading UTF-8 byte-order mark is
  // left out of the body. Failure: Unreadable.
  static CsvResult<CsvBody> open(const std::string& path, std::size_t chunk = kChunkBytes);
  // The same body from body offset `at` on (the file read from there, after
  // the byte-order mark when `bom`): no sample, and positions and lines count
  // as if the body began at `at`, so that they stay body offsets.
  static CsvResult<CsvBody> open_at(const std::string& path, bool bom, std::uint64_t at,
                                 std::size_t chunk = kChunkBytes);

  CsvBody(CsvBody&&) noexcept;
  CsvBody& operator=(CsvBody&&) noexcept;
  ~CsvBody();

  // Whether the file started with the byte-order mark (false for a body in memory).
  bool has_bom() const { return bom_; }
  // The size the file had when it was opened (0 for a body in memory).
  std::uint64_t file_size() const { return file_size_; }
  // The body's part of that size: the file without its byte-order mark.
  std::uint64_t body_size() const;

  // The first min(8192, length) bytes of the body; read before anything else.
  std::string_view sample() const;

  // The part of the body in memory: from body offset base() on.
  std::string_view window() const { return {data_, size_}; }
  std::uint64_t base() const { return base_; }
  // Whether the window reaches the end of the body.
  bool at_end() const { return eof_; }

  // Lets go of the window before `keep` (an offset in the window) and reads
  // more of the file: at least as much again as is kept, so that a record
  // rescanned after each refill costs linear time however long it is.
  // Failure: Unreadable at the first byte not read; the window is then unchanged.
  CsvResult<void> refill(std::size_t keep);

  // Line ends (LF, CR LF, lone CR) in the part of the body let go so far, so
  // that an error can name its line.
  std::uint64_t lines_before_window() const { return lines_before_; }

  // The failure of a read that stops on what the records say (`stop`: a
  // refused record, a record out of place, content the caller refuses). A
  // read failure anywhere in the file comes before what the records say: the
  // rest of the body is read first, not kept, and a failure to read it (the
  // FileAccess "Cannot open file: {why}") is given instead of `stop`.
  AppError failure_after_rest(AppError stop);

 private:
  // Reads the rest of the file without keeping it; the first read failure, if any.
  std::optional<CsvError> drain();
  // The file opened for reading, its size noted; nothing read yet.
  static CsvResult<CsvBody> open_file(const std::string& path, std::size_t chunk);
  CsvResult<void> read_more(std::size_t want);
  // Unreadable at body offset `byte`, for the error in errno.
  static CsvError read_error(std::uint64_t byte);

  util::FileDescriptor fd_;
  std::unique_ptr<char[]> owned_;
  std::size_t capacity_ = 0;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t base_ = 0;
  std::uint64_t lines_before_ = 0;
  std::uint64_t file_size_ = 0;
  std::size_t chunk_ = kChunkBytes;
  bool eof_ = true;
  bool bom_ = false;
};

}  // namespace twk_core::fileparser::csv
