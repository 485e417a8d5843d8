/*
 * Turns three kinds of spreadsheet XML parts into data as their elements stream past.
 * StylesHandler records the numFmtId of each direct xf child of cellXfs and resolves it to a
 * number kind, preferring a custom numFmt with that id over the built-in meaning.
 * SharedStringsHandler joins each si item's text runs, skipping those inside rPh, and adds the
 * decoded text to the shared string table. SheetHandler follows rows and cells inside sheetData,
 * keeps the current row and next column for cells without a reference, and hands each finished
 * cell to the sink. It reads the shared strings and kinds through SheetContext pointers, so both
 * must be filled before a sheet is parsed; every handler reports trouble by setting failure.
 */
#include "core/fileparser/xlsx/internal/sheet_parts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/fileparser/workbook_common/text_limit.h"
#include "core/fileparser/xlsx/text_escapes.h"

namespace twk_core::fileparser::xlsx::internal {
namespace {

// The largest 1-based row and column numbers a sheet may use; "XFD1048576" is the last cell
// parse_reference accepts.
constexpr std::uint64_t kMaxRows = 1'048'576;
constexpr std::uint64_t kMaxCols = 16'384;
// A text grows in the handlers before its _xHHHH_ escapes are decoded; one
// escape (7 bytes) is the longest form a character takes there, so a longer
// text cannot decode to 32,767 characters and is refused while it arrives.
constexpr std::size_t kMaxEscapedTextBytes = workbook_common::kMaxTextUnits * 7;

// Only a bare unsigned decimal with nothing after it succeeds: "", "+1", "-1", "7x" and values
// above the 32-bit range all fail.
bool parse_u32(std::string_view text, std::uint32_t& out) {
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

// Lets attribute and value text such as " 3 " or "1\n" parse like "3" and "1".
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// "B12" -> row 11, column 1. False for anything else or beyond the sheet's size.
bool parse_reference(std::string_view ref, std::uint32_t& row, std::uint32_t& col) {
  std::size_t i = 0;
  std::uint64_t c = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    // Clearing bit 0x20 turns a lowercase letter into its uppercase form, so "b12" reads like
    // "B12".
    const char up = static_cast<char>(ref[i] & ~0x20);
    // Letters count in bijective base 26: "A" is 1, "Z" 26, "AA" 27; for "B12" c ends at 2 and the
    // column at 1.
    c = c * 26 + static_cast<std::uint64_t>(up - 'A' + 1);
    // Checked after every letter, so a long run of letters cannot overflow: "XFD" is 16,384 and
    // passes, "XFE" is 16,385 and fails.
    if (c > kMaxCols) return false;
    ++i;
  }
  // Letters without digits, or digits without letters, are not a reference.
  if (i == 0 || i == ref.size()) return false;
  std::uint64_t r = 0;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return false;
    r = r * 10 + static_cast<std::uint64_t>(ref[i] - '0');
    if (r > kMaxRows) return false;
  }
  // Row numbers are 1-based, so "A0" is refused rather than wrapping to row -1.
  if (r == 0) return false;
  row = static_cast<std::uint32_t>(r - 1);
  col = static_cast<std::uint32_t>(c - 1);
  return true;
}

}  // namespace

// A missing t attribute means a number, like "n"; an unknown value becomes Other, which
// finish_cell reads as a number and keeps as text if it does not parse.
SheetHandler::CellType SheetHandler::cell_type(const char* t) {
  if (t == nullptr) return CellType::Number;
  const std::string_view v(t);
  if (v == "s") return CellType::Shared;
  if (v == "n") return CellType::Number;
  if (v == "str") return CellType::Formula;
  if (v == "inlineStr") return CellType::Inline;
  if (v == "b") return CellType::Boolean;
  if (v == "e") return CellType::Error;
  if (v == "d") return CellType::Date;
  return CellType::Other;
}

namespace {

bool parse_double(std::string_view text, double& out) {
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

// --- styles -----------------------------------------------------------------

void StylesHandler::start(std::string_view local, const XmlAttributes& a) {
  // Remembered so that a numFmt outside numFmts is ignored.
  if (local == "numFmts") {
    in_num_fmts_ = true;
  } else if (local == "numFmt" && in_num_fmts_) {
    const char* id = a.get("numFmtId");
    const char* code = a.get("formatCode");
    std::uint32_t n = 0;
    // A numFmt without an id or code, or whose id is not a number, is skipped without failure.
    if (id == nullptr || code == nullptr || !parse_u32(id, n)) return;
    if (custom_.size() >= kMaxPartEntries) {
      failure = "more than " + std::to_string(kMaxPartEntries) + " number formats";
      return;
    }
    // A later numFmt with an id already seen replaces the earlier kind.
    custom_[n] = workbook_common::format_code_kind(code);
  } else if (local == "cellXfs") {
    // cellXfs itself is depth 1, so its direct xf children are at depth 2; an xf nested deeper is
    // not recorded.
    depth_in_cell_xfs_ = 1;
  } else if (depth_in_cell_xfs_ > 0) {
    ++depth_in_cell_xfs_;
    if (local == "xf" && depth_in_cell_xfs_ == 2) {
      const char* id = a.get("numFmtId");
      std::uint32_t n = 0;
      // An xf without a usable numFmtId gets format 0, keeping the list's positions in step with
      // the cells' s indices.
      if (id == nullptr || !parse_u32(id, n)) n = 0;
      if (xf_formats_.size() >= kMaxPartEntries) {
        failure = "more than " + std::to_string(kMaxPartEntries) + " cell formats";
        return;
      }
      xf_formats_.push_back(n);
    }
  }
}

void StylesHandler::end(std::string_view local) {
  if (local == "numFmts") in_num_fmts_ = false;
  // Runs for every end inside cellXfs, cellXfs's own end included, which brings the depth back to
  // 0.
  if (depth_in_cell_xfs_ > 0) --depth_in_cell_xfs_;
}

// Position i of the result is the kind for a cell whose s attribute is i.
std::vector<workbook_common::NumberKind> StylesHandler::kinds() const {
  std::vector<workbook_common::NumberKind> out;
  out.reserve(xf_formats_.size());
  for (std::uint32_t id : xf_formats_) {
    const auto custom = custom_.find(id);
    out.push_back(custom != custom_.end() ? custom->second : workbook_common::builtin_format_kind(id));
  }
  return out;
}

// --- shared strings ---------------------------------------------------------

void SharedStringsHandler::start(std::string_view local, const XmlAttributes& a) {
  if (local == "sst") {
    // Room for the table as the part tells its size: never trusted beyond a
    // hint, and never more than a sheet can use.
    std::uint32_t count = 0;
    const char* unique = a.get("uniqueCount");
    if (unique == nullptr || !parse_u32(trimmed(unique), count)) count = 0;
    constexpr std::uint64_t kMostBytes = std::uint64_t{256} << 20;
    // Example: uniqueCount 1,000,000 in a part of 1,048,576 bytes reserves room for 209,715
    // strings, one per five bytes of the part; a missing or malformed uniqueCount reserves none.
    const std::uint64_t strings = std::min({std::uint64_t{count}, max_strings_, part_bytes_ / 5});
    out_.reserve(static_cast<std::size_t>(strings), static_cast<std::size_t>(std::min(part_bytes_, kMostBytes)));
    return;
  }
  if (local == "si") {
    in_item_ = true;
    // The phonetic depth starts afresh with each item.
    phonetic_depth_ = 0;
    current_.clear();
  } else if (!in_item_) {
    return;
  } else if (local == "rPh") {
    // Counted as a depth so nested rPh elements are left out until the outermost closes.
    ++phonetic_depth_;
  } else if (local == "t" && phonetic_depth_ == 0) {
    in_text_ = true;
  }
}

void SharedStringsHandler::end(std::string_view local) {
  if (!in_item_) return;
  if (local == "si") {
    // More strings than a sheet may hold cells cannot all be used.
    if (out_.size() >= max_strings_) {
      failure = "more than " + std::to_string(max_strings_) + " shared strings";
      return;
    }
    // Escapes are decoded only once the item's runs are joined, so an escape split across text
    // callbacks still decodes.
    decode_escapes(current_);
    if (workbook_common::text_too_long(current_)) {
      failure = workbook_common::shared_string_too_long();
      return;
    }
    // False when the table's room for text is used up.
    if (!out_.push_back(current_)) {
      failure = workbook_common::kSharedStringsTooLarge;
      return;
    }
    current_.clear();
    in_item_ = false;
  } else if (local == "rPh") {
    --phonetic_depth_;
  } else if (local == "t") {
    in_text_ = false;
  }
}

void SharedStringsHandler::text(std::string_view data) {
  if (!in_text_) return;
  // Checked before appending, so current_ stays within 32,767 × 7 = 229,369 bytes however the text
  // arrives.
  if (current_.size() + data.size() > kMaxEscapedTextBytes) {
    failure = workbook_common::shared_string_too_long();
    return;
  }
  current_.append(data);
}

// --- sheet ------------------------------------------------------------------

void SheetHandler::start(std::string_view local, const XmlAttributes& a) {
  // Before sheetData only dimension is read, as a row hint; once sheetData closes, later elements
  // are ignored.
  if (!in_sheet_data_) {
    if (local == "sheetData") in_sheet_data_ = true;
    else if (local == "dimension") hint_rows(a.get("ref"));
    return;
  }
  // Inside a cell only v, is, and the t runs of is outside rPh are tracked; f and other children
  // are ignored.
  if (in_cell_) {
    if (local == "v") {
      in_value_ = true;
      has_value_ = true;
    } else if (local == "is") {
      in_inline_ = true;
      has_inline_ = true;
    } else if (in_inline_ && local == "rPh") {
      ++inline_phonetic_depth_;
    } else if (in_inline_ && local == "t" && inline_phonetic_depth_ == 0) {
      in_inline_text_ = true;
    }
    return;
  }
  if (local == "row") {
    const char* r = a.get("r");
    std::uint32_t n = 0;
    if (r != nullptr) {
      if (!parse_u32(trimmed(r), n) || n == 0 || n > kMaxRows) {
        failure = "row number " + std::string(r) + " is not valid";
        return;
      }
      // An explicit r sets the row directly, so rows may skip ahead: r="5" makes row_ 4.
      row_ = std::int64_t{n} - 1;
    } else {
      // Without r a row follows the previous one; row_ starts at -1, so the first such row is 0.
      ++row_;
      if (row_ >= static_cast<std::int64_t>(kMaxRows)) {
        failure = "more rows than a sheet can hold";
        return;
      }
    }
    // Each row restarts the column count, so its first cell without r is column 0.
    next_col_ = 0;
  } else if (local == "c") {
    in_cell_ = true;
    const char* ref = a.get("r");
    if (ref != nullptr) {
      if (!parse_reference(trimmed(ref), cell_row_, cell_col_)) {
        failure = "cell reference " + std::string(ref) + " is not valid";
        return;
      }
      // A cell's own reference overrides the row element's, and later rows without r count on from
      // it.
      row_ = cell_row_;
    } else {
      // A cell outside any row element goes to row 0.
      if (row_ < 0) row_ = 0;
      if (next_col_ >= kMaxCols) {
        failure = "more columns than a sheet can hold";
        return;
      }
      cell_row_ = static_cast<std::uint32_t>(row_);
      cell_col_ = next_col_;
    }
    // The next cell without r follows this one: after "C3" it is column 3.
    next_col_ = cell_col_ + 1;
    type_ = cell_type(a.get("t"));
    const char* s = a.get("s");
    // A missing or malformed s selects cell format 0.
    if (s == nullptr || !parse_u32(trimmed(s), style_)) style_ = 0;
    // Per-cell state is reset here, so nothing from the previous cell carries over.
    has_value_ = has_inline_ = false;
    value_.clear();
    inline_.clear();
    inline_phonetic_depth_ = 0;
  }
}

void SheetHandler::end(std::string_view local) {
  if (!in_sheet_data_) return;
  if (in_cell_) {
    if (local == "c") {
      finish_cell();
      // All in-cell flags are cleared together, so an unclosed v or is cannot run into the next
      // cell.
      in_cell_ = in_value_ = in_inline_ = in_inline_text_ = false;
    } else if (local == "v") {
      in_value_ = false;
    } else if (local == "is") {
      in_inline_ = false;
    } else if (local == "rPh" && in_inline_) {
      --inline_phonetic_depth_;
    } else if (local == "t") {
      in_inline_text_ = false;
    }
    return;
  }
  if (local == "sheetData") in_sheet_data_ = false;
}

void SheetHandler::text(std::string_view data) {
  // Text anywhere else, formula text in f included, is dropped.
  if (in_value_) {
    append_bounded(value_, data);
  } else if (in_inline_text_) {
    append_bounded(inline_, data);
  }
}

void SheetHandler::append_bounded(std::string& to, std::string_view data) {
  // On overflow the text is left as it was and failure stops the parse.
  if (to.size() + data.size() > kMaxEscapedTextBytes) {
    failure = workbook_common::cell_text_too_long(cell_row_, cell_col_);
    return;
  }
  to.append(data);
}

// The dimension ("A1:E1000"), as a hint of the row count only.
void SheetHandler::hint_rows(const char* ref) {
  if (ref == nullptr) return;
  const std::string_view r(ref);
  const auto colon = r.find(':');
  std::uint32_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;
  if (colon == std::string_view::npos || !parse_reference(r.substr(0, colon), first_row, first_col) ||
      !parse_reference(r.substr(colon + 1), last_row, last_col) || last_row < first_row) {
    return;
  }
  // Example: "A1:E1000" expects 1,000 rows; a single reference such as "A1", a reversed range or a
  // malformed one gives no hint.
  sink_.expect_rows(std::uint64_t{last_row} - first_row + 1);
}

void SheetHandler::give(const CellView& value) {
  // This length check counts characters after decoding; append_bounded bounded the bytes before
  // it.
  if (value.kind == CellKind::Text && workbook_common::text_too_long(value.text)) {
    failure = workbook_common::cell_text_too_long(cell_row_, cell_col_);
    return;
  }
  if (!sink_.add(cell_row_, cell_col_, value)) {
    // A sink that is full is a failure; any other refusal ends the sheet quietly through halted.
    if (sink_.too_many()) failure = too_many_cells(max_cells_);
    else halted = true;
  }
}

void SheetHandler::finish_cell() {
  switch (type_) {
    case CellType::Inline:
      // For an inline string, is wins over v; a cell with neither yields nothing.
      if (has_inline_) {
        decode_escapes(inline_);
        return give(CellView::of_text(inline_));
      }
      if (has_value_) {
        decode_escapes(value_);
        return give(CellView::of_text(value_));
      }
      return;
    default:
      break;
  }
  // Without a value: a formula without a cached result, or a cell with a style only.
  if (!has_value_) return;
  switch (type_) {
    case CellType::Shared: {
      std::uint32_t index = 0;
      // The index must parse and lie below the table's size: with 10 strings, "10" fails.
      if (!parse_u32(trimmed(value_), index) || index >= ctx_.shared_strings->size()) {
        failure = "shared string index " + value_ + " is out of range";
        return;
      }
      return give(CellView::of_text((*ctx_.shared_strings)[index]));
    }
    case CellType::Formula:
      decode_escapes(value_);
      return give(CellView::of_text(value_));
    case CellType::Boolean: {
      const std::string_view v = trimmed(value_);
      // Only "1" and "true" are true; any other value, "TRUE" included, gives false.
      return give(CellView::of_boolean(v == "1" || v == "true"));
    }
    case CellType::Error:
      return give(CellView::of_kind_text(CellKind::Error, trimmed(value_)));
    case CellType::Date: {
      const std::string_view v = trimmed(value_);
      if (v.empty()) return;
      // A value starting with P or -P, such as "PT1H", is an ISO 8601 duration; anything else is
      // kept as date text.
      const bool duration = v.front() == 'P' || (v.size() > 1 && v[0] == '-' && v[1] == 'P');
      return give(CellView::of_kind_text(duration ? CellKind::DurationText : CellKind::DateText, v));
    }
    default:
      break;
  }
  const std::string_view v = trimmed(value_);
  if (v.empty()) return;
  const workbook_common::NumberKind kind =
      style_ < ctx_.cell_kinds->size() ? (*ctx_.cell_kinds)[style_] : workbook_common::NumberKind::Number;
  std::int64_t whole = 0;
  double number = 0;
  const auto* end = v.data() + v.size();
  const auto as_integer = std::from_chars(v.data(), end, whole);
  // The integer form is used only for plain-number styles: "42" under a date style goes through
  // styled_number as 42.0, and "1e3" is not whole, so it is read as a double.
  if (kind == workbook_common::NumberKind::Number && as_integer.ec == std::errc() && as_integer.ptr == end) {
    return give(CellView::of_integer(whole));
  }
  // "1e999" fails to parse and "inf" parses to infinity, which isfinite refuses; both end up as
  // text.
  if (parse_double(v, number) && std::isfinite(number)) {
    return give(CellView::of(workbook_common::styled_number(number, kind, ctx_.date1904)));
  }
  give(CellView::of_text(v));  // not a number after all: keep what the cell says
}

}  // namespace twk_core::fileparser::xlsx::internal
