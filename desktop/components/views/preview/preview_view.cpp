/*
 * Shows a file's preview and lets the user choose its email column. Without an analysis only an
 * empty state is drawn. Otherwise the recommended column is preset once, and a coroutine is
 * started that reads the chosen column when Check is clicked. The heading, facts, chips, grid,
 * optional notice and action bar are then built from the app state. Grid cells, header buttons and
 * chips write state.selected_column, the Check button sends that column to the coroutine, and
 * "Choose a different file" clears the file's state and returns to Idle.
 */
#include "desktop/components/views/preview/preview_view.h"

#include <utility>

#include "desktop/components/button.h"
#include "desktop/components/empty_state.h"
#include "desktop/components/switch.h"
#include "desktop/components/views/preview/column_pick.h"
#include "desktop/components/views/preview/column_read.h"
#include "desktop/components/views/preview/file_facts.h"
#include "desktop/components/views/preview/preview_grid.h"
#include "desktop/run_choices.h"
#include "ui/tasks.h"

namespace twk_desktop::components::views::preview {

using button::Button;
using button::ButtonProps;
using button::ButtonSize;
using button::ButtonVariant;
using twk_core::fileparser::FileAnalysis;
using twk_ui::component;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

Node no_analysis() {
  return h("section").cls("view").child(component(
      empty_state::EmptyState,
      empty_state::EmptyStateProps{.heading = "No file to preview", .body = "Choose a file first."}));
}

// The screen-reader line that names the chosen column.
std::string selection_announcement(std::optional<std::int32_t> chosen, const std::vector<std::string>& labels) {
  // An index outside the labels gives no announcement text.
  if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= labels.size()) return {};
  return "Column \"" + labels[static_cast<std::size_t>(*chosen)] + "\" selected";
}

Node empty_column_notice_block() {
  return h("div")
      .cls("notice")
      .attr("role", "status")
      .child(h("p").cls("notice__title").text("No email addresses in that column"))
      .child(h("p").cls("notice__body").text(
          "After removing empty rows and duplicates nothing was left. Pick a different column or file."));
}

}  // namespace

Node PreviewView() {
  const auto state = twk_ui::use_context<state::AppState>();
  // The notice is local to the view. The coroutine sets it when a read finds nothing, and both
  // Check and "Choose a different file" clear it.
  auto empty_column_notice = twk_ui::use_signal([] { return false; });

  const std::optional<FileAnalysis> analysis = state.analysis.get();
  if (!analysis) return no_analysis();

  const std::optional<std::int32_t> recommended = recommended_column(*analysis);
  // A one-time default: it reads the choice without subscribing, so it never
  // runs again while the view stays and never overrides the user.
  twk_ui::use_effect([state, recommended] {
    if (!state.selected_column.peek()) state.selected_column.set(recommended);
  });

  // The coroutine gets the analysis as it stands at this point, together with the state and the
  // notice signal.
  auto columns = twk_ui::use_coroutine<std::int32_t>(
      [&](twk_core::runtime::UnboundedReceiver<std::int32_t> rx) {
        return parse_selected_file(std::move(rx), *analysis, state, empty_column_notice, blocking_parse_job());
      });

  const std::size_t column_count = preview_column_count(*analysis);
  // get() subscribes, so each new choice redraws the heading, highlight, chips and announcement.
  const std::optional<std::int32_t> chosen = state.selected_column.get();
  // A header override, once set, replaces the analysis's own guess about the header.
  const bool effective_header = state.header_override.get().value_or(analysis->has_header);
  const std::vector<std::string> labels = column_labels(*analysis, column_count, effective_header);
  // The pick works from the candidates, not the labels, so the heading keeps the header name even
  // when the switch is off.
  const ColumnPick pick = column_pick_state(*analysis, chosen);
  const std::vector<CandidateChip> chips = alternative_columns(*analysis, chosen);
  const bool notice = empty_column_notice.get();

  // Resets analysis, path, choice, override and notice before moving the view to Idle. Clearing
  // the choice lets the one-time default fill it again for the next file.
  auto choose_other_file = [state, empty_column_notice](Event&) {
    state.analysis.set(std::nullopt);
    state.file_path.set(std::nullopt);
    state.selected_column.set(std::nullopt);
    state.header_override.set(std::nullopt);
    empty_column_notice.set(false);
    state.view.set(state::View::Idle);
  };
  auto check_rows = [state, empty_column_notice, columns](Event&) {
    // The choice is read at click time. With nothing chosen nothing is sent, even though the
    // button is disabled then as well.
    const std::optional<std::int32_t> column = state.selected_column.peek();
    if (!column) return;
    // The notice is cleared before each read, so a repeated empty result shows it again.
    empty_column_notice.set(false);
    columns.send(*column);
  };
  auto set_header_override = [state](bool on) { state.header_override.set(on); };

  Node pick_block = h("div")
                        .cls("pick")
                        .child(h("h1").cls("type-title").text(column_heading(pick)))
                        .child(h("p").cls("type-body pick__sub").text(column_subtext(pick)))
                        .child(h("p").cls("type-caption").attr("title", analysis->file_name).text(file_facts(*analysis)))
                        .child(candidate_chips(chips, state.selected_column));

  Node grid = h("div")
                  .cls("preview-grid")
                  .attr("role", "table")
                  .attr("aria-label", "File preview. Click a column to use it for email addresses.")
                  .attr("tabindex", "0")
                  .style("--preview-cols: " + std::to_string(column_count))
                  .child(h("div")
                             .cls("preview-grid__header")
                             .attr("role", "row")
                             .children(preview_header_cells(labels, chosen, state.selected_column)))
                  .children(preview_body_rows(analysis->preview_rows, column_count, chosen, state.selected_column));

  Node action_bar =
      h("footer")
          .cls("action-bar")
          .child(h("label")
                     .cls("switch-field")
                     .child(component(switch_::Switch, switch_::SwitchProps{.label_id = "preview-header-switch-label",
                                                                            .checked = effective_header,
                                                                            .onchange = set_header_override}))
                     .child(h("span").id("preview-header-switch-label").text("First row is column names")))
          .child(h("span").cls("action-bar__spacer"))
          .child(component(Button, ButtonProps{.children = twk_ui::text(check_label(analysis->row_count)),
                                               .onclick = check_rows,
                                               .size = ButtonSize::Lg,
                                               .disabled = pick.kind == ColumnPick::Kind::NoneChosen}));

  Node col = h("div").cls("view__col view__col--wide view__col--fill");
  col.child(h("header")
                .cls("file-head")
                .child(std::move(pick_block))
                .child(component(Button, ButtonProps{.children = twk_ui::text("Choose a different file"),
                                                     .onclick = choose_other_file,
                                                     .variant = ButtonVariant::Ghost})));
  // The live region speaks the chosen column's label each time it changes.
  col.child(h("div").cls("sr-only").attr("aria-live", "polite").text(selection_announcement(chosen, labels)));
  col.child(std::move(grid));
  // The notice sits between the grid and the action bar, and only while it is set.
  if (notice) col.child(empty_column_notice_block());
  col.child(std::move(action_bar));
  return h("section").cls("preview-view view").child(std::move(col));
}

}  // namespace twk_desktop::components::views::preview
