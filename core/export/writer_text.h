#pragma once
// A cell text as the workbook writer must be handed it, so that a reader of the
// written workbook gets the text back unchanged.
#include <string>
#include <string_view>

namespace twk_core::export_ {

// libxlsxwriter writes the control characters U+0001 to U+001F other than TAB
// and LF as _xHHHH_ escapes itself. What it cannot or does not escape is escaped
// here: NUL (the writer takes C strings), U+FFFE and U+FFFF (not allowed in
// XML), and the '_' that would start an escape in the written text (the text's
// own "_x0041_", or "_x0041" before an escaped character), written "_x005F_".
std::string text_for_writer(std::string_view text);

}  // namespace twk_core::export_
