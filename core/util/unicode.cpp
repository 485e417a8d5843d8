/*
 * Recognises Unicode white space in UTF-8 text, trims it from either end, and lowercases text with
 * ICU full case mapping. white_space_at decodes one well-formed sequence of at most three bytes
 * and asks is_white_space, which answers ASCII itself. white_space_before tries the sequences that
 * end at a position, and the trim functions loop over both. to_lower_full takes an ASCII-only
 * path, and otherwise repairs invalid UTF-8 before mapping it.
 */
#include "core/util/unicode.h"

#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/stringoptions.h>
#include <unicode/utypes.h>

#include "core/util/utf8.h"

namespace twk_core::util {

bool is_white_space(char32_t c) {
  // ASCII without a call into ICU: almost every character trimmed is.
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

namespace {

// Decodes the well-formed sequence at s[i] (length n); none of the White_Space
// characters needs more than three bytes.
char32_t decode(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]) & 0x3Fu; };
  const auto c0 = static_cast<unsigned char>(s[i]);
  switch (n) {
    case 1: return c0;
    case 2: return ((c0 & 0x1Fu) << 6) | b(1);
    case 3: return ((c0 & 0x0Fu) << 12) | (b(1) << 6) | b(2);
    default: return 0;
  }
}

}  // namespace

std::size_t white_space_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const std::size_t n = utf8_lead_length(static_cast<unsigned char>(s[i]));
  // A length of zero or over three, or a sequence running past the end of s, means no white space
  // at i.
  if (n == 0 || n > 3 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if (!is_utf8_continuation(static_cast<unsigned char>(s[i + k]))) return 0;
  return is_white_space(decode(s, i, n)) ? n : 0;
}

std::size_t white_space_before(std::string_view s, std::size_t end) {
  // Each length n tries the sequence that starts n bytes back; it is removed only if it decodes to
  // white space reaching exactly to end.
  for (std::size_t n = 1; n <= 3 && n <= end; ++n) {
    if (white_space_at(s, end - n) == n) return n;
  }
  return 0;
}

std::string_view trim_white_space_start(std::string_view s) {
  std::size_t i = 0;
  while (std::size_t n = white_space_at(s, i)) i += n;
  return s.substr(i);
}

std::string_view trim_white_space_end(std::string_view s) {
  std::size_t end = s.size();
  while (std::size_t n = white_space_before(s, end)) end -= n;
  return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) {
  return trim_white_space_end(trim_white_space_start(s));
}

std::string to_lower_full(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(s);
  const std::string valid = is_valid_utf8(s) ? std::string(s) : utf8_lossy(s);
  // The first buffer guesses three output bytes per input byte plus 16; on overflow ICU reports
  // the size needed in n, and the mapping runs once more into a buffer of that size.
  std::string out(valid.size() * 3 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = icu::CaseMap::utf8ToLower("", 0, valid.data(),
                                         static_cast<int32_t>(valid.size()), out.data(),
                                         static_cast<int32_t>(out.size()), nullptr, status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(n), '\0');
    status = U_ZERO_ERROR;
    n = icu::CaseMap::utf8ToLower("", 0, valid.data(), static_cast<int32_t>(valid.size()),
                                  out.data(), static_cast<int32_t>(out.size()), nullptr, status);
  }
  // On any other ICU failure the input comes back unlowered, already repaired to valid UTF-8.
  if (U_FAILURE(status)) return valid;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace twk_core::util
