#pragma once
// The two sinks behind Workbook::visit_sheet and read_sheet: cells passed on
// to a visitor while they come in order, or gathered into a used range.
#include <cstdint>

#include "core/fileparser/sheet_visitor.h"
#include "core/fileparser/workbook_common/sheet_builder.h"

namespace twk_core::fileparser::internal {

// Passes cells on while each lies after the one before; stops at the first
// that does not (out_of_order()) or past the cell limit.
class InOrderSink final : public CellSink {
 public:
  InOrderSink(SheetVisitor& visitor, std::uint64_t max_cells) : visitor_(visitor), max_cells_(max_cells) {}
  bool add(std::uint32_t row, std::uint32_t col, const CellView& value) override;
  bool too_many() const override { return too_many_; }
  void expect_rows(std::uint64_t rows) override { visitor_.expect_rows(rows); }
  void restart() override;
  bool out_of_order() const { return out_of_order_; }

 private:
  SheetVisitor& visitor_;
  std::uint64_t max_cells_;
  std::uint64_t offered_ = 0;
  std::uint64_t last_position_ = 0;
  bool too_many_ = false;
  bool out_of_order_ = false;
};

// Gathers every cell into a SheetBuilder.
class BuilderSink final : public CellSink {
 public:
  explicit BuilderSink(workbook_common::SheetBuilder& builder) : builder_(builder) {}
  bool add(std::uint32_t row, std::uint32_t col, const CellView& value) override;
  bool too_many() const override { return too_many_; }
  void restart() override;

 private:
  workbook_common::SheetBuilder& builder_;
  bool too_many_ = false;
};

}  // namespace twk_core::fileparser::internal
