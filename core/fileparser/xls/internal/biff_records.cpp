/*
 * Reads BIFF records from a stream that is visible only through a movable byte window, and decodes
 * their contents. BiffReader::next joins a record and every CONTINUE record after it into two
 * views: the body, and the continuation bytes with their 4-byte headers. BiffCursor then walks the
 * body and each continuation segment as one sequence. It reads little-endian integers, doubles and
 * strings that may break at a segment boundary, and returns false once the bytes run out.
 */
#include "core/fileparser/xls/internal/biff_records.h"

#include <algorithm>
#include <cstring>

#include "core/fileparser/workbook_common/utf.h"

namespace twk_core::fileparser::xls::internal {
namespace {

// Record type of a CONTINUE record, which carries on the data of the record before it.
constexpr std::uint16_t kContinue = 0x003C;

// Little-endian; the caller must make sure both bytes lie inside `s`.
std::uint16_t read_u16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

}  // namespace

// Stream offsets are absolute; they are converted to offsets in the window, which an earlier cover
// must already reach.
std::uint16_t BiffReader::u16_at(std::uint64_t at) const {
  return read_u16(stream_.window(), static_cast<std::size_t>(at - stream_.window_base()));
}

std::string_view BiffReader::bytes(std::uint64_t from, std::uint64_t to) const {
  return stream_.window().substr(static_cast<std::size_t>(from - stream_.window_base()),
                                 static_cast<std::size_t>(to - from));
}

// A failed cover sets unreadable_, which callers can tell apart from truncated_ (a stream that
// ends in the middle of a record).
bool BiffReader::cover(std::uint64_t keep, std::uint64_t end) {
  if (stream_.cover(keep, end)) return true;
  unreadable_ = true;
  return false;
}

// A clean end (pos_ equal to the size) returns nullopt with truncated_ false. Worked example: a
// record at 100 with length 10 moves pos_ to 114, and a CONTINUE of length 5 at 114 moves it to
// 123. The body is then [104, 114) and continues is [114, 123), header included. Each cover keeps
// the record's start so that the whole chain stays in the window.
std::optional<BiffRecord> BiffReader::next() {
  const std::uint64_t size = stream_.size();
  const std::uint64_t start = pos_;
  if (pos_ + 4 > size) {
    truncated_ = pos_ < size;
    return std::nullopt;
  }
  if (!cover(start, pos_ + 4)) return std::nullopt;
  BiffRecord record;
  record.offset = static_cast<std::size_t>(pos_);
  record.type = u16_at(pos_);
  std::uint64_t length = u16_at(pos_ + 2);
  if (pos_ + 4 + length > size) {
    truncated_ = true;
    return std::nullopt;
  }
  if (!cover(start, pos_ + 4 + length)) return std::nullopt;
  pos_ += 4 + length;
  // The end of the first record's own data, where its continuation bytes begin.
  const std::uint64_t chain = pos_;
  // The chain ends when fewer than 4 bytes remain or when the next record is not a CONTINUE.
  while (pos_ + 4 <= size) {
    if (!cover(start, pos_ + 4)) return std::nullopt;
    if (u16_at(pos_) != kContinue) break;
    length = u16_at(pos_ + 2);
    if (pos_ + 4 + length > size) {
      truncated_ = true;
      return std::nullopt;
    }
    if (!cover(start, pos_ + 4 + length)) return std::nullopt;
    pos_ += 4 + length;
  }
  // The window holds the whole chain now: the views are taken after the last cover.
  record.body = bytes(start + 4, chain);
  record.continues = bytes(chain, pos_);
  return record;
}

// Takes the next continuation out of rest_, using only its length (every record in it is a
// CONTINUE, as next() gathers them), and resets the position to its start. Returns false on a
// short header or a length that goes past the bytes left.
bool BiffCursor::next_segment() {
  if (rest_.size() < 4) return false;
  const std::size_t length = read_u16(rest_, 2);
  if (4 + length > rest_.size()) return false;
  segment_ = rest_.substr(4, length);
  rest_.remove_prefix(4 + length);
  pos_ = 0;
  return true;
}

// True once the current segment is used up and every remaining continuation is empty; a tail of
// fewer than 4 bytes is ignored.
bool BiffCursor::at_end() const {
  if (pos_ < segment_.size()) return false;
  for (std::string_view rest = rest_; rest.size() >= 4;) {
    const std::size_t length = read_u16(rest, 2);
    if (length > 0) return false;
    rest.remove_prefix(4);
  }
  return true;
}

// The loop passes over empty segments until one has a byte.
bool BiffCursor::byte(std::uint8_t& out) {
  while (pos_ >= segment_.size()) {
    if (!next_segment()) return false;
  }
  out = static_cast<std::uint8_t>(segment_[pos_++]);
  return true;
}

bool BiffCursor::u8(std::uint8_t& out) { return byte(out); }

bool BiffCursor::u16(std::uint16_t& out) {
  if (pos_ + 2 <= segment_.size()) {  // within the record: no byte at a time
    out = read_u16(segment_, pos_);
    pos_ += 2;
    return true;
  }
  // Read byte by byte when the value straddles two segments.
  std::uint8_t lo = 0;
  std::uint8_t hi = 0;
  if (!byte(lo) || !byte(hi)) return false;
  out = static_cast<std::uint16_t>(lo | (hi << 8));
  return true;
}

bool BiffCursor::u32(std::uint32_t& out) {
  if (pos_ + 4 <= segment_.size()) {
    out = static_cast<std::uint32_t>(read_u16(segment_, pos_)) |
          (static_cast<std::uint32_t>(read_u16(segment_, pos_ + 2)) << 16);
    pos_ += 4;
    return true;
  }
  std::uint16_t lo = 0;
  std::uint16_t hi = 0;
  if (!u16(lo) || !u16(hi)) return false;
  out = static_cast<std::uint32_t>(lo) | (static_cast<std::uint32_t>(hi) << 16);
  return true;
}

// The low 32 bits come first; the 64 bits are copied into a double as they are.
bool BiffCursor::f64(double& out) {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  if (!u32(lo) || !u32(hi)) return false;
  const std::uint64_t bits = (static_cast<std::uint64_t>(hi) << 32) | lo;
  std::memcpy(&out, &bits, sizeof out);
  return true;
}

// May span several segments; returns false if the bytes run out before `count` bytes are skipped.
bool BiffCursor::skip(std::uint64_t count) {
  while (count > 0) {
    const std::size_t left = segment_.size() - pos_;
    if (left == 0) {
      if (!next_segment()) return false;
      continue;
    }
    const std::size_t step = count < left ? static_cast<std::size_t>(count) : left;
    pos_ += step;
    count -= step;
  }
  return true;
}

// `count` counts characters, not bytes. When a segment ends in the middle of a string, the next
// segment begins with a flags byte whose bit 0 sets the width for the rest, so a string can switch
// between one and two bytes per character midway.
bool BiffCursor::characters(std::uint32_t count, bool high_byte, std::string& out) {
  workbook_common::Utf16ToUtf8 text(out);
  while (count > 0) {
    if (pos_ >= segment_.size()) {
      // The characters go on in the next CONTINUE record, which starts with its own flags.
      if (!next_segment()) return false;
      std::uint8_t flags = 0;
      if (!byte(flags)) return false;
      high_byte = (flags & 0x01) != 0;
      continue;
    }
    // As many characters as this record holds, at once.
    const std::size_t width = high_byte ? 2 : 1;
    const std::size_t here = std::min<std::size_t>(count, (segment_.size() - pos_) / width);
    // With two-byte characters and one byte left in the segment, `here` is 0.
    if (here == 0) return false;  // a character cut in half by the record's end
    const std::string_view units = segment_.substr(pos_, here * width);
    if (high_byte) text.pairs(units);
    else text.bytes(units);  // one byte per character: the low byte of UTF-16, so Latin-1
    pos_ += here * width;
    count -= static_cast<std::uint32_t>(here);
  }
  return true;
}

// An empty string with its flags byte present still reads the flags; when count is 0, characters()
// writes nothing and returns true.
bool BiffCursor::string16(std::string& out) {
  std::uint16_t count = 0;
  std::uint8_t flags = 0;
  if (!u16(count)) return false;
  if (count == 0 && !u8(flags)) return true;  // some writers leave out the flags of an empty string
  if (count != 0 && !u8(flags)) return false;
  return characters(count, (flags & 0x01) != 0, out);
}

// Unlike string16, the flags byte is always required, even for an empty string.
bool BiffCursor::string8(std::string& out) {
  std::uint8_t count = 0;
  std::uint8_t flags = 0;
  if (!u8(count) || !u8(flags)) return false;
  return characters(count, (flags & 0x01) != 0, out);
}

// Flag bit 3 adds a 16-bit run count and bit 2 a 32-bit extension size, both read before the
// characters. Afterward, 4 bytes per run and then the extension bytes are skipped: for example, 3
// runs and a 10-byte extension skip 12 + 10 bytes.
bool BiffCursor::rich_string(std::string& out) {
  std::uint16_t count = 0;
  std::uint8_t flags = 0;
  if (!u16(count) || !u8(flags)) return false;
  std::uint16_t runs = 0;
  std::uint32_t extension = 0;
  if ((flags & 0x08) != 0 && !u16(runs)) return false;
  if ((flags & 0x04) != 0 && !u32(extension)) return false;
  if (!characters(count, (flags & 0x01) != 0, out)) return false;
  return skip(std::uint64_t{runs} * 4) && skip(extension);
}

}  // namespace twk_core::fileparser::xls::internal
