// The workbook copy: the first sheet's kept rows as values in a new XLSX
// workbook. libxlsxwriter writes to a file only, so the workbook goes to a
// private temporary folder, is read back and the folder is removed on every path.
#include <xlsxwriter.h>

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <span>
#include <type_traits>

#include "core/export/cleaned.h"
#include "core/export/writer_text.h"
#include "core/fileparser/rows.h"
#include "core/fileparser/source.h"

namespace twk_core::export_ {
namespace {

using fileparser::CellValue;
using fileparser::SheetCell;
using fileparser::UsedRange;

// Columns beyond what the writer's column index can hold.
constexpr std::uint64_t kColumnLimit = 65536;
// Serial days between the 1904 and the 1900 date systems.
constexpr double k1904Offset = 1462.0;

// A folder only this process can enter; removed with its content.
class PrivateTempFolder {
 public:
  PrivateTempFolder() {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    std::string tmpl = ((ec ? std::filesystem::path("/tmp") : base) / "twk-xlsx-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    else error_ = errno;
  }
  ~PrivateTempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  int error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int error_ = 0;
};

// Closes (and frees) the workbook on every path; close() reports the save.
class WorkbookHandle {
 public:
  explicit WorkbookHandle(lxw_workbook* wb) : wb_(wb) {}
  ~WorkbookHandle() {
    if (wb_ != nullptr) workbook_close(wb_);
  }
  WorkbookHandle(const WorkbookHandle&) = delete;
  WorkbookHandle& operator=(const WorkbookHandle&) = delete;

  lxw_workbook* get() const { return wb_; }
  lxw_error close() { return workbook_close(std::exchange(wb_, nullptr)); }

 private:
  lxw_workbook* wb_;
};

struct Formats {
  lxw_format* date;
  lxw_format* date_time;
  lxw_format* duration;
};

lxw_format* number_format(lxw_workbook* wb, const char* text) {
  lxw_format* f = workbook_add_format(wb);
  format_set_num_format(f, text);
  return f;
}

lxw_error write_cell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const CellValue& value,
                     const Formats& formats) {
  return std::visit(
      [&](const auto& c) -> lxw_error {
        using T = std::decay_t<decltype(c)>;
        using namespace fileparser;
        if constexpr (std::is_same_v<T, IntegerCell>) {
          return worksheet_write_number(ws, row, col, static_cast<double>(c.value), nullptr);
        } else if constexpr (std::is_same_v<T, FloatCell>) {
          return worksheet_write_number(ws, row, col, c.value, nullptr);
        } else if constexpr (std::is_same_v<T, TextCell> || std::is_same_v<T, DateTextCell> ||
                             std::is_same_v<T, DurationTextCell>) {
          // Always a string cell: a text that looks like a formula stays text.
          return worksheet_write_string(ws, row, col, text_for_writer(c.value).c_str(), nullptr);
        } else if constexpr (std::is_same_v<T, BooleanCell>) {
          return worksheet_write_boolean(ws, row, col, c.value ? 1 : 0, nullptr);
        } else if constexpr (std::is_same_v<T, SerialCell>) {
          if (c.kind == SerialKind::Duration) {
            return worksheet_write_number(ws, row, col, c.value, formats.duration);
          }
          // The copy uses the 1900 date system: a 1904 date moves by 1462 days
          // so that it keeps its calendar value.
          const double serial = c.date1904 ? c.value + k1904Offset : c.value;
          lxw_format* f = std::floor(c.value) == c.value ? formats.date : formats.date_time;
          return worksheet_write_number(ws, row, col, serial, f);
        } else {
          return LXW_NO_ERROR;  // errors and empty cells are left empty
        }
      },
      value);
}

// The stored cells sorted by row and column, as the walk needs them.
std::vector<const SheetCell*> cells_in_order(const UsedRange& range) {
  std::vector<const SheetCell*> out;
  out.reserve(range.cells.size());
  for (const SheetCell& c : range.cells) {
    if (c.row >= range.first_row && c.row <= range.last_row && c.col >= range.first_col &&
        c.col <= range.last_col) {
      out.push_back(&c);
    }
  }
  const auto before = [](const SheetCell* a, const SheetCell* b) {
    return a->row != b->row ? a->row < b->row : a->col < b->col;
  };
  if (!std::is_sorted(out.begin(), out.end(), before)) std::stable_sort(out.begin(), out.end(), before);
  return out;
}

class SheetWriter {
 public:
  SheetWriter(const UsedRange& range, RowFilter& filter, lxw_worksheet* ws, Formats formats)
      : range_(range), filter_(filter), ws_(ws), formats_(formats),
        out_row_(range.empty ? 0 : range.first_row) {}

  // Rows [from, to) of the range (0-based within it) that hold no stored cell.
  Result<void> empty_rows(std::uint64_t from, std::uint64_t to) {
    const bool has_cell = filter_.column < range_.width();
    for (std::uint64_t r = from; r < to; ++r) {
      // A blank cell always keeps its row; only the header row is counted apart.
      if (r >= filter_.header_rows) {
        filter_.kept += to - r;
        if (auto e = kept_rows_without_cells(to - r); !e.ok()) return e;
        return {};
      }
      Result<bool> keep = keep_row(filter_, static_cast<std::size_t>(r),
                                   has_cell ? std::optional<std::string_view>("") : std::nullopt);
      if (!keep) return std::move(keep).error();
      if (auto e = kept_rows_without_cells(1); !e.ok()) return e;
    }
    return {};
  }

  // Range row `r` with its stored cells.
  Result<void> row(std::uint64_t r, std::span<const SheetCell* const> cells) {
    std::optional<std::string> text;
    if (filter_.column < range_.width()) {
      const std::uint64_t want = std::uint64_t{range_.first_col} + filter_.column;
      text.emplace();
      for (const SheetCell* c : cells) {
        if (c->col == want) *text = fileparser::cell_text(c->value);
      }
    }
    Result<bool> keep = keep_row(filter_, static_cast<std::size_t>(r),
                                 text ? std::optional<std::string_view>(*text) : std::nullopt);
    if (!keep) return std::move(keep).error();
    if (!*keep) return {};
    if (auto e = check_width(); !e.ok()) return e;
    for (const SheetCell* c : cells) {
      const lxw_error err = write_cell(ws_, out_row_, static_cast<lxw_col_t>(c->col), c->value, formats_);
      if (err != LXW_NO_ERROR) return excel_write_error(lxw_strerror(err));
    }
    ++out_row_;
    return {};
  }

 private:
  Result<void> check_width() const {
    if (std::uint64_t{range_.last_col} >= kColumnLimit) {
      return AppError("Excel sheet has too many columns", ErrorKind::BadInput);
    }
    return {};
  }

  Result<void> kept_rows_without_cells(std::uint64_t count) {
    if (auto e = check_width(); !e.ok()) return e;
    out_row_ += static_cast<lxw_row_t>(count);
    return {};
  }

  const UsedRange& range_;
  RowFilter& filter_;
  lxw_worksheet* ws_;
  Formats formats_;
  lxw_row_t out_row_;
};

Result<std::string> read_back(const std::string& file) {
  Result<std::string> bytes = fileparser::read_whole_file(file);
  if (!bytes) return excel_write_error("the workbook could not be read back: " + bytes.error().message);
  return bytes;
}

}  // namespace

Result<CleanedFile> cleaned_workbook_copy(const fileparser::FirstSheet& sheet, RowFilter filter) {
  PrivateTempFolder tmp;
  if (!tmp.ok()) {
    return excel_write_error("cannot create a temporary folder: " +
                             std::error_code(tmp.error(), std::system_category()).message());
  }
  const std::string file = tmp.path() + "/copy.xlsx";
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;  // rows go out in order: memory stays bounded
  options.tmpdir = const_cast<char*>(tmp.path().c_str());
  WorkbookHandle wb(workbook_new_opt(file.c_str(), &options));
  if (wb.get() == nullptr) return excel_write_error("the workbook could not be created");

  lxw_worksheet* ws = nullptr;
  if (workbook_validate_sheet_name(wb.get(), sheet.name.c_str()) == LXW_NO_ERROR) {
    ws = workbook_add_worksheet(wb.get(), sheet.name.c_str());
  }
  if (ws == nullptr) ws = workbook_add_worksheet(wb.get(), nullptr);
  if (ws == nullptr) return excel_write_error("the worksheet could not be created");
  const Formats formats{number_format(wb.get(), kDateFormat),
                        number_format(wb.get(), kDateTimeFormat),
                        number_format(wb.get(), kDurationFormat)};

  const UsedRange& range = sheet.range;
  SheetWriter writer(range, filter, ws, formats);
  const std::vector<const SheetCell*> cells = cells_in_order(range);
  std::uint64_t next = 0;  // next range row to handle, from 0
  for (std::size_t i = 0; i < cells.size();) {
    std::size_t j = i;
    while (j < cells.size() && cells[j]->row == cells[i]->row) ++j;
    const std::uint64_t r = cells[i]->row - range.first_row;
    if (auto e = writer.empty_rows(next, r); !e.ok()) return std::move(e).error();
    if (auto e = writer.row(r, std::span(cells).subspan(i, j - i)); !e.ok()) return std::move(e).error();
    next = r + 1;
    i = j;
  }
  if (auto e = writer.empty_rows(next, range.height()); !e.ok()) return std::move(e).error();

  const lxw_error saved = wb.close();
  if (saved != LXW_NO_ERROR) return excel_write_error(lxw_strerror(saved));
  Result<std::string> bytes = read_back(file);
  if (!bytes) return std::move(bytes).error();
  return cleaned_file_result(std::move(*bytes), std::move(filter));
}

}  // namespace twk_core::export_
