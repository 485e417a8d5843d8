#pragma once
// Handlers for the parts a sheet's cells depend on (styles, shared strings) and
// for the sheet itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/fileparser/xlsheet/number_format.h"
#include "core/fileparser/xlsheet/shared_strings.h"
#include "core/fileparser/xlsheet/sheet_builder.h"
#include "core/fileparser/xlsx/xml_stream.h"

namespace twk_core::fileparser::xlsx {

// The number kind of every cell format (cellXfs) in order.
class StylesHandler final : public XmlHandler {
 public:
  void start(std::string_view local, const XmlAttributes& attributes) override;
  void end(std::string_view local) override;
  std::vector<xlsheet::NumberKind> kinds() const;

 private:
  int depth_in_cell_xfs_ = 0;
  bool in_num_fmts_ = false;
  std::unordered_map<std::uint32_t, xlsheet::NumberKind> custom_;
  std::vector<std::uint32_t> xf_formats_;
};

// Shared strings: each item's text runs joined, phonetic runs left out. An item
// longer than 32,767 characters stops the parse.
class SharedStringsHandler final : public XmlHandler {
 public:
  SharedStringsHandler(xlsheet::SharedStrings& out, std::uint64_t max_strings)
      : out_(out), max_strings_(max_strings) {}
  void start(std::string_view local, const XmlAttributes& attributes) override;
  void end(std::string_view local) override;
  void text(std::string_view data) override;

 private:
  xlsheet::SharedStrings& out_;
  std::uint64_t max_strings_;
  bool in_item_ = false;
  int phonetic_depth_ = 0;
  bool in_text_ = false;
  std::string current_;
};

struct SheetContext {
  const xlsheet::SharedStrings* shared_strings;
  const std::vector<xlsheet::NumberKind>* cell_kinds;
  bool date1904;
};

// The cells of a worksheet part, handed to a SheetBuilder as they are met. A
// cell text longer than 32,767 characters stops the parse.
class SheetHandler final : public XmlHandler {
 public:
  SheetHandler(const SheetContext& context, xlsheet::SheetBuilder& builder) : ctx_(context), builder_(builder) {}
  void start(std::string_view local, const XmlAttributes& attributes) override;
  void end(std::string_view local) override;
  void text(std::string_view data) override;

 private:
  void finish_cell();
  void append_bounded(std::string& to, std::string_view data);

  SheetContext ctx_;
  xlsheet::SheetBuilder& builder_;
  bool in_sheet_data_ = false;
  std::int64_t row_ = -1;  // current row, 0-based
  std::uint32_t next_col_ = 0;
  // The open cell.
  bool in_cell_ = false;
  std::uint32_t cell_row_ = 0;
  std::uint32_t cell_col_ = 0;
  std::string type_;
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

}  // namespace twk_core::fileparser::xlsx
