#include "core/export/writer_text.h"

#include "core/fileparser/xlsx/text_escapes.h"

namespace twk_core::export_ {
namespace {

// U+FFFE or U+FFFF at text[at] (EF BF BE, EF BF BF).
bool noncharacter_at(std::string_view text, std::size_t at) {
  return text.substr(at, 2) == "\xEF\xBF" && at + 2 < text.size() &&
         (text[at + 2] == '\xBE' || text[at + 2] == '\xBF');
}

// Whether the character at text[at] comes out of the writer as an escape.
bool escaped_at(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  return (b < 0x20 && b != '\t' && b != '\n') || noncharacter_at(text, at);
}

// Whether the '_' at text[at] would start an escape in the written text.
bool starts_escape(std::string_view text, std::size_t at) {
  std::uint16_t unit = 0;
  return fileparser::xlsx::escape_head_at(text, at, unit) && at + 6 < text.size() &&
         (text[at + 6] == '_' || escaped_at(text, at + 6));
}

}  // namespace

std::string text_for_writer(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') {
      out += "_x0000_";
    } else if (c == '_' && starts_escape(text, i)) {
      out += "_x005F_";
    } else if (noncharacter_at(text, i)) {
      out += text[i + 2] == '\xBE' ? "_xFFFE_" : "_xFFFF_";
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace twk_core::export_
