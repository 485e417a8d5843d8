/*
 * Encodes code points as UTF-8 and converts UTF-16 to UTF-8 one unit at a time. Utf16ToUtf8 holds
 * a high surrogate in high_ until the next unit decides it, and flush must be called at the end so
 * that a trailing unpaired high surrogate becomes U+FFFD.
 */
#include "core/fileparser/xlsheet/utf.h"

namespace twk_core::fileparser::xlsheet {

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values above U+10FFFF cannot be encoded, so they become U+FFFD.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // For example, U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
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
      // For example, 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(out_, 0x10000 + ((char32_t{high_} - 0xD800) << 10) + (char32_t{u} - 0xDC00));
      high_ = 0;
      return;
    }
    // The high surrogate had no pair, so it becomes U+FFFD, and the current unit is then handled
    // on its own below.
    append_utf8(out_, 0xFFFD);
    high_ = 0;
  }
  if (u >= 0xD800 && u <= 0xDBFF) {
    high_ = u;
    return;
  }
  // A lone low surrogate reaches this line, and append_utf8 turns it into U+FFFD.
  append_utf8(out_, u);
}

void Utf16ToUtf8::flush() {
  if (high_ != 0) append_utf8(out_, 0xFFFD);
  high_ = 0;
}

}  // namespace twk_core::fileparser::xlsheet
