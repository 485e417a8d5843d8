/*
 * Implements CsvReader. next() asks scan() for a whole record in the body's current window; on
 * NeedMore it refills the body, keeping the bytes from the record's begin, and scans again from 0.
 * It then checks the record's bytes as UTF-8 and counts the record. scan() finds quotes and field
 * ends through per-block bit masks, which load_block() loads only when the walk enters another
 * block and next_in() searches. add_field() stores each field as an end offset tagged with a kind.
 * field() and fields() make text only on request. Once the reader has failed, next() keeps
 * returning the same failure.
 */
#include "core/fileparser/csv/csv_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/fileparser/internal/byte_scan.h"
#include "core/util/utf8.h"

namespace twk_core::fileparser::csv {
namespace {

constexpr char kQuote = '"';
constexpr std::size_t kBlock = internal::kBlock;

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// A quoted field from its opening quote: two quotes stand for one, the end of
// the data inside quotes ends it, and text after the closing quote joins it
// (quotes there are ordinary characters).
void unquote(std::string_view raw, std::string& out) {
  out.clear();
  // Starts at 1 to pass the opening quote, so raw[0] must be that quote. For "q""q" as raw: "q" is
  // appended, the doubled quote adds one quote, the next "q" is appended, and the empty rest after
  // the closing quote gives q"q.
  std::size_t i = 1;
  for (;;) {
    const std::size_t q = raw.find(kQuote, i);
    if (q == std::string_view::npos) {
      out.append(raw.substr(i));
      return;
    }
    out.append(raw.substr(i, q - i));
    if (q + 1 < raw.size() && raw[q + 1] == kQuote) {
      out.push_back(kQuote);
      i = q + 2;
      continue;
    }
    // For "ab"cd, the bytes after the closing quote, "cd", are appended as they stand, giving
    // abcd.
    out.append(raw.substr(q + 1));
    return;
  }
}

}  // namespace

// body_ points at this reader's own memory_body_, which is why copying is deleted. memory_body_ is
// declared before body_ and w_, so it is built before they read it.
CsvReader::CsvReader(std::string_view body, char delimiter, std::size_t stored_fields)
    : memory_body_(CsvBody::of(body)),
      body_(&memory_body_),
      w_(body_->window()),
      delimiter_(delimiter),
      stored_limit_(stored_fields) {}

// memory_body_ stays default-built and unused here; every read goes through the caller's body.
CsvReader::CsvReader(CsvBody& body, char delimiter, std::size_t stored_fields)
    : body_(&body), w_(body.window()), delimiter_(delimiter), stored_limit_(stored_fields) {}

void CsvReader::add_field(std::size_t end, FieldKind kind) {
  // field_count_ counts every field, but only the first stored_limit_ are kept. With a limit of 1,
  // "a,b,c" counts 3 fields and stores 1.
  if (field_count_++ < stored_limit_) {
    // The end must stay below 2^62 so that it does not reach the kind bits.
    fields_.push_back(static_cast<std::uint64_t>(end) | (static_cast<std::uint64_t>(kind) << kKindShift));
  }
}

void CsvReader::load_block(std::size_t block) {
  const std::size_t at = block * kBlock;
  if (w_.size() - at >= kBlock) {
    block_ = internal::block_masks(w_.data() + at, delimiter_);
  } else {
    // The last, partial block: its bytes in a zeroed block (zero is no special byte).
    char tail[kBlock] = {};
    std::memcpy(tail, w_.data() + at, w_.size() - at);
    block_ = internal::block_masks(tail, delimiter_);
  }
  // block_ describes this block only; next_in() reloads it only when a search crosses into another
  // block.
  block_at_ = block;
}

std::size_t CsvReader::next_in(std::size_t i, std::uint64_t internal::BlockMasks::*mask) {
  const std::size_t n = w_.size();
  while (i < n) {
    const std::size_t block = i / kBlock;
    if (block != block_at_) load_block(block);
    // Clears the bits of bytes before i in its block. For i = 70 in 64-byte blocks, the search is
    // in block 1 with bits 0 to 5 cleared.
    const std::uint64_t m = block_.*mask & (~std::uint64_t{0} << (i % kBlock));
    // The min keeps the result inside the window when the hit lies in the last, partial block.
    if (m != 0) return std::min(n, block * kBlock + static_cast<std::size_t>(std::countr_zero(m)));
    i = (block + 1) * kBlock;
  }
  return n;
}

std::size_t CsvReader::next_quote(std::size_t i) { return next_in(i, &internal::BlockMasks::quotes); }

std::size_t CsvReader::next_field_end(std::size_t i) { return next_in(i, &internal::BlockMasks::ends); }

// Line ends at `from` are passed before start_ is set, so empty lines belong to this record's span
// but not to its fields. A window holding nothing but line ends gives End at end of data,
// otherwise NeedMore.
CsvReader::Scan CsvReader::scan(std::size_t from) {
  const std::size_t n = w_.size();
  const bool eof = body_->at_end();
  std::size_t i = from;
  while (i < n && is_line_end(w_[i])) ++i;
  if (i == n) return eof ? Scan::End : Scan::NeedMore;
  start_ = i;
  fields_.clear();
  field_count_ = 0;
  for (;;) {
    FieldKind kind = FieldKind::Plain;
    // A field is quoted only when its first byte is a quote; quotes later in a plain field are
    // ordinary bytes.
    if (i < n && w_[i] == kQuote) {
      kind = FieldKind::Quoted;
      std::size_t j = i + 1;
      for (;;) {
        const std::size_t q = next_quote(j);
        if (q == n) {
          if (!eof) return Scan::NeedMore;
          // The data ends inside the quotes: so do the field and the record.
          add_field(n, kind == FieldKind::Escaped ? kind : FieldKind::Unclosed);
          end_ = n;
          return Scan::Record;
        }
        // A quote that is the window's last byte cannot yet be told apart from the first of a
        // doubled pair.
        if (q + 1 == n && !eof) return Scan::NeedMore;
        if (q + 1 < n && w_[q + 1] == kQuote) {
          kind = FieldKind::Escaped;
          j = q + 2;
          continue;
        }
        // After the closing quote, the field runs on to the next delimiter, CR or LF.
        i = next_field_end(q + 1);
        if (i != q + 1) kind = FieldKind::Escaped;  // text after the closing quote joins the field
        break;
      }
    } else {
      i = next_field_end(i);
    }
    add_field(i, kind);
    if (i == n) {
      // The field may go on in the next read, so the whole record is scanned again after the
      // refill.
      if (!eof) return Scan::NeedMore;
      end_ = n;
      return Scan::Record;
    }
    if (w_[i] == delimiter_) {
      ++i;
      continue;
    }
    // next_field_end() stops only at the delimiter, CR or LF, so the byte at i is a line end here.
    return end_record(i, eof);
  }
}

CsvReader::Scan CsvReader::end_record(std::size_t i, bool eof) {
  // A line end: CR LF belongs wholly to this record.
  end_ = i + 1;
  // A CR at the window's end before end of data waits for the next read, so a CR LF split across
  // two reads still ends one record.
  if (w_[i] == '\r') {
    if (end_ < w_.size()) {
      if (w_[end_] == '\n') ++end_;
    } else if (!eof) {
      return Scan::NeedMore;
    }
  }
  return Scan::Record;
}

void CsvReader::fail_utf8(std::size_t start, std::size_t bad) {
  failed_ = true;
  const std::uint64_t line =
      1 + body_->lines_before_window() + internal::count_line_ends(w_.substr(0, start + bad));
  error_ = CsvError{.kind = CsvErrorKind::InvalidUtf8,
                    .record = records_ + 1,
                    .line = line,
                    .byte = body_->base() + start + bad,
                    .system = {}};
}

CsvStatus CsvReader::status_of_failure() const {
  // Only an Unreadable failure maps to ReadError; any other kind is a refused record.
  return error_.kind == CsvErrorKind::Unreadable ? CsvStatus::ReadError : CsvStatus::Error;
}

CsvStatus CsvReader::next() {
  if (failed_) return status_of_failure();
  // The new span starts where the last one ended.
  begin_ = end_;
  for (;;) {
    const Scan s = scan(begin_);
    if (s == Scan::Record) break;
    if (s == Scan::End) {
      end_ = begin_;
      return CsvStatus::End;
    }
    // The record goes on past the window: keep it and read more.
    if (auto more = body_->refill(begin_); !more.ok()) {
      failed_ = true;
      error_ = std::move(more).error();
      error_.record = records_ + 1;
      return CsvStatus::ReadError;
    }
    begin_ = 0;
    w_ = body_->window();
    block_at_ = static_cast<std::size_t>(-1);
  }
  // Makes fields() rebuild its texts for the new record.
  texts_made_ = false;
  const std::string_view raw = w_.substr(start_, end_ - start_);
  // The full UTF-8 check runs only on records with a non-ASCII byte, over start_ to end_. A
  // refused record is not counted, and failed_ keeps every later next() at Error.
  if (!internal::is_ascii(raw)) {
    const std::size_t bad = util::first_invalid_utf8(raw);
    if (bad != std::string_view::npos) {
      fail_utf8(start_, bad);
      return CsvStatus::Error;
    }
  }
  ++records_;
  return CsvStatus::Record;
}

std::string_view CsvReader::field(std::size_t i) {
  // i must be below the number of stored fields. A field begins one byte past the previous field's
  // end, which is the delimiter.
  const std::size_t begin = i == 0 ? start_ : static_cast<std::size_t>(fields_[i - 1] & kEndMask) + 1;
  const std::size_t end = static_cast<std::size_t>(fields_[i] & kEndMask);
  const std::string_view raw = w_.substr(begin, end - begin);
  switch (static_cast<FieldKind>(fields_[i] >> kKindShift)) {
    case FieldKind::Plain: return raw;
    // raw holds both quotes: "a,b" becomes a,b.
    case FieldKind::Quoted: return raw.substr(1, raw.size() - 2);
    case FieldKind::Unclosed: return raw.substr(1);
    case FieldKind::Escaped: break;
  }
  // Only Escaped fields are copied. The view into scratch_ goes stale at the next field() call.
  unquote(raw, scratch_);
  return scratch_;
}

// The texts are copies, so they outlive later field() calls. The span covers only the stored
// fields, which can be fewer than field_count().
std::span<const std::string> CsvReader::fields() {
  if (!texts_made_) {
    texts_.resize(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) texts_[i].assign(field(i));
    texts_made_ = true;
  }
  return {texts_.data(), fields_.size()};
}

}  // namespace twk_core::fileparser::csv
