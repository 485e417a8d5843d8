/*
 * Renders the results screen in one of three layouts. Finished batch files without a single-file
 * outcome get the multi-file summary and file list. A missing outcome or an outcome with a zero
 * total gets an empty state. Otherwise the single-file layout is shown: summary and reasons, a
 * filter-and-search toolbar, the table or its empty block, an action bar and the export dialog.
 * The row list, the summary and the batch results are memoized from the run_result and batch_queue
 * signals. The filtered rows live in a FilterCache held by a hook. A change of filter or search
 * resets the table's scroll, in both the signals and the page.
 */
#include "desktop/components/views/results/results_view.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/text.h"
#include "desktop/components/button.h"
#include "desktop/components/empty_state.h"
#include "desktop/components/focus.h"
#include "desktop/components/icons.h"
#include "desktop/components/input.h"
#include "desktop/components/modal.h"
#include "desktop/components/segmented.h"
#include "desktop/components/views/results/batch_results.h"
#include "desktop/components/views/results/exports.h"
#include "desktop/components/views/results/reasons.h"
#include "desktop/components/views/shared/start_over.h"
#include "desktop/components/views/results/summary.h"
#include "desktop/components/views/results/table.h"
#include "desktop/platform/platform.h"
#include "ui/tasks.h"

namespace twk_desktop::components::views::results {

using button::Button;
using button::ButtonProps;
using button::ButtonSize;
using button::ButtonVariant;
using state::AppState;
using twk_core::engine::MailboxStats;
using twk_core::engine::RunOutcome;
using twk_core::util::format_count;
using twk_ui::component;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;
using twk_ui::Signal;

namespace {

// The search input uses this id, and clearing the search refocuses the input through it.
constexpr std::string_view kSearchFieldId = "results-filter";

// What the head of the single-file results shows, derived once per outcome.
struct OutcomeSummary {
  // Computed by share_percent from the valid count over the outcome's total, not over valid +
  // invalid.
  std::uint32_t percent = 0;
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
  std::uint64_t dns_failed = 0;
  std::vector<SmtpNote> notes;
  std::vector<ReasonLine> reasons;
};

// The failed-lookup note, when present, always comes before the mailbox note.
std::vector<SmtpNote> check_notes(std::uint64_t dns_failed, const std::optional<MailboxStats>& mailbox) {
  std::vector<SmtpNote> notes;
  if (auto note = dns_failure_note(dns_failed)) notes.push_back(std::move(*note));
  if (auto note = smtp_note(mailbox)) notes.push_back(std::move(*note));
  return notes;
}

// Reason shares are taken over the invalid count, so they describe the bounced addresses only,
// while percent is taken over the run's total.
OutcomeSummary summarize(const RunOutcome& o) {
  OutcomeSummary s;
  s.valid = o.valid.size();
  s.invalid = o.invalid.size();
  s.percent = share_percent(s.valid, o.total);
  s.dns_failed = o.dns_failed;
  s.notes = check_notes(o.dns_failed, o.mailbox);
  s.reasons = reason_lines(group_reasons(o.invalid), s.invalid);
  return s;
}

// True as soon as any queued file has left Pending, whatever its outcome.
bool batch_finished_any(const std::vector<QueuedFile>& queue) {
  return std::any_of(queue.begin(), queue.end(),
                     [](const QueuedFile& e) { return e.status.kind != FileStatus::Kind::Pending; });
}

// The filtered rows, kept while the list, the filter and the needle stay.
struct FilterCache {
  // Compared by pointer identity: a newly built RowList invalidates the cache even when its
  // contents are equal.
  std::shared_ptr<const RowList> list;
  ResultFilter filter = ResultFilter::All;
  std::string needle;
  std::shared_ptr<const FilteredRows> rows;
};

std::shared_ptr<const FilteredRows> filtered(FilterCache& cache, const RunOutcome& outcome,
                                             const std::shared_ptr<const RowList>& list, ResultFilter filter,
                                             const std::string& search_text) {
  // The key uses the needle from search_needle instead of the raw text, so texts that give the
  // same needle reuse the same rows.
  std::string needle = search_needle(search_text);
  if (cache.rows && cache.list == list && cache.filter == filter && cache.needle == needle) return cache.rows;
  // The outcome itself is not part of the key; the list pointer, rebuilt for each new outcome,
  // stands for it.
  cache.rows = std::make_shared<const FilteredRows>(filter_rows(outcome, *list, filter, search_text));
  cache.list = list;
  cache.filter = filter;
  cache.needle = std::move(needle);
  return cache.rows;
}

Node view_section(Node column) { return h("section").cls("results-view view").child(std::move(column)); }

Node start_over_button(twk_ui::EventHandler onclick) {
  return component(Button, ButtonProps{.children = twk_ui::text("Start over"),
                                       .onclick = std::move(onclick),
                                       .variant = ButtonVariant::Ghost});
}

// The only action is the button, which returns to file choice through shared::start_over.
Node no_results_layout(const AppState& state) {
  auto choose = component(Button, ButtonProps{.children = twk_ui::text("Choose a file…"),
                                              .onclick = [state](Event&) { shared::start_over(state); },
                                              .size = ButtonSize::Lg});
  return view_section(h("div").cls("view__col").child(component(
      empty_state::EmptyState, empty_state::EmptyStateProps{.action = std::move(choose),
                                                            .heading = "No results to show",
                                                            .body = "This run didn't check any addresses."})));
}

Node batch_layout(const AppState& state, const BatchResults& b, const std::vector<QueuedFile>& queue) {
  Node column = h("div").cls("view__col view__col--wide");
  // With no checked addresses, the summary is replaced by an empty state without an action, and
  // the file list and Start over still follow.
  if (b.total == 0) {
    column.child(component(empty_state::EmptyState,
                           empty_state::EmptyStateProps{.heading = "No files could be checked",
                                                        .body = "None of the files had a usable email column. Open "
                                                                "one on its own to pick the column by hand."}));
  } else {
    // Out of every queued file, so that skipped and failed files count too.
    const std::string caption = "deliverable across " + format_count(b.files.size()) + " of " +
                                format_count(queue.size()) + " files";
    // The batch summary passes no duplicate count (nullopt), and its notes come from the combined
    // batch counts.
    column.child(h("div")
                     .cls("summary")
                     .child(summary_block(share_percent(b.valid, b.total), caption, b.valid, b.invalid,
                                          std::nullopt, check_notes(b.dns_failed, b.mailbox)))
                     .child(reasons_list(b.reasons, b.dns_failed)));
  }
  column.child(h("h2").cls("type-heading section-heading").text("Files"));
  column.child(h("ul")
                   .cls("group-list")
                   .attr("aria-label", "Per-file results")
                   .children(file_result_rows(file_rows(queue, b.files))));
  // A batch restarts through start_over_batch, not through the single-file shared::start_over.
  column.child(h("footer").cls("action-bar").child(start_over_button([state](Event&) { start_over_batch(state); })));
  return view_section(std::move(column));
}

// Holds references to the state and the summary, so an instance is valid only within the render
// call that builds it.
struct SingleInputs {
  const AppState& state;
  Signal<ResultFilter> filter;
  Signal<std::string> search_text;
  const OutcomeSummary& summary;
  std::optional<std::uint64_t> duplicates;
  std::shared_ptr<const FilteredRows> rows;
  std::size_t total;
  TableScroll scroll;
  ExportContext exports;
  std::optional<std::string> status;
  bool busy;
  bool modal_open;
};

Node toolbar(const SingleInputs& in, ResultFilter filter, const std::string& search, bool narrowed) {
  using segmented::SegmentedControl;
  using segmented::SegmentedControlProps;
  // filter_at maps a segment position to a filter. The selected position is the enum's value cast
  // to an index, so the enum order must match the All, Valid, Invalid options.
  auto set_filter = [f = in.filter](std::size_t position) { f.set(filter_at(position)); };
  // Every input event writes the search signal, which re-renders the view and refilters the rows.
  auto on_search_input = [s = in.search_text](Event& e) { s.set(e.value); };
  return h("div")
      .cls("toolbar")
      .child(component(SegmentedControl,
                       SegmentedControlProps{.options = {{"all", "All"}, {"valid", "Valid"}, {"invalid", "Invalid"}},
                                             .aria_label = "Show",
                                             .selected = static_cast<std::size_t>(filter),
                                             .onchange = std::move(set_filter)}))
      .child(h("div").cls("toolbar__search").child(component(
          input::Input, input::InputProps{.id = std::string(kSearchFieldId),
                                          .label = "Search addresses",
                                          .value = search,
                                          .placeholder = "Search",
                                          .oninput = std::move(on_search_input),
                                          .hide_label = true,
                                          .variant = input::InputVariant::Search})))
      .child(h("span").cls("toolbar__spacer"))
      .child(h("span")
                 .cls("toolbar__count")
                 .attr("aria-live", "polite")
                 .text(counter_text(in.rows->size(), in.total, narrowed)));
}

Node table_block(const SingleInputs& in, const std::string& search) {
  // Any matching row shows the table, which also reads the run result directly and shares the
  // scroll signals.
  if (in.rows->size() != 0) {
    return component(ResultsTable,
                     ResultsTableProps{.run_result = in.state.run_result, .rows = in.rows, .scroll = in.scroll});
  }
  // The link goes with the empty block: the focus it held goes to the field just cleared.
  auto clear_search = [f = in.filter, s = in.search_text](Event&) {
    // Clearing resets both the search and the filter. The empty block with this link disappears on
    // the next render, so a script moves focus to the search field.
    s.set(std::string());
    f.set(ResultFilter::All);
    twk_ui::eval_script(focus::refocus_script(kSearchFieldId));
  };
  return h("div")
      .cls("table-empty")
      .child(h("p").cls("type-body").text("No addresses match “" + search + "”."))
      .child(h("button").cls("link").onclick(std::move(clear_search)).text("Clear search"));
}

Node action_bar(const SingleInputs& in, bool narrowed) {
  using icons::Icon;
  using icons::IconName;
  using icons::IconProps;
  const AppState& state = in.state;
  Node bar = h("footer").cls("action-bar");
  bar.child(start_over_button([state](Event&) { shared::start_over(state); }));
  bar.child(h("span").cls("action-bar__spacer"));
  // An export status message takes precedence over the narrowed-view note.
  if (in.status) {
    bar.child(h("span").cls("action-bar__status").attr("role", "status").text(*in.status));
  } else if (narrowed) {
    bar.child(h("span").cls("action-bar__note").text("Exports include every address, not just this view."));
  }
  // Disabled while an export is in flight. Its id is where focus returns when the export dialog
  // closes.
  bar.child(component(Button, ButtonProps{.children = twk_ui::text("Other exports…"),
                                          .id = std::string(kExportMoreTriggerId),
                                          .onclick = [state](Event&) { open_export_choices(state); },
                                          .variant = ButtonVariant::Ghost,
                                          .disabled = in.busy,
                                          .opens_dialog = true}));
  Node label = twk_ui::fragment({component(Icon, IconProps{.name = IconName::Download, .size = 15}),
                                 twk_ui::text("Export cleaned file")});
  // The export context is captured by value, so the handler keeps its own copy of the state, the
  // status signal, the dialogs and the executor.
  bar.child(component(Button, ButtonProps{.children = std::move(label),
                                          .id = std::string(kExportCleanedTriggerId),
                                          .onclick = [ctx = in.exports](Event&) { export_cleaned(ctx); },
                                          .size = ButtonSize::Lg,
                                          .disabled = in.busy}));
  return bar;
}

// Always rendered; whether it is shown comes from the state's export_modal_open, and closing it
// goes through close_export_choices.
Node export_dialog(const SingleInputs& in) {
  const AppState& state = in.state;
  return component(modal::Modal,
                   modal::ModalProps{
                       .children = h("div").cls("choice-list").children(export_choices(in.exports, in.busy)),
                       .id = "export-options",
                       .title = "Export",
                       .return_focus_id = std::string(kExportMoreTriggerId),
                       .onclose = [state] { close_export_choices(state); },
                       .open = in.modal_open});
}

Node single_layout(const SingleInputs& in, ResultFilter filter, const std::string& search) {
  // narrowed drives both the toolbar counter text and the action bar note.
  const bool narrowed = is_narrowed(filter, search);
  const OutcomeSummary& s = in.summary;
  return view_section(h("div")
                          .cls("view__col view__col--wide view__col--fill")
                          .child(h("div")
                                     .cls("summary")
                                     .child(summary_block(s.percent, "deliverable", s.valid, s.invalid,
                                                          in.duplicates, s.notes))
                                     .child(reasons_list(s.reasons, s.dns_failed)))
                          .child(toolbar(in, filter, search, narrowed))
                          .child(table_block(in, search))
                          .child(action_bar(in, narrowed))
                          .child(export_dialog(in)));
}

}  // namespace

Node ResultsView() {
  const auto state = twk_ui::use_context<AppState>();
  const auto platform = twk_ui::use_context<platform::Platform>();
  auto filter = twk_ui::use_signal(ResultFilter::All);
  auto search_text = twk_ui::use_signal(std::string());
  // Starts at the key of the default filter and an empty search, so the first render does not
  // trigger a scroll reset.
  auto last_filter_key = twk_ui::use_signal([] { return filter_key(ResultFilter::All, ""); });
  auto scroll_offset = twk_ui::use_signal(0.0f);
  auto viewport_height = twk_ui::use_signal(1080.0f);
  auto first_visible_row = twk_ui::use_signal(std::size_t{0});
  auto export_status = twk_ui::use_signal(std::optional<std::string>());

  // Kept per outcome (and per queue): rebuilt only when those signals change.
  const auto list = twk_ui::use_memo([&] {
    return state.run_result.with([](const std::optional<RunOutcome>& o) {
      return o ? std::make_shared<const RowList>(*o) : std::shared_ptr<const RowList>();
    });
  });
  const auto summary = twk_ui::use_memo([&] {
    return state.run_result.with([](const std::optional<RunOutcome>& o) {
      return o ? std::make_shared<const OutcomeSummary>(summarize(*o)) : std::shared_ptr<const OutcomeSummary>();
    });
  });
  const auto batch = twk_ui::use_memo([&] {
    // A single-file outcome suppresses the batch layout, and the batch results are built only from
    // finished files.
    const bool single = state.run_result.with([](const std::optional<RunOutcome>& o) { return o.has_value(); });
    return state.batch_queue.with([single](const std::vector<QueuedFile>& queue) {
      if (single || !batch_finished_any(queue)) return std::shared_ptr<const BatchResults>();
      return std::make_shared<const BatchResults>(combine_batch_results(finished_files(queue)));
    });
  });
  // use_hook keeps the same FilterCache across renders, and the reference lets filtered() update
  // it in place.
  auto& cache = twk_ui::use_hook([] { return FilterCache{}; });

  // A finished queue without a single-file outcome: the multi-file results.
  if (batch) {
    return state.batch_queue.with([&](const std::vector<QueuedFile>& queue) { return batch_layout(state, *batch, queue); });
  }
  // Also covers an outcome with a zero total, so the layout below always has at least one checked
  // address.
  if (!list || !summary ||
      state.run_result.with([](const std::optional<RunOutcome>& o) { return !o || o->total == 0; })) {
    return no_results_layout(state);
  }

  // Always engaged: a missing parse result gives 0, so the summary always receives a duplicate
  // count.
  const std::optional<std::uint64_t> duplicates = state.parse_result.with(
      [](const auto& p) { return std::optional<std::uint64_t>(p ? p->duplicates : 0); });
  const ResultFilter current_filter = filter.get();
  const std::string search = search_text.get();
  std::shared_ptr<const FilteredRows> rows = state.run_result.with([&](const std::optional<RunOutcome>& o) {
    return filtered(cache, *o, list, current_filter, search);
  });

  // A new filter or search shows the list from its top, in the signals and in the page.
  const std::uint64_t key = filter_key(current_filter, search);
  // Set only when the key differs, so the scroll resets once per change and not on every render.
  if (key != last_filter_key.peek()) {
    last_filter_key.set(key);
    scroll_offset.set(0.0f);
    first_visible_row.set(0);
    // Scrolls the page's table to the top as well, because resetting the signals alone would leave
    // the page's scroll position where it was.
    twk_ui::eval_script(scroll_table_script(0));
  }

  // total is the unfiltered list size, which the toolbar counter compares with the filtered rows.
  SingleInputs in{state,
                  filter,
                  search_text,
                  *summary,
                  duplicates,
                  std::move(rows),
                  list->size(),
                  TableScroll{scroll_offset, viewport_height, first_visible_row},
                  ExportContext{state, export_status, platform.dialogs, twk_ui::blocking_executor()},
                  export_status.get(),
                  state.export_in_flight.get(),
                  state.export_modal_open.get()};
  return single_layout(in, current_filter, search);
}

}  // namespace twk_desktop::components::views::results
