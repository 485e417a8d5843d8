/*
 * Encodes code points as UTF-8 and converts UTF-16 units, fed singly, as Latin-1 bytes or as
 * little-endian byte pairs, into one output string. A high surrogate waits in high_ between calls,
 * so a pair split across two feeds still joins; flush, also run by the destructor, turns one left
 * over into U+FFFD.
 */
#include "core/fileparser/workbook_common/utf.h"

#include "core/fileparser/internal/byte_scan.h"

namespace twk_core::fileparser::workbook_common {

void append_utf8(std::string& out, char32_t cp) {
  // Replacing invalid values here means every caller emits well-formed UTF-8.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void Utf16ToUtf8::unit(std::uint16_t u) {
  if (high_ != 0) {
    if (u >= 0xDC00 && u <= 0xDFFF) {
      // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(out_, 0x10000 + ((char32_t{high_} - 0xD800) << 10) + (char32_t{u} - 0xDC00));
      high_ = 0;
      return;
    }
    // The waiting high surrogate had no low partner, so it becomes U+FFFD and u is then handled on
    // its own.
    append_utf8(out_, 0xFFFD);
    high_ = 0;
  }
  if (u >= 0xD800 && u <= 0xDBFF) {
    high_ = u;
    return;
  }
  // A lone low surrogate reaches here, and append_utf8 turns it into U+FFFD.
  append_utf8(out_, u);
}

void Utf16ToUtf8::bytes(std::string_view units) {
  std::size_t i = 0;
  // A byte can never be a low surrogate, so a waiting high surrogate yields U+FFFD followed by
  // this byte, before the fast path appends anything.
  if (high_ != 0 && i < units.size()) unit(static_cast<unsigned char>(units[i++]));
  if (internal::is_ascii(units.substr(i))) {
    out_.append(units.substr(i));  // the usual case
    return;
  }
  while (i < units.size()) {
    // A run of ASCII goes over as it is.
    std::size_t j = i;
    while (j < units.size() && static_cast<unsigned char>(units[j]) < 0x80) ++j;
    out_.append(units.substr(i, j - i));
    for (; j < units.size() && static_cast<unsigned char>(units[j]) >= 0x80; ++j) {
      // Latin-1 bytes 0x80 to 0xFF are the code points of the same value, two UTF-8 bytes each.
      append_utf8(out_, static_cast<unsigned char>(units[j]));
    }
    i = j;
  }
}

void Utf16ToUtf8::pairs(std::string_view units_le) {
  // A trailing odd byte is not read.
  for (std::size_t i = 0; i + 1 < units_le.size(); i += 2) {
    const auto u = static_cast<std::uint16_t>(static_cast<unsigned char>(units_le[i]) |
                                              (static_cast<unsigned char>(units_le[i + 1]) << 8));
    // ASCII goes straight through only when no high surrogate waits; otherwise unit must first
    // emit its U+FFFD.
    if (u < 0x80 && high_ == 0) out_.push_back(static_cast<char>(u));
    else unit(u);
  }
}

void Utf16ToUtf8::flush() {
  if (high_ != 0) append_utf8(out_, 0xFFFD);
  high_ = 0;
}

}  // namespace twk_core::fileparser::workbook_common
