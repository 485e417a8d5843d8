#pragma once
// BIFF8 records of a Workbook stream: a record with the CONTINUE records that
// follow it, and a cursor that reads fields and strings across them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace twk_core::fileparser::xls::internal {

// The bytes of a Workbook stream as the reader walks it front to back: a
// stream in memory, or the stream inside a compound file, walked in place
// where the file allows it.
class BiffStream {
 public:
  virtual ~BiffStream() = default;
  std::uint64_t size() const { return size_; }
  // The window, as an offset in the stream and its bytes.
  std::uint64_t window_base() const { return base_; }
  std::string_view window() const { return window_; }
  // Makes the window cover [keep, end) (end at most size()); bytes before
  // `keep` may be let go. False when the stream cannot be read that far.
  bool cover(std::uint64_t keep, std::uint64_t end) {
    if (end <= base_ + window_.size() && keep >= base_) return true;
    return fill(keep, end);
  }

 protected:
  virtual bool fill(std::uint64_t keep, std::uint64_t end) = 0;
  std::uint64_t size_ = 0;
  std::uint64_t base_ = 0;
  std::string_view window_;
};

// One record and the CONTINUE records that follow it, as views into the
// stream's window (valid until the next record is read): a chain of millions
// of CONTINUE records costs no memory of its own.
struct BiffRecord {
  std::uint16_t type = 0;
  std::size_t offset = 0;      // of the record header in the stream
  std::string_view body;       // the record's own body
  std::string_view continues;  // the CONTINUE records that follow, headers included
};

// Walks the records of a stream from an offset; every step moves forward, so
// the walk always ends. A record is handed out only once its whole CONTINUE
// chain lies inside the stream.
class BiffReader {
 public:
  BiffReader(BiffStream& stream, std::uint64_t offset) : stream_(stream), pos_(offset) {}
  // The next record, or nullopt at the end of the stream; `truncated` tells
  // whether the end cut a record short, `unreadable` whether the stream could
  // not be read on.
  std::optional<BiffRecord> next();
  bool truncated() const { return truncated_; }
  bool unreadable() const { return unreadable_; }

 private:
  // The 16-bit value at stream offset `at` (inside the window).
  std::uint16_t u16_at(std::uint64_t at) const;
  std::string_view bytes(std::uint64_t from, std::uint64_t to) const;

  bool cover(std::uint64_t keep, std::uint64_t end);

  BiffStream& stream_;
  std::uint64_t pos_;
  bool truncated_ = false;
  bool unreadable_ = false;
};

// Reads the fields of one record; every read fails cleanly past the end.
class BiffCursor {
 public:
  explicit BiffCursor(const BiffRecord& record) : segment_(record.body), rest_(record.continues) {}

  bool u8(std::uint8_t& out);
  bool u16(std::uint16_t& out);
  bool u32(std::uint32_t& out);
  bool f64(double& out);
  bool skip(std::uint64_t count);
  // Whether every byte of the record and its CONTINUE records was read.
  bool at_end() const;

  // A string with a 16-bit length: flags, then characters (XLUnicodeString).
  bool string16(std::string& out);
  // A string with an 8-bit length (ShortXLUnicodeString).
  bool string8(std::string& out);
  // A shared-string entry: flags, optional run count and extension size,
  // characters, then the runs and the phonetic extension, both skipped.
  bool rich_string(std::string& out);

 private:
  bool byte(std::uint8_t& out);
  // Moves to the body of the next CONTINUE record; false when there is none.
  bool next_segment();
  // `count` characters; a CONTINUE boundary inside them starts with a new flags byte.
  bool characters(std::uint32_t count, bool high_byte, std::string& out);

  std::string_view segment_;  // the body being read
  std::size_t pos_ = 0;       // in segment_
  std::string_view rest_;     // the CONTINUE records after it
};

}  // namespace twk_core::fileparser::xls::internal
