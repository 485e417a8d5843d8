#pragma once
// The preview's line of facts about the file and the label of its start button.
#include <string>
#include <string_view>

#include "core/fileparser/analysis.h"

namespace twk_desktop::components::views::preview {

// The source format's label ("XLS", "XLSX", "CSV") of the text after the
// name's last '.' (ASCII letter case ignored); "CSV" for any other text.
std::string file_kind_label(std::string_view file_name);
// "tab", "semicolon", "pipe" for those single bytes; "comma" for anything else.
std::string delimiter_name(std::string_view delimiter);
// "{rows} rows · {kind} · {delimiter}-separated".
std::string file_facts(const twk_core::fileparser::FileAnalysis& analysis);
// "Check 1 row", or "Check {n} rows".
std::string check_label(std::uint32_t row_count);

}  // namespace twk_desktop::components::views::preview
