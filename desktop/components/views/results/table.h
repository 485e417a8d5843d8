#pragma once
// The results table: every checked address with its number, status and
// reason, narrowed by the "Show" filter and the search field, and drawn as a
// virtualised list: rows of a fixed 36 px, a body as tall as all the filtered
// rows, and only the rows in and near the visible part in the page.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/records.h"
#include "core/util/select_bits.h"
#include "ui/node_base.h"
#include "ui/signal.h"

namespace twk_desktop::components::views::results {

enum class ResultFilter : std::uint8_t { All = 0, Valid = 1, Invalid = 2 };

inline constexpr float kRowHeight = 36.0f;
// The head above the rows (.results-table__head in the stylesheet): the rows
// show in the table's client height less this.
inline constexpr float kHeadHeight = 32.0f;
inline constexpr std::size_t kOverscan = 8;
// The tallest body, and so the lowest place of any row; a longer list is drawn
// at this height, compressed. Probed by painting a marked band ever lower in a
// scrolled body: WebKitGTK 2.50 paints nothing below 2^24 + 512 px, Chromium
// 156 paints to 2^25 px but rows below 2^24 a few pixels off. Under half 2^24.
inline constexpr std::uint64_t kMaxBodyHeight = 8'000'000;

// The id of the table element, for the script that scrolls it to its top.
inline constexpr std::string_view kTableId = "results-table";

// One line of the table: full-list position + 1 as its number; the texts are
// read in place from the outcome.
struct ResultRow {
  std::string_view email;
  std::string_view reason;  // empty for a kept address
  std::uint64_t number = 0;
  bool valid = false;
};

// What the search keeps of an outcome's full list (every invalid record, then
// every kept address, each in input order), once per outcome. The texts stay
// in the outcome: an ASCII address is compared through a case-folding table
// in place, and only the addresses with other characters are kept in full
// lower case here, so a list of a million addresses costs no copy.
class RowList {
 public:
  RowList() = default;
  explicit RowList(const twk_core::engine::RunOutcome& outcome);

  std::size_t size() const { return size_; }
  std::size_t invalid_count() const { return invalid_; }
  // Rows with a character beyond ASCII and their address in full lower case, by row.
  const std::vector<std::pair<std::size_t, std::string>>& unicode_rows() const { return unicode_; }

 private:
  std::size_t size_ = 0;
  std::size_t invalid_ = 0;
  std::vector<std::pair<std::size_t, std::string>> unicode_;
};

// The row at full-list position `row` (invalid records first).
ResultRow result_row(const twk_core::engine::RunOutcome& outcome, std::size_t row);

// The rows that pass, as full-list positions in list order: a range when only
// the filter narrows (the list is grouped by status), else one bit per row of
// the full list (util::SelectBits: a million rows take 125 KiB, whatever the
// number of hits).
class FilteredRows {
 public:
  static FilteredRows range(std::size_t begin, std::size_t end);
  // Bit r of `bits` set: row r passes.
  static FilteredRows marked(std::vector<std::uint64_t> bits);

  std::size_t size() const { return ranged_ ? count_ : bits_.count(); }
  // The full-list position of the k-th passing row (k < size()).
  std::size_t operator[](std::size_t k) const;

 private:
  bool ranged_ = true;
  std::size_t begin_ = 0;
  std::size_t count_ = 0;
  twk_core::util::SelectBits bits_;
};

// The search needle: the text trimmed of Unicode white space, in full lower case.
std::string search_needle(std::string_view search_text);

// The rows of the outcome that pass `filter` (All, Valid, Invalid) and whose
// address, in full lower case, contains the needle of `search_text`.
FilteredRows filter_rows(const twk_core::engine::RunOutcome& outcome, const RowList& rows, ResultFilter filter,
                         std::string_view search_text);

// Changes when the filter or the trimmed search text changes (not for
// surrounding white space).
std::uint64_t filter_key(ResultFilter filter, std::string_view search_text);

// The filter or a search text that is not blank narrows the view.
bool is_narrowed(ResultFilter filter, std::string_view search_text);

// "{shown} of {total}" when narrowed, else "{shown} addresses".
std::string counter_text(std::size_t shown, std::size_t total, bool narrowed);

// The filter for the "Show" control's position: 1 Valid, 2 Invalid, else All.
ResultFilter filter_at(std::size_t position);

// Float to unsigned with saturation: negative and NaN give 0.
std::size_t saturate(float value);

struct TableWindow {
  std::size_t first = 0;  // the first visible row
  std::size_t start = 0;  // window, filtered indexes [start, end)
  std::size_t end = 0;
  friend bool operator==(const TableWindow&, const TableWindow&) = default;
};

// The layout of `shown` filtered rows in a viewport: exact 36 px steps while
// the body stays within kMaxBodyHeight; above it the body keeps that height and
// each row step of the scroll position is shorter, with the rows of the window
// drawn 36 px apart from the first visible row's place. The first row stops
// where its window ends the body, so no row lies below the body and the last
// row is reached at the end of the scroll range, where the rows of that last
// window pass at full pitch.
class TableGeometry {
 public:
  TableGeometry(std::size_t shown, float viewport_height);

  bool scaled() const { return scaled_; }
  // The first visible row at a scroll position: the window's first row.
  std::size_t row_at(float position) const;
  TableWindow window(float scroll_offset) const;
  // The window whose first visible row is `first`.
  TableWindow window_at(std::size_t first) const;
  // The window's first row while `top` shows at the top of the band: the same
  // row, or the last window's first once the end of a compressed body shows.
  std::size_t window_first(std::size_t top) const;
  // The row at the top edge of the rows' band at a scroll position.
  std::size_t top_row(double position) const;
  // The whole-pixel scroll position that shows `row` at the top of the band;
  // the end of the scroll range from the last row that shows at the top there.
  double position_of(std::size_t row) const;
  // The row at the top of the band at the end of the scroll range.
  std::size_t last_top_row() const;
  // The rows the band holds whole: a page of the keys (at least one).
  std::size_t rows_in_view() const;
  // "height: {h}px;"
  std::string body_style() const;
  // "transform: translateY({y}px);" for filtered index `index` while `first` is
  // the first visible row.
  std::string row_style(std::size_t index, std::size_t first) const;

 private:
  std::uint64_t body_height() const;
  std::uint64_t anchor(std::size_t row) const;  // where a row above the last window is drawn first (scaled only)
  double scroll_end() const;                     // the end of the scroll range

  std::size_t shown_;
  float viewport_;
  bool scaled_ = false;
  std::size_t tail_ = 0;    // rows from the first visible row to its window's end (scaled only)
  std::uint64_t span_ = 0;  // the body above the last window (scaled only): the rows above it take a step of
                            // span_ / (shown_ - tail_) each
};

// How the keys and the wheel move a compressed table (TableGeometry::scaled):
// by whole rows, as at full pitch. Left to the engine, a page or a notch of
// the compressed body would pass over rows never shown. So the table takes
// them: it picks the row to show at the top, counting from the row it last
// asked for (quick presses each move a page), and sets that row's scroll
// position, so that the thumb stays where the row is in the whole list. (A
// paged offset would shift the scroll position under the engine's smooth
// scrolling, and reports already on their way would count from the old
// offset.) The page's reports of the positions set are told from the person's
// own scrolling (a drag of the thumb), which moves the table as before.
class TableSteering {
 public:
  // The scroll position to set for `key` (with Shift or not): PageDown, Space
  // a page of the rows in view down; PageUp, Shift+Space up; the arrows a row;
  // Home to the first row, End to the end. Nothing for other keys and at the
  // end that the key goes to.
  std::optional<double> key(const TableGeometry& geometry, std::string_view key, bool shift);
  // The scroll position to set for a turn of the wheel by `delta` px: a row
  // per 36 px, the rest kept for the next turn.
  std::optional<double> wheel(const TableGeometry& geometry, double delta);
  // A scroll event at `position`: false when it reports a position that this
  // set (the table already shows it), true for any other (the person's).
  bool scrolled(const TableGeometry& geometry, double position);
  // The row shown at the top, as last asked for or scrolled to.
  std::size_t top() const { return top_; }

 private:
  std::optional<double> go_to(const TableGeometry& geometry, std::size_t row);

  std::size_t top_ = 0;
  std::deque<double> asked_;  // positions set and not yet reported, oldest first
  double wheel_rest_ = 0;     // the wheel's pixels short of a row
};

// "--index-digits: {n};" for a run of `rows` rows: the digits of its largest
// row number, by which the stylesheet sizes the "#" column once for the whole
// run, so that no row's number is cut and no row is measured.
std::string index_column_style(std::size_t rows);

// The row elements of the window, keyed by their numbers.
std::vector<twk_ui::Node> result_rows(const twk_core::engine::RunOutcome& outcome, const FilteredRows& rows,
                                      const TableGeometry& geometry, const TableWindow& window);

// The script that scrolls the table element to `position` (whole pixels).
std::string scroll_table_script(double position);

// The view's signals that the table reads and the scroll writes.
struct TableScroll {
  twk_ui::Signal<float> scroll_offset;
  twk_ui::Signal<float> viewport_height;
  twk_ui::Signal<std::size_t> first_visible_row;
  friend bool operator==(const TableScroll&, const TableScroll&) = default;
};

// A scroll event of the table: the client height always; the row and the
// position only when the first visible row changes, and not for a position
// that `steering` set (when given).
void on_table_scroll(const TableScroll& scroll, std::size_t shown, double top, double client_height,
                     TableSteering* steering = nullptr);

struct ResultsTableProps {
  twk_ui::Signal<std::optional<twk_core::engine::RunOutcome>> run_result;
  std::shared_ptr<const FilteredRows> rows;  // not empty
  TableScroll scroll;
  friend bool operator==(const ResultsTableProps&, const ResultsTableProps&) = default;
};

// The table element with its head and the window's rows. A component of its
// own, so that scrolling renders the window alone.
twk_ui::Node ResultsTable(const ResultsTableProps& props);

}  // namespace twk_desktop::components::views::results
