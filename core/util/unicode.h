#pragma once
// Unicode helpers: the White_Space property, trimming by it, and full lower case.
#include <string>
#include <string_view>

namespace twk_core::util {

// The characters with the Unicode White_Space property: TAB, LF, VT, FF, CR,
// space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
bool is_white_space(char32_t c);

// Byte length of the White_Space character that starts at s[i], or 0.
std::size_t white_space_at(std::string_view s, std::size_t i);
// Byte length of the White_Space character that ends just before s[end], or 0.
std::size_t white_space_before(std::string_view s, std::size_t end);

std::string_view trim_white_space(std::string_view s);
std::string_view trim_white_space_start(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);

// Full Unicode lower case (ICU, root locale); invalid UTF-8 is replaced by U+FFFD.
std::string to_lower_full(std::string_view s);

// Lower-cases the ASCII letters A-Z only, independent of any locale.
std::string ascii_lower(std::string_view s);

}  // namespace twk_core::util
