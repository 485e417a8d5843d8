/*
 * Renders the results view's table of checked addresses, and holds the search, layout and
 * scrolling arithmetic behind it. A RowList is built once per outcome, and filter_rows turns it,
 * the filter and the search text into FilteredRows: full-list positions in order. TableGeometry
 * maps those rows onto a body of at most kMaxBodyHeight pixels, compressing the scroll step when
 * the list is longer, and picks the window of rows to draw. On a compressed body, TableSteering
 * turns keys and wheel turns into whole-row scroll positions, and tells its own positions apart
 * from the person's scrolling. ResultsTable ties these to the view's signals and draws only the
 * window's rows.
 */
#include "desktop/components/views/results/table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/util/siphash.h"
#include "core/util/decimal.h"
#include "core/util/text.h"
#include "core/util/unicode.h"
#include "desktop/components/icons.h"
#include "desktop/components/views/results/reasons.h"
#include "ui/hooks.h"
#include "ui/protocol.h"

namespace twk_desktop::components::views::results {

using twk_core::engine::EmailResult;
using twk_core::engine::RunOutcome;
using twk_core::util::format_count;
using twk_core::util::shortest_fixed;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

// The ceiling that the saturating helpers return instead of wrapping around.
constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();

// The row height in whole pixels, for the arithmetic of compressed rows.
constexpr auto kRowPixels = static_cast<std::uint64_t>(kRowHeight);
// Checks that the float row height is a whole number, so the integer pixel arithmetic of
// compressed rows agrees with the float arithmetic of exact rows.
static_assert(static_cast<float>(kRowPixels) == kRowHeight);

// The positions set and not yet reported that a table keeps: more are never
// pending at once unless the page has stopped reporting.
constexpr std::size_t kMostAsked = 64;

// Adds without wrapping: any sum past the largest size_t gives kMaxSize.
std::size_t add_saturating(std::size_t a, std::size_t b) { return a > kMaxSize - b ? kMaxSize : a + b; }

// Decides which rows RowList must keep a lower-cased copy of; a pure-ASCII address is searched in
// place.
bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Maps 'A'..'Z' to 'a'..'z' and every other byte, including each byte of 0x80 and above, to
// itself, so multibyte UTF-8 sequences pass through unchanged.
constexpr std::array<unsigned char, 256> kAsciiLower = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return t;
}();

// Whether the ASCII text, lower-cased, contains `needle` (already lower case).
bool ascii_folded_contains(std::string_view text, std::string_view needle) {
  // The needle must not be empty: the first byte is read below, and filter_rows returns before
  // searching with an empty needle.
  const std::size_t m = needle.size();
  if (m > text.size()) return false;
  const auto* h = reinterpret_cast<const unsigned char*>(text.data());
  const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
  // The last index where a match can begin: text of 10 bytes and a needle of 3 give 7.
  const std::size_t last = text.size() - m;
  // Compares needle bytes 1..m-1 only; the caller has already matched byte 0.
  auto rest_matches = [&](std::size_t i) {
    std::size_t k = 1;
    while (k < m && kAsciiLower[h[i + k]] == n[k]) ++k;
    return k == m;
  };
  // Only 'A'..'Z' fold, so a first byte outside 'a'..'z' can only match itself, and an exact byte
  // search finds every candidate start.
  if (n[0] < 'a' || n[0] > 'z') {
    // No case to fold in the first byte: let memchr find the candidates.
    for (const void* at = std::memchr(h, n[0], last + 1); at != nullptr;) {
      const auto i = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - h);
      if (rest_matches(i)) return true;
      // Searches the `last - i` bytes from i + 1, that is starts i+1..last: with last 7 and i 3,
      // starts 4 to 7.
      at = i < last ? std::memchr(h + i + 1, n[0], last - i) : nullptr;
    }
    return false;
  }
  // A letter first byte matches either case, so each start is checked through the table.
  for (std::size_t i = 0; i <= last; ++i) {
    if (kAsciiLower[h[i]] == n[0] && rest_matches(i)) return true;
  }
  return false;
}

// The rows of the outcome's full list: every invalid record, then every kept address.
std::size_t row_count(const RunOutcome& outcome) { return outcome.invalid.size() + outcome.valid.size(); }

// Maps a full-list position to its address: positions below the invalid count are invalid records,
// the rest index the kept addresses.
std::string_view email_at(const RunOutcome& outcome, std::size_t row) {
  const std::size_t invalid = outcome.invalid.size();
  return row < invalid ? std::string_view(outcome.invalid[row].email) : std::string_view(outcome.valid[row - invalid]);
}

// The rows that a viewport of `height` px can show in part: ceil(height / 36) + 1.
std::size_t visible_rows(float height) { return add_saturating(saturate(std::ceil(height / kRowHeight)), 1); }

// The double counterpart of saturate: non-positive and NaN give 0, anything at or above the
// largest size_t gives kMaxSize.
std::size_t saturate_double(double value) {
  if (!(value > 0)) return 0;  // negative and NaN
  if (value >= static_cast<double>(kMaxSize)) return kMaxSize;
  return static_cast<std::size_t>(value);
}

}  // namespace

// Stores lowered copies only for non-ASCII rows, pushed in increasing row order, which filter_rows
// relies on to walk them alongside its rows.
RowList::RowList(const RunOutcome& outcome)
    : size_(row_count(outcome)), invalid_(outcome.invalid.size()) {
  for (std::size_t r = 0; r < size_; ++r) {
    const std::string_view email = email_at(outcome, r);
    if (!is_ascii(email)) unicode_.emplace_back(r, twk_core::util::to_lower_full(email));
  }
}

ResultRow result_row(const RunOutcome& outcome, std::size_t row) {
  const std::size_t invalid = outcome.invalid.size();
  if (row < invalid) {
    const EmailResult& r = outcome.invalid[row];
    // Numbers count from 1 through the whole list, so a row keeps its number under any filter.
    return {r.email, r.reason, row + 1, false};
  }
  return {outcome.valid[row - invalid], {}, row + 1, true};
}

FilteredRows FilteredRows::range(std::size_t begin, std::size_t end) {
  FilteredRows f;
  f.begin_ = begin;
  // An end at or before the begin gives an empty range.
  f.count_ = end > begin ? end - begin : 0;
  return f;
}

FilteredRows FilteredRows::marked(std::vector<std::uint64_t> bits) {
  FilteredRows f;
  f.ranged_ = false;
  f.bits_ = twk_core::util::SelectBits(std::move(bits));
  return f;
}

// A range adds k to its begin; a bit set finds the position of its k-th set bit.
std::size_t FilteredRows::operator[](std::size_t k) const { return ranged_ ? begin_ + k : bits_.select(k); }

std::string search_needle(std::string_view search_text) {
  // The needle is trimmed and lower-cased the same way as the stored copies, so both sides of the
  // comparison are in full lower case.
  return twk_core::util::to_lower_full(twk_core::util::trim_white_space(search_text));
}

FilteredRows filter_rows(const RunOutcome& outcome, const RowList& rows, ResultFilter filter,
                         std::string_view search_text) {
  std::size_t lo = 0;
  // Clamped to both sizes, so a RowList built for another outcome never indexes past this one.
  std::size_t hi = std::min(rows.size(), row_count(outcome));
  // The list holds invalid rows first: with 2 invalid and 3 kept, Valid keeps [2, 5) and Invalid
  // keeps [0, 2).
  if (filter == ResultFilter::Valid) lo = rows.invalid_count();
  if (filter == ResultFilter::Invalid) hi = std::min(hi, rows.invalid_count());
  const std::string needle = search_needle(search_text);
  // With no needle the filter alone narrows, and a contiguous range is enough.
  if (needle.empty()) return FilteredRows::range(lo, hi);

  // One bit per row of the full list, rounded up to whole words: 130 rows take 3 words.
  std::vector<std::uint64_t> bits((rows.size() + 63) / 64, 0);
  const auto& unicode = rows.unicode_rows();
  auto next_unicode = unicode.begin();
  for (std::size_t r = lo; r < hi; ++r) {
    // Rows come in order, so the rows kept in lower case are walked alongside.
    while (next_unicode != unicode.end() && next_unicode->first < r) ++next_unicode;
    // A non-ASCII row is searched in its lowered copy, as an ASCII fold would miss letters beyond
    // ASCII; others are searched in place.
    const bool hit = next_unicode != unicode.end() && next_unicode->first == r
                         ? next_unicode->second.find(needle) != std::string::npos
                         : ascii_folded_contains(email_at(outcome, r), needle);
    if (hit) bits[r / 64] |= std::uint64_t{1} << (r % 64);
  }
  return FilteredRows::marked(std::move(bits));
}

// Hashes the filter byte, the trimmed text and a closing 0xFF byte with siphash13. The text is not
// lower-cased, so "abc" and "ABC" give different keys.
std::uint64_t filter_key(ResultFilter filter, std::string_view search_text) {
  std::string bytes;
  const std::string_view trimmed = twk_core::util::trim_white_space(search_text);
  bytes.reserve(trimmed.size() + 2);
  bytes.push_back(static_cast<char>(filter));
  bytes.append(trimmed);
  bytes.push_back(static_cast<char>(0xFF));
  return twk_core::util::siphash13(0, 0, bytes);
}

bool is_narrowed(ResultFilter filter, std::string_view search_text) {
  return filter != ResultFilter::All || !twk_core::util::trim_white_space(search_text).empty();
}

std::string counter_text(std::size_t shown, std::size_t total, bool narrowed) {
  // format_count groups digits, as in "3 of 1,234".
  if (narrowed) return format_count(shown) + " of " + format_count(total);
  return format_count(shown) + " addresses";
}

// Positions other than 1 and 2, including any out of range, fall back to All.
ResultFilter filter_at(std::size_t position) {
  if (position == 1) return ResultFilter::Valid;
  if (position == 2) return ResultFilter::Invalid;
  return ResultFilter::All;
}

std::size_t saturate(float value) {
  // Written as !(value > 0) so that NaN, which fails every comparison, also gives 0.
  if (!(value > 0)) return 0;
  if (value >= static_cast<float>(kMaxSize)) return kMaxSize;
  return static_cast<std::size_t>(value);
}

TableGeometry::TableGeometry(std::size_t shown, float viewport_height) : shown_(shown), viewport_(viewport_height) {
  // Compared in double so the product cannot overflow: 222,222 rows take 7,999,992 px and stay
  // exact, while 222,223 take 8,000,028 px and are compressed.
  scaled_ = static_cast<double>(shown) * kRowHeight > static_cast<double>(kMaxBodyHeight);
  if (!scaled_) return;
  // The last window (its visible rows and the overscan below them) keeps its
  // full height at the end of the body; the rest of the body is shared among
  // the other rows. So every window, drawn from its first row's place, ends
  // inside the body, and the end of the scroll range shows the last row.
  const std::size_t most = kMaxBodyHeight / kRowPixels - 1;
  // With a 720 px viewport the tail is 21 visible + 8 overscan = 29 rows, and span_ is 8,000,000 -
  // 29 × 36 = 7,998,956.
  tail_ = std::clamp<std::size_t>(add_saturating(visible_rows(viewport_height), kOverscan), 1, most);
  span_ = kMaxBodyHeight - static_cast<std::uint64_t>(tail_) * kRowPixels;
}

std::uint64_t TableGeometry::body_height() const {
  return scaled_ ? kMaxBodyHeight : static_cast<std::uint64_t>(shown_) * kRowPixels;
}

// Rows share span_ in proportion and are rounded down; rows past the last window's first row all
// map to span_.
std::uint64_t TableGeometry::anchor(std::size_t row) const {
  const std::uint64_t steps = shown_ - tail_;
  return static_cast<std::uint64_t>(std::min<std::size_t>(row, steps)) * span_ / steps;
}

double TableGeometry::scroll_end() const {
  // The scroll range ends where the body's last pixel meets the viewport's bottom; a viewport
  // taller than the head plus body gives 0.
  return std::max(0.0, static_cast<double>(body_height()) + kHeadHeight - viewport_);
}

std::size_t TableGeometry::row_at(float position) const {
  if (!scaled_) return saturate(std::floor(position / kRowHeight));
  const std::uint64_t steps = shown_ - tail_;
  const double pixel = std::floor(position);
  // Catches NaN and negative positions.
  if (!(pixel >= 0)) return 0;
  if (pixel >= static_cast<double>(span_)) return steps;
  // The last row drawn first at or above the position: anchor(row) <= pixel.
  const auto at = static_cast<std::uint64_t>(pixel);
  // anchor(row) <= at holds exactly when row × span_ < (at + 1) × steps, so the largest such row
  // is ((at + 1) × steps - 1) / span_. At pixel 0 this gives row 0.
  return std::min<std::uint64_t>(((at + 1) * steps - 1) / span_, steps);
}

TableWindow TableGeometry::window(float scroll_offset) const { return window_at(row_at(scroll_offset)); }

TableWindow TableGeometry::window_at(std::size_t first) const {
  TableWindow w;
  if (shown_ == 0) return w;
  w.first = first;
  const std::size_t visible = visible_rows(viewport_);
  // With first 100 and a 720 px viewport (21 rows visible), the window is [92, 129). A first row
  // past the list leaves start and end both at shown_, so the window is empty.
  w.start = std::min(w.first >= kOverscan ? w.first - kOverscan : 0, shown_);
  w.end = std::min(add_saturating(add_saturating(w.first, visible), kOverscan), shown_);
  if (w.end < w.start) w.end = w.start;
  return w;
}

std::size_t TableGeometry::window_first(std::size_t top) const {
  // Past the last window's first row the compressed body stops moving its anchor, so the window
  // stays on that row.
  return scaled_ ? std::min(top, shown_ - tail_) : top;
}

std::size_t TableGeometry::top_row(double position) const {
  if (!scaled_ || position < static_cast<double>(span_)) return row_at(static_cast<float>(position));
  // Below the last window's first row the rows pass at full pitch.
  return shown_ - tail_ + saturate_double(std::floor((position - static_cast<double>(span_)) / kRowHeight));
}

double TableGeometry::position_of(std::size_t row) const {
  // The last row that can show at the top shows at the end of the range, with
  // the last row whole at the bottom.
  if (row >= last_top_row()) return scroll_end();
  double at = 0;
  if (!scaled_) {
    at = static_cast<double>(row) * kRowHeight;
  } else if (row <= shown_ - tail_) {
    at = static_cast<double>(anchor(row));
  } else {
    at = static_cast<double>(span_) + static_cast<double>(row - (shown_ - tail_)) * kRowHeight;
  }
  return at;
}

std::size_t TableGeometry::last_top_row() const { return top_row(scroll_end()); }

std::size_t TableGeometry::rows_in_view() const {
  // A 389 px client height leaves 357 px under the head, which holds 9 whole rows.
  return std::max<std::size_t>(1, saturate(std::floor((viewport_ - kHeadHeight) / kRowHeight)));
}

std::string TableGeometry::body_style() const {
  // The compressed height is written as an integer so the body ends exactly at kMaxBodyHeight.
  if (scaled_) return "height: " + std::to_string(kMaxBodyHeight) + "px;";
  return "height: " + shortest_fixed(static_cast<float>(shown_) * kRowHeight) + "px;";
}

std::string TableGeometry::row_style(std::size_t index, std::size_t first) const {
  // Exact rows sit at index × 36 whatever the first row, so a row keeps its place while the page
  // scrolls.
  if (!scaled_) return "transform: translateY(" + shortest_fixed(static_cast<float>(index) * kRowHeight) + "px);";
  // In whole numbers, so that the last window ends exactly at the body's end.
  const std::uint64_t top = std::min<std::uint64_t>(first, shown_ - tail_);
  // Signed arithmetic, because the overscan rows above the first row give a negative offset from
  // its anchor.
  const long long y = static_cast<long long>(anchor(top)) +
                      (static_cast<long long>(index) - static_cast<long long>(top)) * static_cast<long long>(kRowPixels);
  return "transform: translateY(" + std::to_string(y) + "px);";
}

std::optional<double> TableSteering::key(const TableGeometry& geometry, std::string_view key, bool shift) {
  const std::size_t last = geometry.last_top_row();
  // Clamped because top_ may come from a longer list or a shorter viewport than the current
  // geometry.
  const std::size_t top = std::min(top_, last);
  const std::size_t page = geometry.rows_in_view();
  std::size_t row = top;
  if (key == "PageDown" || (key == " " && !shift)) {
    row = add_saturating(top, page);
  } else if (key == "PageUp" || key == " ") {
    row = top > page ? top - page : 0;
  } else if (key == "ArrowDown") {
    row = add_saturating(top, 1);
  } else if (key == "ArrowUp") {
    row = top > 0 ? top - 1 : 0;
  } else if (key == "Home") {
    row = 0;
  } else if (key == "End") {
    row = last;
  } else {
    return std::nullopt;
  }
  // A key discards the wheel's partial row, so the next turn counts from the row the key chose.
  wheel_rest_ = 0;
  return go_to(geometry, std::min(row, last));
}

std::optional<double> TableSteering::wheel(const TableGeometry& geometry, double delta) {
  if (!std::isfinite(delta)) return std::nullopt;
  wheel_rest_ += delta;
  // Truncates toward zero: 100 px gives 2 rows and keeps 28; the next 100 px makes 128, which
  // gives 3 rows and keeps 20. Likewise -50 px gives -1 row and keeps -14.
  const double rows = std::trunc(wheel_rest_ / kRowHeight);
  if (rows == 0) return std::nullopt;
  wheel_rest_ -= rows * kRowHeight;
  const std::size_t last = geometry.last_top_row();
  const std::size_t top = std::min(top_, last);
  const std::size_t by = saturate_double(std::abs(rows));
  std::size_t row = rows > 0 ? add_saturating(top, by) : (top > by ? top - by : 0);
  if (row >= last || row == 0) wheel_rest_ = 0;  // at an end the rest of the turn goes nowhere
  return go_to(geometry, std::min(row, last));
}

// Returns nothing when the row is already on top. Otherwise it records the position so its later
// report can be recognised, keeping at most 64 and dropping the oldest.
std::optional<double> TableSteering::go_to(const TableGeometry& geometry, std::size_t row) {
  if (row == top_) return std::nullopt;
  top_ = row;
  const double position = geometry.position_of(row);
  if (asked_.size() == kMostAsked) asked_.pop_front();
  asked_.push_back(position);
  return position;
}

bool TableSteering::scrolled(const TableGeometry& geometry, double position) {
  // Within a pixel: an engine that scales the page snaps a position to its own pixels.
  const auto it = std::find_if(asked_.begin(), asked_.end(), [&](double p) { return std::abs(p - position) < 1; });
  if (it != asked_.end()) {
    // Reports come in order, so the matched position and every older one are settled and dropped.
    asked_.erase(asked_.begin(), it + 1);
    return false;
  }
  // Any other position is the person's own scrolling: the pending positions no longer apply, and
  // the top row is read from the position.
  asked_.clear();
  top_ = geometry.top_row(position);
  wheel_rest_ = 0;
  return true;
}

std::string scroll_table_script(double position) {
  // Floored and never below 0, so the script sets whole pixels only.
  const auto whole = static_cast<unsigned long long>(std::max(0.0, std::floor(position)));
  return "const t = document.getElementById(" + twk_ui::js_string(kTableId) + "); if (t) t.scrollTop = " +
         std::to_string(whole) + ";";
}

namespace {

Node status_cell(bool valid) {
  using components::icons::Icon;
  using components::icons::IconName;
  using components::icons::IconProps;
  return h("span")
      .cls("cell cell--status")
      .attr("role", "cell")
      .child(h("span")
                 .cls(valid ? "status is-valid" : "status is-invalid")
                 .child(twk_ui::component(
                     Icon, IconProps{.name = valid ? IconName::Check : IconName::Close, .size = 13, .strong = true}))
                 .text(valid ? "Valid" : "Invalid"));
}

// Keyed by the row number, so an element keeps its identity when the window moves.
Node row_element(const ResultRow& row, std::string style) {
  const std::string number = std::to_string(row.number);
  return h("div")
      .key(number)
      .cls(row.valid ? "results-table__row" : "results-table__row is-rejected")
      .attr("role", "row")
      .attr("aria-rowindex", number)
      .style(std::move(style))
      .child(h("span").cls("cell cell--index").attr("role", "cell").text(number))
      .child(h("span")
                 .cls("cell cell--email")
                 .attr("role", "cell")
                 .attr("title", std::string(row.email))
                 .text(std::string(row.email)))
      .child(status_cell(row.valid))
      .child(h("span").cls("cell cell--reason").attr("role", "cell").text(std::string(reason_label(row.reason))));
}

Node table_head() {
  auto header = [](const char* cls, const char* label) {
    return h("span").cls(cls).attr("role", "columnheader").text(label);
  };
  return h("div")
      .cls("results-table__head")
      .attr("role", "row")
      .child(header("cell cell--index", "#"))
      .child(header("cell cell--email", "Address"))
      .child(header("cell cell--status", "Status"))
      .child(header("cell cell--reason", "Reason"));
}

}  // namespace

std::string index_column_style(std::size_t rows) {
  std::size_t digits = 1;
  // Counts the digits of rows: 1,000,000 gives 7, and 0 still gives 1.
  for (std::size_t n = rows; n >= 10; n /= 10) ++digits;
  return "--index-digits: " + std::to_string(digits) + ";";
}

std::vector<Node> result_rows(const RunOutcome& outcome, const FilteredRows& rows, const TableGeometry& geometry,
                              const TableWindow& window) {
  std::vector<Node> out;
  const std::size_t full = row_count(outcome);
  // Clamped so a window built for a longer list never reads past these rows.
  const std::size_t end = std::min(window.end, rows.size());
  out.reserve(end > window.start ? end - window.start : 0);
  for (std::size_t k = window.start; k < end; ++k) {
    const std::size_t row = rows[k];
    if (row >= full) break;  // a list of another outcome: never drawn past this one
    out.push_back(row_element(result_row(outcome, row), geometry.row_style(k, window.first)));
  }
  return out;
}

void on_table_scroll(const TableScroll& scroll, std::size_t shown, double top, double client_height,
                     TableSteering* steering) {
  const auto height = static_cast<float>(client_height);
  // The client height is stored on every event, even a position that steering set.
  scroll.viewport_height.set(height);
  const TableGeometry geometry(shown, height);
  if (steering != nullptr && !steering->scrolled(geometry, top)) return;
  const auto position = static_cast<float>(top);
  const std::size_t row = geometry.row_at(position);
  // The row and the offset change together, and only when the first visible row moves.
  if (row != scroll.first_visible_row.peek()) {
    scroll.first_visible_row.set(row);
    scroll.scroll_offset.set(position);
  }
}

namespace {

// A key or a turn of the wheel on a compressed table: the steering picks the
// position, which the window takes in this render and the page's scroll
// position with the same batch.
void steer(const TableScroll& scroll, std::size_t shown, TableSteering& steering, const Event& e) {
  // The height the event reports, or the last one known when it reports none.
  const float height = e.height > 0 ? static_cast<float>(e.height) : scroll.viewport_height.peek();
  // Stored so later renders and scroll events build their geometry from the same height.
  scroll.viewport_height.set(height);
  const TableGeometry geometry(shown, height);
  const std::optional<double> position =
      e.kind == twk_ui::EventKind::Wheel ? steering.wheel(geometry, e.delta) : steering.key(geometry, e.key, e.shift);
  if (!position) return;
  // Through window_first, so at the compressed end the window stays on the last window's first
  // row.
  scroll.first_visible_row.set(geometry.window_first(steering.top()));
  scroll.scroll_offset.set(static_cast<float>(*position));
  // The page is scrolled to the chosen position; its report then comes back through
  // on_table_scroll, where steering recognises it.
  twk_ui::eval_script(scroll_table_script(*position));
}

}  // namespace

Node ResultsTable(const ResultsTableProps& p) {
  // The hook keeps one TableSteering across renders, shared by the scroll, key and wheel handlers.
  const auto steering = twk_ui::use_hook([] { return std::make_shared<TableSteering>(); });
  const std::size_t shown = p.rows->size();
  const TableGeometry geometry(shown, p.scroll.viewport_height.get());
  const TableWindow window = geometry.window_at(p.scroll.first_visible_row.get());
  std::size_t run_rows = 0;
  std::vector<Node> rows = p.run_result.with([&](const std::optional<RunOutcome>& outcome) {
    if (!outcome) return std::vector<Node>{};
    // Counted over the full outcome, so the "#" column keeps one width for the run under any
    // filter.
    run_rows = row_count(*outcome);
    return result_rows(*outcome, *p.rows, geometry, window);
  });
  auto on_scroll = [scroll = p.scroll, shown, steering](Event& e) {
    on_table_scroll(scroll, shown, e.top, e.height, steering.get());
  };
  Node table = h("div")
                   .id(std::string(kTableId))
                   .cls("results-table")
                   .attr("role", "table")
                   .attr("aria-label", "Results")
                   .attr("aria-rowcount", std::to_string(shown))
                   .attr("tabindex", "0")
                   .style(index_column_style(run_rows))
                   .onscroll(std::move(on_scroll));
  // Only a compressed body takes keys and the wheel; otherwise the engine's own scrolling already
  // moves by full rows.
  if (geometry.scaled()) {
    // A compressed body: the table moves by its rows itself (TableSteering).
    auto on_move = [scroll = p.scroll, shown, steering](Event& e) { steer(scroll, shown, *steering, e); };
    table.onkeydown(on_move, {"PageDown", "PageUp", "ArrowDown", "ArrowUp", "Home", "End", " "}).onwheel(on_move);
  }
  return std::move(table)
      .child(table_head())
      .child(h("div").cls("results-table__body").style(geometry.body_style()).children(std::move(rows)));
}

}  // namespace twk_desktop::components::views::results
