/*
 * Opens an XLS workbook in two stages. open_xls takes the Workbook stream out of the compound
 * file, and open_stream reads the globals once, from offset 0 up to the first EOF: sheet names and
 * offsets, the 1904 date flag, number formats, each XF's format and the shared strings, after
 * which each XF's number kind is settled. XlsWorkbook keeps the stream and globals, and
 * stream_sheet jumps to one sheet's BOF offset, where a fresh SheetReader turns its cell records
 * into CellSink calls. SheetReader skips embedded BOF ... EOF substreams and pairs a formula's
 * string result with the STRING record after it.
 */
#include "core/fileparser/xls/xls_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/fileparser/workbook_common/number_format.h"
#include "core/fileparser/workbook_common/shared_strings.h"
#include "core/fileparser/workbook_common/text_limit.h"
#include "core/fileparser/xls/internal/biff_records.h"
#include "core/fileparser/xls/internal/ole_container.h"

namespace twk_core::fileparser::xls {
namespace {

using internal::BiffCursor;
using internal::BiffReader;
using internal::BiffRecord;
using internal::BiffStream;

namespace rec {
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kDateMode = 0x0022;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kRString = 0x00D6;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kSharedFormula = 0x04BC;
constexpr std::uint16_t kArray = 0x0221;
constexpr std::uint16_t kTable = 0x0236;
constexpr std::uint16_t kDimensions = 0x0200;
}  // namespace rec

// The version field that a BOF record must carry for the workbook to be read.
constexpr std::uint16_t kBiff8 = 0x0600;
// A BIFF8 sheet has 256 columns; a cell beyond them is damage.
constexpr std::uint32_t kLastColumn = 255;
// The substream kind, the second field of a sheet's BOF, that marks a chart sheet.
constexpr std::uint16_t kChartSubstream = 0x0020;

AppError failure(std::string text) { return AppError(std::move(text), ErrorKind::BadInput); }

// Formats a record type for error texts; 0x0203 becomes "0x0203". Eight bytes hold "0x", four
// digits and the terminator.
std::string hex16(std::uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

// Maps the error byte of a BOOLERR record or a formula result to its text; any code not listed
// becomes "#ERROR!".
const char* error_text(std::uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return "#ERROR!";
  }
}

// Decodes a 32-bit RK number. Bit 1 set: the upper 30 bits are a signed integer, and the
// arithmetic shift keeps the sign. Bit 1 clear: the upper 30 bits are the top of a double whose
// other bits are zero. Bit 0 set divides by 100. For example, rk 0x193 (403) has both bits set, so
// 403 >> 2 = 100, then 100 / 100 = 1.0.
double rk_value(std::uint32_t rk) {
  double value = 0;
  if ((rk & 0x02) != 0) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    // The two flag bits are masked off first, so they do not become the lowest mantissa bits of
    // the high word.
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (rk & 0x01) != 0 ? value / 100 : value;
}

// A sheet as its BOUNDSHEET record lists it; offset is where its BOF record lies in the stream.
struct SheetInfo {
  std::string name;
  std::uint32_t offset;
};

// What the workbook globals say: sheets, date system, formats, strings.
struct Globals {
  // Worksheets and chart sheets in BOUNDSHEET order; VBA modules are left out.
  std::vector<SheetInfo> sheets;
  bool date1904 = false;
  // Kinds of the FORMAT records' codes, keyed by format id; a later record with the same id
  // replaces an earlier one.
  std::unordered_map<std::uint16_t, workbook_common::NumberKind> custom_formats;
  // The format id of each XF, in XF order, so a cell's XF index is its position here.
  std::vector<std::uint16_t> xf_formats;
  // The kind of number each XF's format shows, once the globals are read.
  std::vector<workbook_common::NumberKind> xf_kinds;
  workbook_common::SharedStrings strings;
};

// The kind of number each XF's format shows: looked up once per workbook, not per cell.
void settle_xf_kinds(Globals& g) {
  // Cleared first, so that the vector stays in step with xf_formats.
  g.xf_kinds.clear();
  g.xf_kinds.reserve(g.xf_formats.size());
  // A custom format takes precedence over the built-in format with the same id.
  for (const std::uint16_t format : g.xf_formats) {
    const auto custom = g.custom_formats.find(format);
    g.xf_kinds.push_back(custom != g.custom_formats.end() ? custom->second
                                                          : workbook_common::builtin_format_kind(format));
  }
}

AppError unreadable() { return failure("the workbook stream is damaged"); }

// Reads the globals from the stream's start. It fails on a missing BOF, a version other than
// BIFF8, FILEPASS, or a damaged BOUNDSHEET or SST record. It returns success only on reaching EOF,
// after the XF kinds are settled. A damaged DATEMODE, FORMAT or XF record is skipped and does not
// fail the read.
Result<void> read_globals(BiffStream& stream, const WorkbookLimits& limits, Globals& g) {
  BiffReader reader(stream, 0);
  auto first = reader.next();
  if (reader.unreadable()) return unreadable();
  if (!first || first->type != rec::kBof) return failure("the workbook stream does not start with a BOF record");
  {
    BiffCursor c(*first);
    std::uint16_t version = 0;
    // The version is the first field of the BOF body.
    if (!c.u16(version) || version != kBiff8) return failure("only Excel 97-2003 (BIFF8) workbooks are supported");
  }
  while (auto record = reader.next()) {
    BiffCursor c(*record);
    switch (record->type) {
      case rec::kEof:
        settle_xf_kinds(g);
        return {};
      case rec::kFilePass:
        return failure("the workbook is password-protected");
      case rec::kDateMode: {
        std::uint16_t mode = 0;
        // Only the value 1 selects the 1904 system; any other value sets it back to 1900.
        if (c.u16(mode)) g.date1904 = mode == 1;
        break;
      }
      case rec::kBoundSheet: {
        std::uint32_t offset = 0;
        std::uint8_t visibility = 0;
        std::uint8_t kind = 0;
        std::string name;
        // The name is read last: a 32-bit offset, visibility and kind bytes, then a string with an
        // 8-bit length.
        if (!c.u32(offset) || !c.u8(visibility) || !c.u8(kind) || !c.string8(name)) {
          return failure("a sheet entry is damaged");
        }
        if (kind != 0x06) g.sheets.push_back({std::move(name), offset});  // VBA modules are no sheets
        break;
      }
      case rec::kFormat: {
        std::uint16_t id = 0;
        std::string code;
        if (c.u16(id) && c.string16(code)) g.custom_formats[id] = workbook_common::format_code_kind(code);
        break;
      }
      case rec::kXf: {
        std::uint16_t font = 0;
        std::uint16_t format = 0;
        // The font index is read only to reach the format field behind it.
        if (c.u16(font) && c.u16(format)) g.xf_formats.push_back(format);
        break;
      }
      case rec::kSst: {
        std::uint32_t total = 0;
        std::uint32_t unique = 0;
        if (!c.u32(total) || !c.u32(unique)) return failure("the shared string table is damaged");
        // A second SST record replaces the strings of the first.
        g.strings.clear();
        // Room as the records tell it: at most one string per three bytes, and
        // about as many bytes of text as the records hold.
        const std::size_t held = record->body.size() + record->continues.size();
        // For example, a stated 1,000,000 unique strings in a record chain of 300 bytes reserves
        // room for at most 100 strings, so a false count cannot force a large allocation.
        g.strings.reserve(std::min<std::size_t>({unique, held / 3, limits.max_cells}), held);
        // The stated count may exceed what the table holds; the table's end ends it.
        // One buffer serves every string on its way into the table.
        std::string text;
        for (std::uint32_t i = 0; i < unique && !c.at_end(); ++i) {
          text.clear();
          if (!c.rich_string(text)) return failure("the shared string table is damaged");
          if (workbook_common::text_too_long(text)) return failure(workbook_common::shared_string_too_long());
          // More strings than a sheet may hold cells cannot all be used.
          if (g.strings.size() >= limits.max_cells) {
            return failure("more than " + std::to_string(limits.max_cells) + " shared strings");
          }
          // push_back fails once the table grows too large to hold.
          if (!g.strings.push_back(text)) return failure(std::string(workbook_common::kSharedStringsTooLarge));
        }
        break;
      }
      default:
        break;
    }
  }
  // The loop ran out of records before any EOF, so the globals are incomplete.
  if (reader.unreadable()) return unreadable();
  return failure(reader.truncated() ? "the workbook stream is truncated" : "the workbook globals have no end");
}

// Reads one sheet substream. cell handles each top-level record, add passes values to the sink,
// and halted_ records that the sink wants no more cells without that being an error.
class SheetReader {
 public:
  SheetReader(const Globals& globals, CellSink& sink, std::uint64_t max_cells)
      : g_(globals), sink_(sink), max_cells_(max_cells) {}

  Result<void> read(BiffStream& stream, std::uint32_t offset) {
    // The offset comes from a BOUNDSHEET record, so it is checked before the reader starts there.
    if (offset >= stream.size()) return failure("the sheet lies outside the workbook stream");
    BiffReader reader(stream, offset);
    auto first = reader.next();
    if (reader.unreadable()) return unreadable();
    if (!first || first->type != rec::kBof) return failure("the sheet does not start with a BOF record");
    {
      // A chart sheet holds no cells: the number and label records in it are
      // the chart's cached series values.
      BiffCursor c(*first);
      std::uint16_t version = 0;
      std::uint16_t kind = 0;
      // If the BOF is too short to hold a kind, the sheet is read as a worksheet.
      if (c.u16(version) && c.u16(kind) && kind == kChartSubstream) return {};
    }
    int depth = 1;  // embedded charts bring their own BOF ... EOF
    while (auto record = reader.next()) {
      if (record->type == rec::kBof) {
        ++depth;
        continue;
      }
      if (record->type == rec::kEof) {
        if (--depth == 0) return {};
        continue;
      }
      // Records inside an embedded chart belong to that chart, not to the sheet's cells.
      if (depth != 1) continue;
      auto done = cell(*record);
      if (!done) return done;
      // The sink asked to stop, so the rest of the sheet is not read, and the read still counts as
      // a success.
      if (halted_) return {};
    }
    if (reader.unreadable()) return unreadable();
    return failure(reader.truncated() ? "the workbook stream is truncated" : "the sheet has no end");
  }

 private:
  // Checks run in this order: column, then text length, then halt. A refusal from the sink is an
  // error only when the sink reports too many cells; otherwise reading halts quietly.
  Result<void> add(const BiffRecord& record, std::uint16_t row, std::uint32_t col, const CellView& value) {
    if (col > kLastColumn) return damaged(record);
    if (value.kind == CellKind::Text && workbook_common::text_too_long(value.text)) {
      return failure(workbook_common::cell_text_too_long(row, col));
    }
    if (halted_) return {};
    if (!sink_.add(row, col, value)) {
      if (sink_.too_many()) return failure(too_many_cells(max_cells_));
      halted_ = true;
    }
    return {};
  }

  workbook_common::NumberKind kind_of(std::uint16_t xf) const {
    // An XF index beyond the table, as a damaged file may give, shows the value as a plain number.
    return xf < g_.xf_kinds.size() ? g_.xf_kinds[xf] : workbook_common::NumberKind::Number;
  }

  Result<void> add_number(const BiffRecord& record, std::uint16_t row, std::uint32_t col, std::uint16_t xf,
                          double value) {
    return add(record, row, col, CellView::of(workbook_common::styled_number(value, kind_of(xf), g_.date1904)));
  }

  static AppError damaged(const BiffRecord& record) {
    // For example: "record 0x0203 at offset 1234 is damaged".
    return failure("record " + hex16(record.type) + " at offset " + std::to_string(record.offset) + " is damaged");
  }

  // Turns one record into a cell value. Record types that hold no cell value are ignored.
  Result<void> cell(const BiffRecord& record) {
    BiffCursor c(record);
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    std::uint16_t xf = 0;
    // Read before the reset below, so that a STRING record can still tell whether a formula asked
    // for it.
    const bool string_follows = pending_string_;
    // SHRFMLA, ARRAY and TABLE records may lie between a FORMULA and its STRING record, so they
    // keep the pending string alive; any other record drops it.
    if (record.type != rec::kString && record.type != rec::kSharedFormula && record.type != rec::kArray &&
        record.type != rec::kTable) {
      pending_string_ = false;
    }
    switch (record.type) {
      case rec::kDimensions: {
        // First row and last row + 1, as a hint of the row count only.
        std::uint32_t first = 0;
        std::uint32_t end = 0;
        // For example, first 0 and end 10 expect 10 rows. An empty or reversed range gives no
        // hint.
        if (c.u32(first) && c.u32(end) && end > first) sink_.expect_rows(end - first);
        return {};
      }
      case rec::kNumber: {
        double value = 0;
        if (!c.u16(row) || !c.u16(col) || !c.u16(xf) || !c.f64(value)) return damaged(record);
        return add_number(record, row, col, xf, value);
      }
      case rec::kRk: {
        std::uint32_t rk = 0;
        if (!c.u16(row) || !c.u16(col) || !c.u16(xf) || !c.u32(rk)) return damaged(record);
        return add_number(record, row, col, xf, rk_value(rk));
      }
      case rec::kMulRk: {
        if (!c.u16(row) || !c.u16(col)) return damaged(record);
        // (xf, rk) pairs of 6 bytes each, then the last column (2 bytes).
        const std::size_t size = record.body.size();
        // Fewer than 6 bytes cannot hold the row, the first column and the last column.
        if (size < 6) return damaged(record);
        // The body has 6 fixed bytes (row, first column, last column) plus 6 per pair. A body of
        // 18 bytes gives (18 - 6) / 6 = 2 cells. The trailing last-column field is not read.
        const std::size_t pairs = (size - 6) / 6;
        for (std::size_t i = 0; i < pairs; ++i) {
          std::uint32_t rk = 0;
          if (!c.u16(xf) || !c.u32(rk)) return damaged(record);
          // Columns count up from the first column; a run past column 255 is caught by add's
          // column check.
          auto done = add_number(record, row, static_cast<std::uint32_t>(col + i), xf, rk_value(rk));
          if (!done || halted_) return done;
        }
        return {};
      }
      case rec::kLabelSst: {
        std::uint32_t index = 0;
        if (!c.u16(row) || !c.u16(col) || !c.u16(xf) || !c.u32(index)) return damaged(record);
        // Checked here because SharedStrings' operator[] does not check its index.
        if (index >= g_.strings.size()) {
          return failure("shared string index " + std::to_string(index) + " is out of range");
        }
        return add(record, row, col, CellView::of_text(g_.strings[index]));
      }
      case rec::kLabel:
      // RSTRING is read like LABEL. Its formatting runs after the text are left unread.
      case rec::kRString: {
        text_.clear();
        if (!c.u16(row) || !c.u16(col) || !c.u16(xf) || !c.string16(text_)) return damaged(record);
        return add(record, row, col, CellView::of_text(text_));
      }
      case rec::kBoolErr: {
        std::uint8_t value = 0;
        std::uint8_t is_error = 0;
        if (!c.u16(row) || !c.u16(col) || !c.u16(xf) || !c.u8(value) || !c.u8(is_error)) return damaged(record);
        if (is_error != 0) return add(record, row, col, CellView::of_kind_text(CellKind::Error, error_text(value)));
        return add(record, row, col, CellView::of_boolean(value != 0));
      }
      case rec::kFormula:
        return formula(record, c);
      case rec::kString: {
        // A STRING record with no formula waiting for it is ignored.
        if (!string_follows) return {};
        pending_string_ = false;
        text_.clear();
        if (!c.string16(text_)) return damaged(record);
        // The cell goes at the position of the formula whose string result this is.
        return add(record, pending_row_, pending_col_, CellView::of_text(text_));
      }
      default:
        return {};
    }
  }

  // The cached result of a formula: a number, or (marked by 0xFFFF in the top
  // bytes) a string in the STRING record that follows, a boolean, an error or
  // an empty string.
  Result<void> formula(const BiffRecord& record, BiffCursor& c) {
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    std::uint16_t xf = 0;
    std::uint8_t result[8];
    // The column is checked before the 8 result bytes are read, so a damaged cell fails early.
    if (!c.u16(row) || !c.u16(col) || !c.u16(xf) || col > kLastColumn) return damaged(record);
    for (std::uint8_t& b : result) {
      if (!c.u8(b)) return damaged(record);
    }
    // Unless bytes 6 and 7 are both 0xFF, the 8 bytes are the double itself.
    if (result[6] != 0xFF || result[7] != 0xFF) {
      double value = 0;
      std::memcpy(&value, result, sizeof value);
      return add_number(record, row, col, xf, value);
    }
    // Byte 0 gives the kind of non-numeric result, and byte 2 the boolean or error value.
    switch (result[0]) {
      case 0:
        // No cell is added yet. The text comes in the next STRING record, and if another cell
        // record comes first, the pending string is dropped.
        pending_string_ = true;
        pending_row_ = row;
        pending_col_ = col;
        return {};
      case 1: return add(record, row, col, CellView::of_boolean(result[2] != 0));
      case 2: return add(record, row, col, CellView::of_kind_text(CellKind::Error, error_text(result[2])));
      case 3: return add(record, row, col, CellView::of_text(""));
      // Result kinds not listed add no cell.
      default: return {};
    }
  }

  const Globals& g_;
  CellSink& sink_;
  std::uint64_t max_cells_;
  // Set once the sink refuses a cell without being over its limit; add and the read loop then stop
  // adding.
  bool halted_ = false;
  std::string text_;  // the text of a LABEL or STRING record, reused
  // Whether the last cell record was a formula whose string result is still to come, and at which
  // row and column.
  bool pending_string_ = false;
  std::uint16_t pending_row_ = 0;
  std::uint16_t pending_col_ = 0;
};

// Keeps the stream and the globals for as long as the workbook lives. Each stream_sheet call uses
// a fresh SheetReader, so halt and pending-string state never carry from one sheet to the next.
class XlsWorkbook final : public Workbook {
 public:
  XlsWorkbook(std::unique_ptr<BiffStream> stream, Globals globals, const WorkbookLimits& limits)
      : stream_(std::move(stream)), globals_(std::move(globals)), limits_(limits) {
    // Names are kept in BOUNDSHEET order, so index i in sheet_names() is sheets[i] in
    // stream_sheet.
    for (const SheetInfo& sheet : globals_.sheets) names_.push_back(sheet.name);
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }
  const WorkbookLimits& limits() const override { return limits_; }

  Result<void> stream_sheet(std::size_t index, CellSink& sink) override {
    SheetReader reader(globals_, sink, limits_.max_cells);
    // at() throws std::out_of_range for an index past the sheet list.
    return reader.read(*stream_, globals_.sheets.at(index).offset);
  }

 private:
  std::unique_ptr<BiffStream> stream_;
  Globals globals_;
  WorkbookLimits limits_;
  std::vector<std::string> names_;
};

}  // namespace

Result<std::unique_ptr<Workbook>> open_stream(std::unique_ptr<BiffStream> stream, const WorkbookLimits& limits) {
  Globals globals;
  // The globals are read once, at open time. Any failure returns before a workbook is built.
  auto read = read_globals(*stream, limits, globals);
  if (!read) return std::move(read).error();
  return std::unique_ptr<Workbook>(std::make_unique<XlsWorkbook>(std::move(stream), std::move(globals), limits));
}

Result<std::unique_ptr<Workbook>> open_xls(ByteBlock data, const WorkbookLimits& limits) {
  // max_part_bytes bounds the size of the Workbook stream.
  auto stream = internal::workbook_stream(std::move(data), limits.max_part_bytes);
  if (!stream) return std::move(stream).error();
  return open_stream(std::move(*stream), limits);
}

}  // namespace twk_core::fileparser::xls
