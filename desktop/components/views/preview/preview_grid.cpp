/*
 * Turns a FileAnalysis into the pieces of the preview grid: a column count, labels, header cells,
 * body rows and the ranked "Also possible" chips. Every header button, cell and chip gets a
 * handler that writes its own column index into the shared SelectedColumn signal. The caller reads
 * that signal back as `chosen`, which marks the highlighted column on the next render.
 */
#include "desktop/components/views/preview/preview_grid.h"

#include <algorithm>

#include "desktop/components/badge.h"
#include "desktop/components/views/preview/column_pick.h"

namespace twk_desktop::components::views::preview {

using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

// A negative choice never matches, and the sign is checked before the cast to size_t.
bool is_chosen(std::optional<std::int32_t> chosen, std::size_t column) {
  return chosen && *chosen >= 0 && static_cast<std::size_t>(*chosen) == column;
}

twk_ui::EventHandler choose_column(SelectedColumn selected_column, std::int32_t index) {
  // The handler holds its own copy of the signal and the index. Clicking the already chosen column
  // writes the same value again.
  return [selected_column, index](Event&) { selected_column.set(index); };
}

const char* cell_class(bool chosen) { return chosen ? "preview-grid__cell is-selected" : "preview-grid__cell"; }

}  // namespace

// The count covers both the candidates and the widest preview row. For example, 3 candidates and a
// row of 5 fields give 5 columns, which is then capped.
std::size_t preview_column_count(const twk_core::fileparser::FileAnalysis& a) {
  std::size_t count = a.columns.size();
  for (const auto& row : a.preview_rows) count = std::max(count, row.size());
  // No sheet is wider; a CSV line of millions of fields is not drawn cell by cell.
  return std::min(count, twk_core::fileparser::detector::kMaxCandidates);
}

std::vector<std::string> column_labels(const twk_core::fileparser::FileAnalysis& a, std::size_t count,
                                       bool effective_header) {
  std::vector<std::string> labels;
  labels.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string label;
    if (effective_header) {
      // The candidate is looked up by its own index, not its position in the list, so a column
      // without a candidate gets no name.
      const auto it = std::find_if(a.columns.begin(), a.columns.end(),
                                   [&](const auto& c) { return c.index >= 0 && static_cast<std::size_t>(c.index) == i; });
      if (it != a.columns.end()) label = it->name;
    }
    // An empty or missing name falls back to the number, so i = 1 gives "Col 2".
    labels.push_back(label.empty() ? column_number_label(static_cast<std::int32_t>(i)) : std::move(label));
  }
  return labels;
}

std::vector<CandidateChip> alternative_columns(const twk_core::fileparser::FileAnalysis& a,
                                               std::optional<std::int32_t> chosen) {
  std::vector<CandidateChip> chips;
  for (const auto& c : a.columns) {
    // Candidates under 50 and the chosen column are skipped, so a chip never repeats the current
    // choice.
    if (c.score < kChipScore || (chosen && c.index == *chosen)) continue;
    chips.push_back({c.name, c.index, c.score});
  }
  // The sort is stable, so equal scores keep their column order. Two 70s at columns 1 and 2 stay
  // as 1, 2.
  std::stable_sort(chips.begin(), chips.end(), [](const auto& x, const auto& y) { return x.score > y.score; });
  // The list is cut after sorting, so the four highest scores are the ones kept.
  if (chips.size() > kMaxChips) chips.resize(kMaxChips);
  return chips;
}

// 90 and up gives "Very likely", 50 to 89 gives "Likely", and anything lower, including negatives,
// gives "Unlikely".
std::string likelihood_label(std::int32_t score) {
  if (score >= 90) return "Very likely";
  if (score >= kChipScore) return "Likely";
  return "Unlikely";
}

std::vector<Node> preview_header_cells(const std::vector<std::string>& labels, std::optional<std::int32_t> chosen,
                                       SelectedColumn selected_column) {
  std::vector<Node> cells;
  cells.reserve(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const bool on = is_chosen(chosen, i);
    cells.push_back(h("div")
                        .cls(cell_class(on))
                        .attr("role", "columnheader")
                        .child(h("button")
                                   .cls("preview-grid__col-btn")
                                   .attr("type", "button")
                                   .attr("aria-pressed", on ? "true" : "false")
                                   .attr("aria-label", "Use column \"" + labels[i] + "\"")
                                   .attr("title", labels[i])
                                   .onclick(choose_column(selected_column, static_cast<std::int32_t>(i)))
                                   .text(on ? "\u2713 " + labels[i] : labels[i])));
  }
  return cells;
}

std::vector<Node> preview_body_rows(const std::vector<twk_core::fileparser::Row>& rows, std::size_t count,
                                    std::optional<std::int32_t> chosen, SelectedColumn selected_column) {
  std::vector<Node> out;
  // At most kMaxBodyRows rows are drawn, however many preview rows exist.
  const std::size_t shown = std::min(rows.size(), kMaxBodyRows);
  out.reserve(shown);
  for (std::size_t r = 0; r < shown; ++r) {
    std::vector<Node> cells;
    cells.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Short rows are padded with empty cells, so every row has `count` cells and a missing cell
      // can still be clicked to choose its column.
      const std::string cell = i < rows[r].size() ? rows[r][i] : std::string();
      cells.push_back(h("div")
                          .cls(cell_class(is_chosen(chosen, i)))
                          .attr("role", "cell")
                          .attr("title", cell)
                          .onclick(choose_column(selected_column, static_cast<std::int32_t>(i)))
                          .text(cell));
    }
    out.push_back(h("div").cls("preview-grid__row").attr("role", "row").children(std::move(cells)));
  }
  return out;
}

Node candidate_chips(const std::vector<CandidateChip>& chips, SelectedColumn selected_column) {
  // No chips means no "Also possible:" caption either.
  if (chips.empty()) return twk_ui::empty();
  Node block = h("div").cls("pick__alternatives").child(h("span").cls("type-caption").text("Also possible:"));
  for (const auto& c : chips) {
    block.child(twk_ui::component(
        badge::Chip, badge::ChipProps{.children = twk_ui::text(c.name + " \u00b7 " + likelihood_label(c.score)),
                                      .onclick = choose_column(selected_column, c.index)}));
  }
  return block;
}

}  // namespace twk_desktop::components::views::preview
