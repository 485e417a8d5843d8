#pragma once
// Text conversion shared by the workbook readers.
#include <cstdint>
#include <string>
#include <string_view>

namespace twk_core::fileparser::workbook_common {

// Appends one code point as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// Turns a sequence of UTF-16 code units into UTF-8, pairing surrogates; a lone
// surrogate becomes U+FFFD.
class Utf16ToUtf8 {
 public:
  explicit Utf16ToUtf8(std::string& out) : out_(out) {}
  ~Utf16ToUtf8() { flush(); }
  Utf16ToUtf8(const Utf16ToUtf8&) = delete;
  Utf16ToUtf8& operator=(const Utf16ToUtf8&) = delete;

  void unit(std::uint16_t u);
  // Code units below 256, one per byte (Latin-1).
  void bytes(std::string_view units);
  // Code units of two bytes each, low byte first.
  void pairs(std::string_view units_le);
  // Ends the sequence (a pending high surrogate becomes U+FFFD).
  void flush();

 private:
  std::string& out_;
  std::uint16_t high_ = 0;
};

}  // namespace twk_core::fileparser::workbook_common
