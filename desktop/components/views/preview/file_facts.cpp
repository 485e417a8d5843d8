/*
 * Builds the preview's text about the file: its format label, its delimiter's name, the "rows ·
 * kind · delimiter" line and the Check button label.
 */
#include "desktop/components/views/preview/file_facts.h"

#include "core/fileparser/source_formats.h"
#include "core/util/text.h"
#include "core/util/unicode.h"

namespace twk_desktop::components::views::preview {

using twk_core::util::format_count;

std::string file_kind_label(std::string_view file_name) {
  // Without a dot the whole name is taken as the extension, so a file named "xls" reads as XLS.
  const auto dot = file_name.rfind('.');
  const std::string ext =
      twk_core::util::ascii_lower(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
  const auto* format = twk_core::fileparser::find_source_format(ext);
  // Any other name is shown as CSV.
  if (format == nullptr) format = twk_core::fileparser::find_source_format("csv");
  return std::string(format->label);
}

std::string delimiter_name(std::string_view delimiter) {
  // A delimiter longer than one byte, such as ";;" or a multi-byte character, always reads as
  // comma.
  if (delimiter.size() == 1) {
    switch (delimiter.front()) {
      case '\t': return "tab";
      case ';': return "semicolon";
      case '|': return "pipe";
      default: break;
    }
  }
  return "comma";
}

std::string file_facts(const twk_core::fileparser::FileAnalysis& a) {
  // The count is grouped with separators (12345 becomes "12,345"), and "rows" stays plural even
  // for 1.
  return format_count(a.row_count) + " rows \u00b7 " + file_kind_label(a.file_name) + " \u00b7 " +
         delimiter_name(a.delimiter) + "-separated";
}

std::string check_label(std::uint32_t row_count) {
  return row_count == 1 ? std::string("Check 1 row") : "Check " + format_count(row_count) + " rows";
}

}  // namespace twk_desktop::components::views::preview
