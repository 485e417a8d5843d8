#pragma once
// Handlers for the parts a sheet's cells depend on (styles, shared strings) and
// for the sheet itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/fileparser/sheet_visitor.h"
#include "core/fileparser/workbook_common/number_format.h"
#include "core/fileparser/workbook_common/shared_strings.h"
#include "core/fileparser/xlsx/internal/xml_stream.h"

namespace twk_core::fileparser::xlsx::internal {

// The number kind of every cell format (cellXfs) in order.
class StylesHandler final : public XmlHandler {
 public:
  void start(std::string_view local, const XmlAttributes& attributes) override;
  void end(std::string_view local) override;
  std::vector<workbook_common::NumberKind> kinds() const;

 private:
  int depth_in_cell_xfs_ = 0;
  bool in_num_fmts_ = false;
  std::unordered_map<std::uint32_t, workbook_common::NumberKind> custom_;
  std::vector<std::uint32_t> xf_formats_;
};

// Shared strings: each item's text runs joined, phonetic runs left out. An item
// longer than 32,767 characters stops the parse.
class SharedStringsHandler final : public XmlHandler {
 public:
  // `part_bytes`: the part's stated size, a hint for the room the texts take.
  SharedStringsHandler(workbook_common::SharedStrings& out, std::uint64_t max_strings, std::uint64_t part_bytes = 0)
      : out_(out), max_strings_(max_strings), part_bytes_(part_bytes) {}
  void start(std::string_view local, const XmlAttributes& attributes) override;
  void end(std::string_view local) override;
  void text(std::string_view data) override;

 private:
  workbook_common::SharedStrings& out_;
  std::uint64_t max_strings_;
  std::uint64_t part_bytes_;
  bool in_item_ = false;
  int phonetic_depth_ = 0;
  bool in_text_ = false;
  std::string current_;
};

struct SheetContext {
  const workbook_common::SharedStrings* shared_strings;
  const std::vector<workbook_common::NumberKind>* cell_kinds;
  bool date1904;
};

// The cells of a worksheet part, handed to a sink as they are met. A cell text
// longer than 32,767 characters stops the parse.
class SheetHandler final : public XmlHandler {
 public:
  SheetHandler(const SheetContext& context, CellSink& sink, std::uint64_t max_cells)
      : ctx_(context), sink_(sink), max_cells_(max_cells) {}
  void start(std::string_view local, const XmlAttributes& attributes) override;
  void end(std::string_view local) override;
  void text(std::string_view data) override;

 private:
  // The t attribute of a cell: n (number, the default), s, str, inlineStr, b, e, d, or another.
  enum class CellType : std::uint8_t { Number, Shared, Formula, Inline, Boolean, Error, Date, Other };

  static CellType cell_type(const char* t);
  void hint_rows(const char* ref);
  void finish_cell();
  void give(const CellView& value);
  void append_bounded(std::string& to, std::string_view data);

  SheetContext ctx_;
  CellSink& sink_;
  std::uint64_t max_cells_;
  bool in_sheet_data_ = false;
  std::int64_t row_ = -1;  // current row, 0-based
  std::uint32_t next_col_ = 0;
  // The open cell.
  bool in_cell_ = false;
  std::uint32_t cell_row_ = 0;
  std::uint32_t cell_col_ = 0;
  CellType type_ = CellType::Number;
  std::uint32_t style_ = 0;
  bool in_value_ = false;
  bool has_value_ = false;
  std::string value_;
  bool in_inline_ = false;
  bool has_inline_ = false;
  int inline_phonetic_depth_ = 0;
  bool in_inline_text_ = false;
  std::string inline_;
};

}  // namespace twk_core::fileparser::xlsx::internal
