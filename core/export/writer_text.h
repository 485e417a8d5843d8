#pragma once
// A cell text as the workbook writer puts it into the sheet XML, so that a
// reader of the written workbook gets the text back unchanged.
#include <string>
#include <string_view>

namespace twk_core::export_ {

// Appends the text as element content: '&', '<' and '>' as entities; what XML
// cannot hold as a _xHHHH_ escape (NUL and the other control characters but TAB
// and LF, CR too so that it is not read as a line end, U+FFFE and U+FFFF); and
// a '_' that would start an escape in the written text (the text's own
// "_x0041_", or "_x0041" before an escaped character) as "_x005F_".
void append_text_xml(std::string& out, std::string_view text);

// Whether the text needs xml:space="preserve": white space at either end.
bool keeps_edge_space(std::string_view text);

}  // namespace twk_core::export_
