// The workbook copy: the first sheet's kept rows as values in a new XLSX
// workbook. The workbook is written to a private temporary folder while the
// sheet is read, is read back once the reading has let go of its memory, and
// the folder is removed on every path.
//
// The source's cells stream into the writer row by row as they are read (the
// writer keeps only the buffers it deflates), so a sheet of a million rows is
// never held whole on either side.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "core/export/cleaned.h"
#include "core/export/xlsx_writer.h"
#include "core/fileparser/cell_view.h"
#include "core/fileparser/sheet_rows.h"
#include "core/fileparser/workbook.h"
#include "core/util/handoff.h"

namespace twk_core::export_ {
namespace {

using fileparser::CellKind;
using fileparser::CellView;
using fileparser::SheetCell;
using fileparser::UsedRange;

// Columns beyond what a column index of the copy can hold.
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

// A stored cell of one row, at its column.
struct PlacedCell {
  std::uint32_t col;
  CellView value;
};

// The rows on their way to the writing thread: what the reading thread hands
// over of each (its cells' texts copied into one buffer), in order.
struct RowBatch {
  enum class Kind : std::uint8_t { StartAt, Row, EmptyRows };
  struct Entry {
    Kind kind;
    bool has_address = false;
    bool column_inside = false;
    std::uint64_t r = 0;   // the row, or the first of the empty rows
    std::uint64_t to = 0;  // the end of the empty rows
    std::size_t address_begin = 0;
    std::size_t address_size = 0;
    std::size_t cells_begin = 0;
    std::size_t cells_end = 0;
  };
  // A cell whose text is at [text_begin, text_begin + text.size()) of `bytes`.
  struct Cell {
    PlacedCell placed;
    std::size_t text_begin = 0;
  };
  std::vector<Entry> entries;
  std::vector<Cell> cells;
  std::string bytes;

  static constexpr std::size_t kEntries = 4096;
  static constexpr std::size_t kBytes = std::size_t{1} << 20;
  bool full() const { return entries.size() >= kEntries || bytes.size() >= kBytes; }
  void clear() {
    entries.clear();
    cells.clear();
    bytes.clear();
  }
  std::string_view text(std::size_t begin, std::size_t size) const { return std::string_view(bytes).substr(begin, size); }
};

// One workbook being written: the worksheet under the source sheet's name and
// the kept rows written from the range's first row down. The keep-or-drop test
// and the writing of each row run on a thread of their own, so that reading
// the sheet, writing the rows and deflating them overlap: the rows are handed
// over in batches, and the first failure of the writing side is reported by
// finish() (and stops the reading side early through failed()).
class CopyWriter {
 public:
  // `last_col`: the range's last column where it is known before the rows come.
  CopyWriter(RowFilter& filter, std::optional<std::uint64_t> last_col)
      : filter_(filter), last_col_(last_col), handoff_(kBatches) {}
  ~CopyWriter() { stop(); }
  CopyWriter(const CopyWriter&) = delete;
  CopyWriter& operator=(const CopyWriter&) = delete;

  Result<void> open(const std::string& folder, const std::string& file, const std::string& sheet_name) {
    Result<std::unique_ptr<XlsxWriter>> opened = XlsxWriter::open(sheet_name, folder + "/" + file);
    if (!opened) return std::move(opened).error();
    writer_ = std::move(*opened);
    try {
      filling_ = handoff_.take_free();
      worker_ = std::thread([this] { work(); });
    } catch (const std::system_error& e) {
      return excel_write_error(std::string("the writing thread could not be started: ") + e.what());
    }
    return {};
  }

  // The output row of the range's first row.
  void start_at(std::uint32_t first_row) { add({RowBatch::Kind::StartAt, false, false, first_row}); }

  // Range rows [from, to) (from 0) that hold no stored cell.
  Result<void> empty_rows(std::uint64_t from, std::uint64_t to, bool column_inside) {
    add({RowBatch::Kind::EmptyRows, false, column_inside, from, to});
    return {};
  }

  // Range row `r` (from 0) with its stored cells; `address` is the text of its
  // address cell (none when the column lies beyond the range).
  Result<void> row(std::uint64_t r, std::optional<std::string_view> address, std::span<const PlacedCell> cells) {
    if (filling_ == nullptr) return {};
    RowBatch& b = *filling_;
    RowBatch::Entry e{RowBatch::Kind::Row, address.has_value(), false, r};
    if (address) {
      e.address_begin = b.bytes.size();
      e.address_size = address->size();
      b.bytes.append(*address);
    }
    e.cells_begin = b.cells.size();
    for (const PlacedCell& c : cells) {
      b.cells.push_back({c, b.bytes.size()});
      b.bytes.append(c.value.text);
    }
    e.cells_end = b.cells.size();
    add(e);
    return {};
  }

  // Whether the writing side has failed: reading on is of no use.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

  // Ends the workbook: its bytes, read back; or the first failure of the writing side.
  Result<std::string> finish() {
    if (!worker_.joinable()) return excel_write_error("the writing thread is not running");
    if (filling_ != nullptr) handoff_.queue(std::exchange(filling_, nullptr));
    handoff_.close();
    worker_.join();
    if (error_) return std::move(*error_);
    return writer_->finish();
  }

 private:
  static constexpr std::size_t kBatches = 4;

  void add(const RowBatch::Entry& e) {
    if (filling_ == nullptr) return;
    filling_->entries.push_back(e);
    if (!filling_->full()) return;
    handoff_.queue(filling_);
    filling_ = handoff_.take_free();  // null once the writing side has stopped
  }

  void stop() {
    handoff_.stop();
    if (worker_.joinable()) worker_.join();
  }

  // The writing thread: every batch in order, until the first failure.
  void work() {
    try {
      while (RowBatch* b = handoff_.take_queued()) {
        Result<void> done = write(*b);
        b->clear();
        handoff_.give_back(b);
        if (!done.ok()) return fail(std::move(done).error());
      }
    } catch (const std::exception& x) {
      fail(excel_write_error(std::string("the writing thread failed: ") + x.what()));
    } catch (...) {
      fail(excel_write_error("the writing thread failed"));
    }
  }

  void fail(AppError e) {
    error_ = std::move(e);
    failed_.store(true, std::memory_order_relaxed);
    handoff_.stop();
  }

  Result<void> write(const RowBatch& b) {
    for (const RowBatch::Entry& e : b.entries) {
      Result<void> done;
      switch (e.kind) {
        case RowBatch::Kind::StartAt:
          out_row_ = static_cast<std::uint32_t>(e.r);
          break;
        case RowBatch::Kind::EmptyRows:
          done = write_empty_rows(e.r, e.to, e.column_inside);
          break;
        case RowBatch::Kind::Row: {
          cells_.clear();
          for (std::size_t i = e.cells_begin; i < e.cells_end; ++i) {
            PlacedCell c = b.cells[i].placed;
            c.value.text = b.text(b.cells[i].text_begin, c.value.text.size());
            cells_.push_back(c);
          }
          const std::optional<std::string_view> address =
              e.has_address ? std::optional(b.text(e.address_begin, e.address_size)) : std::nullopt;
          done = write_row(e.r, address, cells_);
          break;
        }
      }
      if (!done.ok()) return done;
    }
    return {};
  }

  Result<void> write_empty_rows(std::uint64_t from, std::uint64_t to, bool column_inside) {
    for (std::uint64_t r = from; r < to; ++r) {
      // A blank cell always keeps its row; only the header row is counted apart.
      if (r >= filter_.header_rows) {
        filter_.kept += to - r;
        return skip_rows(to - r);
      }
      Result<bool> keep = keep_row(filter_, static_cast<std::size_t>(r),
                                   column_inside ? std::optional<std::string_view>("") : std::nullopt);
      if (!keep) return std::move(keep).error();
      if (auto e = skip_rows(1); !e.ok()) return e;
    }
    return {};
  }

  Result<void> write_row(std::uint64_t r, std::optional<std::string_view> address, std::span<const PlacedCell> cells) {
    Result<bool> keep = keep_row(filter_, static_cast<std::size_t>(r), address);
    if (!keep) return std::move(keep).error();
    if (!*keep) return {};
    if (auto e = check_width(cells); !e.ok()) return e;
    for (const PlacedCell& c : cells) {
      if (!write_cell(c.col, c.value)) return writer_->error();
    }
    ++out_row_;
    return {};
  }

  Result<void> check_width(std::span<const PlacedCell> cells) const {
    const bool too_wide = last_col_ ? *last_col_ >= kColumnLimit
                                    : std::any_of(cells.begin(), cells.end(),
                                                  [](const PlacedCell& c) { return c.col >= kColumnLimit; });
    if (too_wide) return AppError("Excel sheet has too many columns", ErrorKind::BadInput);
    return {};
  }

  Result<void> skip_rows(std::uint64_t count) {
    if (auto e = check_width({}); !e.ok()) return e;
    out_row_ += static_cast<std::uint32_t>(count);
    return {};
  }

  bool write_cell(std::uint32_t col, const CellView& c) {
    switch (c.kind) {
      case CellKind::Integer:
        return writer_->number(out_row_, col, static_cast<double>(c.integer));
      case CellKind::Float:
        return writer_->number(out_row_, col, c.number);
      case CellKind::Text:
      case CellKind::DateText:
      case CellKind::DurationText:
        // Always a string cell: a text that looks like a formula stays text.
        return writer_->text(out_row_, col, c.text);
      case CellKind::Boolean:
        return writer_->boolean(out_row_, col, c.boolean);
      case CellKind::Serial: {
        if (c.serial_kind == fileparser::SerialKind::Duration) {
          return writer_->number(out_row_, col, c.number, CellStyle::Duration);
        }
        // The copy uses the 1900 date system: a 1904 date moves by 1462 days
        // so that it keeps its calendar value.
        const double serial = c.date1904 ? c.number + k1904Offset : c.number;
        return writer_->number(out_row_, col, serial,
                               std::floor(c.number) == c.number ? CellStyle::Date : CellStyle::DateTime);
      }
      case CellKind::Error:
      case CellKind::Empty:
        break;  // errors and empty cells are left empty
    }
    return true;
  }

  RowFilter& filter_;  // used by the writing thread alone while it runs
  std::optional<std::uint64_t> last_col_;
  std::unique_ptr<XlsxWriter> writer_;
  std::uint32_t out_row_ = 0;
  std::vector<PlacedCell> cells_;
  util::Handoff<RowBatch> handoff_;
  RowBatch* filling_ = nullptr;
  std::thread worker_;
  std::optional<AppError> error_;  // the writing side's; read once it has ended
  std::atomic<bool> failed_{false};
};

// The text of a row's address cell at `col`: its cell text, or empty text.
std::string_view address_text(std::span<const PlacedCell> cells, std::uint64_t col, std::string& scratch) {
  for (const PlacedCell& c : cells) {
    if (c.col == col) return fileparser::cell_text_view(c.value, scratch);
  }
  return {};
}

// A kept cell of the row being read, owning its text; the buffers are reused
// from row to row.
struct HeldCell {
  std::uint32_t col = 0;
  CellView value;
  std::string text;
};

// The sheet's cells, row by row into a CopyWriter (or, without one, only
// looked at). The address column counts from the range's first column, taken
// to be the first cell's until a cell further left shows otherwise; the pass
// then only learns the range, for a second pass with the true column. When
// the cells start over (they came out of order), so does the writer: `fresh`
// gives a new one.
class CopyVisitor final : public fileparser::SheetVisitor {
 public:
  using Fresh = std::function<CopyWriter*()>;
  CopyVisitor(Fresh fresh, std::size_t column, std::optional<std::uint32_t> first_col)
      : fresh_(std::move(fresh)), writer_(fresh_ ? fresh_() : nullptr), column_(column), known_first_col_(first_col) {}

  void cell(std::uint32_t row, std::uint32_t col, const CellView& value) override {
    const bool first = bounds_.empty();
    bounds_.cell(row, col, false);
    if (first) {
      first_col_ = known_first_col_.value_or(col);
      row_ = row;
      if (writer_ != nullptr) writer_->start_at(row);
    }
    if (col < first_col_) wrong_guess_ = true;
    if (wrong_guess_ || writer_ == nullptr || failed() || writer_->failed()) return;
    if (row != row_) {
      end_row();
      if (!failed()) keep(writer_->empty_rows(std::uint64_t{row_} + 1 - bounds_.first_row(),
                                              std::uint64_t{row} - bounds_.first_row(), true));
      row_ = row;
    }
    if (held_ == cells_.size()) cells_.emplace_back();
    HeldCell& h = cells_[held_++];
    h.col = col;
    h.value = value;
    if (value.kind == CellKind::Text || value.kind == CellKind::DateText || value.kind == CellKind::DurationText) {
      h.text.assign(value.text);
    }
  }

  void restart() override {
    bounds_ = {};
    wrong_guess_ = false;
    held_ = 0;
    error_.reset();
    if (fresh_) writer_ = fresh_();
  }

  // After the last cell: the last row.
  void finish() {
    if (!bounds_.empty() && !wrong_guess_ && writer_ != nullptr && !failed()) end_row();
  }

  bool failed() const { return error_.has_value(); }
  std::optional<AppError>& error() { return error_; }
  const fileparser::RangeBounds& bounds() const { return bounds_; }
  bool placed() const { return !wrong_guess_; }

 private:
  void end_row() {
    std::vector<PlacedCell>& placed = placed_;
    placed.clear();
    for (std::size_t i = 0; i < held_; ++i) {
      HeldCell& h = cells_[i];
      if (h.value.kind == CellKind::Text || h.value.kind == CellKind::DateText ||
          h.value.kind == CellKind::DurationText) {
        h.value.text = h.text;
      }
      placed.push_back({h.col, h.value});
    }
    held_ = 0;
    const std::uint64_t want = std::uint64_t{first_col_} + column_;
    const std::string_view address = address_text(placed, want, scratch_);
    keep(writer_->row(std::uint64_t{row_} - bounds_.first_row(), address, placed));
  }

  void keep(Result<void> step) {
    if (!step.ok() && !error_) error_ = std::move(step).error();
  }

  Fresh fresh_;
  CopyWriter* writer_;
  std::uint64_t column_;
  std::optional<std::uint32_t> known_first_col_;
  fileparser::RangeBounds bounds_;
  std::uint32_t first_col_ = 0;
  std::uint32_t row_ = 0;
  bool wrong_guess_ = false;
  std::vector<HeldCell> cells_;
  std::size_t held_ = 0;
  std::vector<PlacedCell> placed_;
  std::string scratch_;
  std::optional<AppError> error_;
};

AppError temp_folder_error(const PrivateTempFolder& tmp) {
  return excel_write_error("cannot create a temporary folder: " +
                           std::error_code(tmp.error(), std::system_category()).message());
}

}  // namespace

Result<CleanedFile> cleaned_workbook_copy(const fileparser::FirstSheet& sheet, RowFilter filter) {
  PrivateTempFolder tmp;
  if (!tmp.ok()) return temp_folder_error(tmp);
  const UsedRange& range = sheet.range;
  CopyWriter writer(filter, range.empty ? 0 : range.last_col);
  if (auto opened = writer.open(tmp.path(), "copy.xlsx", sheet.name); !opened.ok()) return std::move(opened).error();
  writer.start_at(range.empty ? 0 : range.first_row);

  // The stored cells sorted by row and column, as the walk needs them.
  std::vector<const SheetCell*> cells;
  cells.reserve(range.cells.size());
  for (const SheetCell& c : range.cells) {
    if (c.row >= range.first_row && c.row <= range.last_row && c.col >= range.first_col && c.col <= range.last_col) {
      cells.push_back(&c);
    }
  }
  const auto before = [](const SheetCell* a, const SheetCell* b) {
    return a->row != b->row ? a->row < b->row : a->col < b->col;
  };
  if (!std::is_sorted(cells.begin(), cells.end(), before)) std::stable_sort(cells.begin(), cells.end(), before);

  const bool column_inside = filter.column < range.width();
  const std::uint64_t want = std::uint64_t{range.first_col} + filter.column;
  std::vector<PlacedCell> placed;
  std::string scratch;
  std::uint64_t next = 0;  // next range row to handle, from 0
  for (std::size_t i = 0; i < cells.size();) {
    std::size_t j = i;
    placed.clear();
    for (; j < cells.size() && cells[j]->row == cells[i]->row; ++j) {
      placed.push_back({cells[j]->col, CellView::of(cells[j]->value)});
    }
    const std::uint64_t r = cells[i]->row - range.first_row;
    if (auto e = writer.empty_rows(next, r, column_inside); !e.ok()) return std::move(e).error();
    std::optional<std::string_view> address;
    if (column_inside) address = address_text(placed, want, scratch);
    if (auto e = writer.row(r, address, placed); !e.ok()) return std::move(e).error();
    next = r + 1;
    i = j;
  }
  if (auto e = writer.empty_rows(next, range.height(), column_inside); !e.ok()) return std::move(e).error();
  Result<std::string> bytes = writer.finish();
  if (!bytes) return std::move(bytes).error();
  return cleaned_file_result(std::move(*bytes), std::move(filter));
}

Result<CleanedFile> cleaned_workbook_copy(const std::string& path, RowFilter filter) {
  auto workbook = fileparser::open_workbook(path);
  if (!workbook) return std::move(workbook).error();
  return cleaned_workbook_copy(**workbook, std::move(filter));
}

Result<CleanedFile> cleaned_workbook_copy(fileparser::Workbook& book, RowFilter filter) {
  const std::vector<std::string>& names = book.sheet_names();
  if (names.empty()) return AppError("No sheets found in Excel file", ErrorKind::NoData);

  // Reading failures come before writing ones: when the writer cannot even
  // start, the sheet is still read through for them.
  const auto read_only = [&](AppError writer_error) -> AppError {
    CopyVisitor look(nullptr, filter.column, std::nullopt);
    Result<std::string> read = fileparser::visit_first_sheet(book, look);
    return read.ok() ? std::move(writer_error) : std::move(read).error();
  };
  PrivateTempFolder tmp;
  if (!tmp.ok()) return read_only(temp_folder_error(tmp));

  // Each start (or start over) writes a new workbook with the counters as they were.
  const std::uint64_t kept = filter.kept;
  const std::uint64_t removed = filter.removed;
  std::unique_ptr<CopyWriter> writer;
  std::optional<AppError> open_error;
  int files = 0;
  const auto fresh = [&]() -> CopyWriter* {
    writer.reset();
    filter.kept = kept;
    filter.removed = removed;
    writer = std::make_unique<CopyWriter>(filter, std::nullopt);
    auto opened = writer->open(tmp.path(), "copy" + std::to_string(files++) + ".xlsx", names.front());
    if (!opened.ok() && !open_error) open_error = std::move(opened).error();
    return open_error ? nullptr : writer.get();
  };
  std::optional<std::uint32_t> first_col;
  for (;;) {
    CopyVisitor visitor(fresh, filter.column, first_col);
    Result<std::string> read = fileparser::visit_first_sheet(book, visitor);
    if (!read) return std::move(read).error();
    if (open_error) return std::move(*open_error);
    visitor.finish();
    if (!visitor.placed()) {
      // The address column was counted from the wrong first column: again,
      // from the true one.
      first_col = visitor.bounds().first_col();
      continue;
    }
    if (visitor.failed()) return std::move(*visitor.error());
    Result<std::string> bytes = writer->finish();
    if (!bytes) return std::move(bytes).error();
    return cleaned_file_result(std::move(*bytes), std::move(filter));
  }
}

}  // namespace twk_core::export_
