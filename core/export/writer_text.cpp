#include "core/export/writer_text.h"

#include <array>
#include <cstdint>

#include "core/fileparser/xlsx/text_escapes.h"

namespace twk_core::export_ {
namespace {

// U+FFFE or U+FFFF at text[at] (EF BF BE, EF BF BF).
bool noncharacter_at(std::string_view text, std::size_t at) {
  return text.substr(at, 2) == "\xEF\xBF" && at + 2 < text.size() && (text[at + 2] == '\xBE' || text[at + 2] == '\xBF');
}

constexpr bool is_control(unsigned char b) { return b < 0x20 && b != '\t' && b != '\n'; }

// Whether the character at text[at] is written as an escape.
bool escaped_at(std::string_view text, std::size_t at) {
  return is_control(static_cast<unsigned char>(text[at])) || noncharacter_at(text, at);
}

// Whether the '_' at text[at] would start an escape in the written text.
bool starts_escape(std::string_view text, std::size_t at) {
  std::uint16_t unit = 0;
  return fileparser::xlsx::escape_head_at(text, at, unit) && at + 6 < text.size() &&
         (text[at + 6] == '_' || escaped_at(text, at + 6));
}

// The bytes that may need more than a copy: entities, controls, '_', and the
// lead byte of U+FFFE and U+FFFF.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[static_cast<std::size_t>(b)] = is_control(static_cast<unsigned char>(b));
  for (const int b : {0x26, 0x3C, 0x3E, 0x5F, 0xEF}) t[static_cast<std::size_t>(b)] = true;  // & < > _ and 0xEF
  return t;
}();

void append_escape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char esc[7] = {
      '_', 'x', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15], kHex[unit & 15], '_'};
  out.append(esc, sizeof esc);
}

}  // namespace

void append_text_xml(std::string& out, std::string_view text) {
  std::size_t run = 0;  // start of the bytes copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!kSpecial[b]) continue;
    const auto flush = [&] { out.append(text.data() + run, i - run); };
    switch (b) {
      case '&':
        flush();
        out.append("&amp;");
        break;
      case '<':
        flush();
        out.append("&lt;");
        break;
      case '>':
        flush();
        out.append("&gt;");
        break;
      case '_':
        if (!starts_escape(text, i)) continue;
        flush();
        append_escape(out, '_');
        break;
      case 0xEF:
        if (!noncharacter_at(text, i)) continue;
        flush();
        append_escape(out, text[i + 2] == '\xBE' ? 0xFFFE : 0xFFFF);
        i += 2;
        break;
      default:
        flush();
        append_escape(out, b);
        break;
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

bool keeps_edge_space(std::string_view text) {
  // CR is written as an escape, so only these stand at an edge as white space.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  return !text.empty() && (space(text.front()) || space(text.back()));
}

}  // namespace twk_core::export_
