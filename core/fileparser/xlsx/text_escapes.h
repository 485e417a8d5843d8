#pragma once
// The _xHHHH_ escapes of spreadsheet text: one UTF-16 code unit written as four
// hex digits, for characters that XML cannot hold ("_x000D_" is CR, "_x0000_"
// NUL). "_x005F_" is a literal '_', which is how a text that itself holds
// something like "_x0041_" is written.
#include <cstdint>
#include <string>
#include <string_view>

namespace twk_core::fileparser::xlsx {

// Whether "_x" and four hex digits start at text[at] (an escape when a '_'
// follows them); their code unit goes to `unit`.
bool escape_head_at(std::string_view text, std::size_t at, std::uint16_t& unit);
// Whether a whole escape starts at text[at]; its code unit goes to `unit`.
bool escape_at(std::string_view text, std::size_t at, std::uint16_t& unit);

// Decodes every escape of a text read from a workbook part, pairing surrogates.
void decode_escapes(std::string& text);

}  // namespace twk_core::fileparser::xlsx
