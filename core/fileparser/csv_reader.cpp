#include "core/fileparser/csv_reader.h"

#include <algorithm>
#include <cstring>

#include "core/fileparser/byte_scan.h"
#include "core/util/utf8.h"

namespace twk_core::fileparser {
namespace {

constexpr char kQuote = '"';

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// 1-based line of the byte at `offset`; CR, LF and CR LF each end one line.
std::uint64_t line_of(std::string_view body, std::size_t offset) {
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < offset && i < body.size(); ++i) {
    if (body[i] == '\n') ++line;
    else if (body[i] == '\r' && (i + 1 >= body.size() || body[i + 1] != '\n')) ++line;
  }
  return line;
}

}  // namespace

CsvReader::CsvReader(std::string_view body, char delimiter)
    : body_(body), delimiter_(delimiter) {}

// Up to the delimiter or a line end; a quote here is an ordinary character.
void CsvReader::read_unquoted(std::string& field) {
  const char* p = body_.data() + pos_;
  const char* const e = body_.data() + body_.size();
  const char* q = byte_scan::find_field_end(p, e, delimiter_);
  field.append(p, q);
  pos_ = static_cast<std::size_t>(q - body_.data());
}

// Starts after the opening quote. Two quotes stand for one; the end of the
// data inside quotes ends the field; text after the closing quote joins it.
void CsvReader::read_quoted(std::string& field) {
  for (;;) {
    const char* p = body_.data() + pos_;
    const std::size_t left = body_.size() - pos_;
    const void* hit = std::memchr(p, kQuote, left);
    if (hit == nullptr) {
      field.append(p, left);
      pos_ = body_.size();
      return;
    }
    const auto* q = static_cast<const char*>(hit);
    field.append(p, q);
    pos_ = static_cast<std::size_t>(q - body_.data()) + 1;
    if (pos_ < body_.size() && body_[pos_] == kQuote) {
      field.push_back(kQuote);
      ++pos_;
      continue;
    }
    read_unquoted(field);
    return;
  }
}

CsvStatus CsvReader::next() {
  if (failed_) return CsvStatus::Error;
  begin_ = pos_;
  while (pos_ < body_.size() && is_line_end(body_[pos_])) ++pos_;
  if (pos_ == body_.size()) return CsvStatus::End;

  const std::size_t start = pos_;
  count_ = 0;
  for (;;) {
    std::string& field = next_field();
    if (pos_ < body_.size() && body_[pos_] == kQuote) {
      ++pos_;
      read_quoted(field);
    } else {
      read_unquoted(field);
    }
    if (pos_ == body_.size()) break;
    const char c = body_[pos_++];
    if (c == delimiter_) continue;
    // A line end: CR LF belongs wholly to this record.
    if (c == '\r' && pos_ < body_.size() && body_[pos_] == '\n') ++pos_;
    break;
  }

  const std::string_view raw = body_.substr(start, pos_ - start);
  const std::size_t bad =
      byte_scan::is_ascii(raw) ? std::string_view::npos : util::first_invalid_utf8(raw);
  if (bad != std::string_view::npos) {
    failed_ = true;
    error_ = "invalid UTF-8 in record " + std::to_string(records_ + 1) + " (line " +
             std::to_string(line_of(body_, start + bad)) + ")";
    return CsvStatus::Error;
  }
  ++records_;
  return CsvStatus::Record;
}

CsvRows read_all_records(std::string_view body, char delimiter) {
  CsvRows out;
  CsvReader reader(body, delimiter);
  for (;;) {
    switch (reader.next()) {
      case CsvStatus::Record: {
        const auto f = reader.fields();
        out.rows.emplace_back(f.begin(), f.end());
        break;
      }
      case CsvStatus::End:
        return out;
      case CsvStatus::Error:
        out.rows.clear();
        out.error = reader.error();
        return out;
    }
  }
}

}  // namespace twk_core::fileparser
