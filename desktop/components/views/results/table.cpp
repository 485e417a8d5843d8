#include "desktop/components/views/results/table.h"

#include <string.h>  // memmem (GNU)

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/smtp/siphash.h"
#include "core/util/decimal.h"
#include "core/util/text.h"
#include "core/util/unicode.h"
#include "desktop/components/icons.h"
#include "desktop/components/views/results/reasons.h"

namespace twk_desktop::components::views::results {

using twk_core::engine::EmailResult;
using twk_core::engine::RunOutcome;
using twk_core::util::format_count;
using twk_core::util::shortest_fixed;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();

std::size_t add_saturating(std::size_t a, std::size_t b) { return a > kMaxSize - b ? kMaxSize : a + b; }

// Appends the address in full lower case; ASCII, the usual case, without a copy.
void append_lower(std::string& out, std::string_view s) {
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    out += twk_core::util::to_lower_full(s);
    return;
  }
  for (char c : s) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

std::size_t saturate_double(double value) {
  if (!(value > 0)) return 0;  // negative and NaN
  if (value >= static_cast<double>(kMaxSize)) return kMaxSize;
  return static_cast<std::size_t>(value);
}

}  // namespace

RowList::RowList(const RunOutcome& outcome) : invalid_(outcome.invalid.size()) {
  const std::size_t n = outcome.invalid.size() + outcome.valid.size();
  std::size_t bytes = n;
  for (const EmailResult& r : outcome.invalid) bytes += r.email.size();
  for (const std::string& e : outcome.valid) bytes += e.size();
  lower_.reserve(bytes);
  starts_.reserve(n + 1);
  auto add = [this](std::string_view email) {
    starts_.push_back(lower_.size());
    append_lower(lower_, email);
    lower_.push_back('\0');
  };
  for (const EmailResult& r : outcome.invalid) add(r.email);
  for (const std::string& e : outcome.valid) add(e);
  starts_.push_back(lower_.size());
}

std::string_view RowList::lower(std::size_t row) const {
  return std::string_view(lower_).substr(starts_[row], starts_[row + 1] - starts_[row] - 1);
}

std::vector<std::size_t> RowList::find(std::string_view needle, std::size_t lo, std::size_t hi) const {
  std::vector<std::size_t> found;
  hi = std::min(hi, size());
  if (lo >= hi || needle.empty()) return found;
  // One pass over the addresses laid end to end: each hit is mapped to its
  // row, kept when it lies inside that address, and the search goes on at the
  // next address.
  const char* base = lower_.data();
  const std::size_t stop = starts_[hi];
  std::size_t pos = starts_[lo];
  std::size_t row = lo;
  while (pos < stop) {
    const void* hit = ::memmem(base + pos, stop - pos, needle.data(), needle.size());
    if (hit == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    // The row holding `at`: galloping from the last one, since hits only move forward.
    std::size_t step = 1;
    while (row + step < hi && starts_[row + step] <= at) {
      row += step;
      step *= 2;
    }
    const auto limit = starts_.begin() + static_cast<std::ptrdiff_t>(std::min(row + step, hi));
    row = static_cast<std::size_t>(std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(row), limit, at) -
                                   starts_.begin()) -
          1;
    const std::size_t row_end = starts_[row + 1] - 1;  // the NUL after the address
    if (at + needle.size() <= row_end) {
      found.push_back(row);
      pos = starts_[row + 1];
    } else {
      pos = at + 1;  // the hit ran across the end of the address
    }
  }
  return found;
}

ResultRow result_row(const RunOutcome& outcome, std::size_t row) {
  const std::size_t invalid = outcome.invalid.size();
  if (row < invalid) {
    const EmailResult& r = outcome.invalid[row];
    return {r.email, r.reason, row + 1, false};
  }
  return {outcome.valid[row - invalid], {}, row + 1, true};
}

FilteredRows FilteredRows::range(std::size_t begin, std::size_t end) {
  FilteredRows f;
  f.begin_ = begin;
  f.end_ = std::max(begin, end);
  return f;
}

FilteredRows FilteredRows::picked(std::vector<std::size_t> positions) {
  FilteredRows f;
  f.ranged_ = false;
  f.picked_ = std::move(positions);
  return f;
}

std::vector<std::size_t> FilteredRows::positions() const {
  if (!ranged_) return picked_;
  std::vector<std::size_t> out;
  out.reserve(size());
  for (std::size_t i = begin_; i < end_; ++i) out.push_back(i);
  return out;
}

std::string search_needle(std::string_view search_text) {
  return twk_core::util::to_lower_full(twk_core::util::trim_white_space(search_text));
}

FilteredRows filter_rows(const RowList& rows, ResultFilter filter, std::string_view search_text) {
  std::size_t lo = 0;
  std::size_t hi = rows.size();
  if (filter == ResultFilter::Valid) lo = rows.invalid_count();
  if (filter == ResultFilter::Invalid) hi = rows.invalid_count();
  const std::string needle = search_needle(search_text);
  if (needle.empty()) return FilteredRows::range(lo, hi);
  return FilteredRows::picked(rows.find(needle, lo, hi));
}

std::uint64_t filter_key(ResultFilter filter, std::string_view search_text) {
  std::string bytes;
  const std::string_view trimmed = twk_core::util::trim_white_space(search_text);
  bytes.reserve(trimmed.size() + 2);
  bytes.push_back(static_cast<char>(filter));
  bytes.append(trimmed);
  bytes.push_back(static_cast<char>(0xFF));
  return twk_core::smtp::siphash13(0, 0, bytes);
}

bool is_narrowed(ResultFilter filter, std::string_view search_text) {
  return filter != ResultFilter::All || !twk_core::util::trim_white_space(search_text).empty();
}

std::string counter_text(std::size_t shown, std::size_t total, bool narrowed) {
  if (narrowed) return format_count(shown) + " of " + format_count(total);
  return format_count(shown) + " addresses";
}

ResultFilter filter_at(std::size_t position) {
  if (position == 1) return ResultFilter::Valid;
  if (position == 2) return ResultFilter::Invalid;
  return ResultFilter::All;
}

std::size_t saturate(float value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<float>(kMaxSize)) return kMaxSize;
  return static_cast<std::size_t>(value);
}

TableGeometry::TableGeometry(std::size_t shown, float viewport_height) : shown_(shown), viewport_(viewport_height) {
  constexpr double kRow = kRowHeight;
  constexpr auto kMax = static_cast<double>(kMaxBodyHeight);
  scaled_ = static_cast<double>(shown) * kRow > kMax;
  if (!scaled_) return;
  // The viewport's rows keep their full height at the end of the range; the
  // rest of the body is shared among the other rows.
  const std::size_t most = static_cast<std::size_t>(kMax / kRow) - 1;
  fill_ = std::clamp<std::size_t>(saturate(std::ceil(viewport_height / kRowHeight)), 1, most);
  pitch_ = (kMax - static_cast<double>(fill_) * kRow) / static_cast<double>(shown - fill_);
}

std::size_t TableGeometry::row_at(float position) const {
  if (!scaled_) return saturate(std::floor(position / kRowHeight));
  return std::min(saturate_double(std::floor(static_cast<double>(position) / pitch_)), shown_ - fill_);
}

TableWindow TableGeometry::window(float scroll_offset) const {
  TableWindow w;
  if (shown_ == 0) return w;
  w.first = row_at(scroll_offset);
  const std::size_t visible = add_saturating(saturate(std::ceil(viewport_ / kRowHeight)), 1);
  w.start = std::min(w.first >= kOverscan ? w.first - kOverscan : 0, shown_);
  w.end = std::min(add_saturating(add_saturating(w.first, visible), kOverscan), shown_);
  if (w.end < w.start) w.end = w.start;
  return w;
}

std::string TableGeometry::body_style() const {
  if (scaled_) return "height: " + std::to_string(kMaxBodyHeight) + "px;";
  return "height: " + shortest_fixed(static_cast<float>(shown_) * kRowHeight) + "px;";
}

std::string TableGeometry::row_style(std::size_t index, std::size_t first) const {
  if (!scaled_) return "transform: translateY(" + shortest_fixed(static_cast<float>(index) * kRowHeight) + "px);";
  const auto anchor = static_cast<long long>(std::floor(static_cast<double>(first) * pitch_));
  const long long y = anchor + (static_cast<long long>(index) - static_cast<long long>(first)) * 36;
  return "transform: translateY(" + std::to_string(y) + "px);";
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
                 .child(twk_ui::component(Icon, IconProps{valid ? IconName::Check : IconName::Close, 13, true,
                                                          std::nullopt}))
                 .text(valid ? "Valid" : "Invalid"));
}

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

std::vector<Node> result_rows(const RunOutcome& outcome, const FilteredRows& rows, const TableGeometry& geometry,
                              const TableWindow& window) {
  std::vector<Node> out;
  const std::size_t full = outcome.invalid.size() + outcome.valid.size();
  const std::size_t end = std::min(window.end, rows.size());
  out.reserve(end > window.start ? end - window.start : 0);
  for (std::size_t k = window.start; k < end; ++k) {
    if (rows[k] >= full) break;  // a list of another outcome: never drawn past this one
    out.push_back(row_element(result_row(outcome, rows[k]), geometry.row_style(k, window.first)));
  }
  return out;
}

void on_table_scroll(const TableScroll& scroll, std::size_t shown, double top, double client_height) {
  const auto height = static_cast<float>(client_height);
  scroll.viewport_height.set(height);
  const auto position = static_cast<float>(top);
  const std::size_t row = TableGeometry(shown, height).row_at(position);
  if (row != scroll.first_visible_row.peek()) {
    scroll.first_visible_row.set(row);
    scroll.scroll_offset.set(position);
  }
}

Node ResultsTable(const ResultsTableProps& p) {
  const std::size_t shown = p.rows->size();
  const TableGeometry geometry(shown, p.scroll.viewport_height.get());
  const TableWindow window = geometry.window(p.scroll.scroll_offset.get());
  std::vector<Node> rows = p.run_result.with([&](const std::optional<RunOutcome>& outcome) {
    return outcome ? result_rows(*outcome, *p.rows, geometry, window) : std::vector<Node>{};
  });
  auto on_scroll = [scroll = p.scroll, shown](Event& e) { on_table_scroll(scroll, shown, e.top, e.height); };
  return h("div")
      .id(std::string(kTableId))
      .cls("results-table")
      .attr("role", "table")
      .attr("aria-label", "Results")
      .attr("aria-rowcount", std::to_string(shown))
      .attr("tabindex", "0")
      .onscroll(std::move(on_scroll))
      .child(table_head())
      .child(h("div").cls("results-table__body").style(geometry.body_style()).children(std::move(rows)));
}

}  // namespace twk_desktop::components::views::results
