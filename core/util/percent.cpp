/*
 * Decodes %XX escapes into bytes, and lets the caller choose whether a '%' without two hex digits
 * passes through as plain text or fails the whole decode.
 */
#include "core/util/percent.h"

namespace twk_core::util {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, MalformedEscape malformed) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // hi is read only when two characters follow the '%', so a trailing "%4" in "ab%4" has i + 2
      // == 4 == size and counts as malformed.
      const int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
      const int lo = hi >= 0 ? hex_value(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
      if (malformed == MalformedEscape::Reject) return std::nullopt;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace twk_core::util
