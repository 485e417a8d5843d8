/*
 * Renders the screen shown while addresses are checked, and starts the single-file check.
 * ProcessingView reads shared AppState (progress, batch flags, parsed list, mailbox-check setting)
 * and a local run_status signal on every render. A coroutine hook hands the setup to
 * run_validation, with a starter that calls start_validation_run under the view's abort handle.
 * That handle is made in a hook on the first render, so Cancel or unmounting can abort it whether
 * or not the run has begun. A failure swaps the count, percentage, ticker and Cancel for an error
 * title and "Start over"; a batch run shows its file position and gets no ticker and no Cancel.
 */
#include "desktop/components/views/processing/processing_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/util/text.h"
#include "desktop/components/app_deps.h"
#include "desktop/components/button.h"
#include "desktop/components/progress.h"
#include "desktop/components/views/processing/run_validation.h"
#include "desktop/components/views/processing/ticker.h"
#include "desktop/components/views/shared/start_over.h"
#include "desktop/platform/platform.h"
#include "ui/tasks.h"

namespace twk_desktop::components::views::processing {

using button::Button;
using button::ButtonProps;
using button::ButtonSize;
using button::ButtonVariant;
using twk_core::util::format_count;
using twk_ui::component;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Saturates rather than wrapping: 5,000,000,000 becomes 4,294,967,295, so the bar still sees a
// full-range count.
std::uint32_t clamp_u32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min(v, kU32Max)); }

// Running, and any value not listed, keeps the Normal tone.
progress::ProgressTone tone_of(RunStatus status) {
  switch (status) {
    case RunStatus::Finished: return progress::ProgressTone::Complete;
    case RunStatus::Failed: return progress::ProgressTone::Error;
    case RunStatus::Running: break;
  }
  return progress::ProgressTone::Normal;
}

// `active` is zero-based and may run past the queue. min pins it to the last file: active 7 with 3
// queued gives "File 3 of 3", and active 1 gives "File 2 of 3".
std::string batch_position(std::size_t active, std::size_t queued) {
  if (queued == 0) return "No files";
  const std::size_t i = std::min(active + 1, queued);
  return "File " + format_count(i) + " of " + format_count(queued);
}

const char* mode_note(bool smtp_check) {
  return smtp_check ? "Each domain's DNS records are looked up and its mail server is asked whether the mailbox "
                      "exists. No email is sent, and the list is never uploaded."
                    : "Each domain's DNS and MX records are looked up from this computer. The list itself is never "
                      "uploaded.";
}

Node action_button(const char* label, twk_ui::EventHandler onclick) {
  return component(Button, ButtonProps{.children = twk_ui::text(label),
                                       .onclick = std::move(onclick),
                                       .variant = ButtonVariant::Ghost});
}

}  // namespace

// done above total is capped at 100 (9 of 3 gives 100). std::round takes halves away from zero:
// 1/200 is 0.5, giving 1; 1/400 is 0.25, giving 0; 2/3 is 66.67, giving 67.
std::uint32_t progress_percent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  const double pct = std::min(100.0, static_cast<double>(done) / static_cast<double>(total) * 100.0);
  return static_cast<std::uint32_t>(std::clamp(std::round(pct), 0.0, static_cast<double>(kU32Max)));
}

Node ProcessingView() {
  const auto state = twk_ui::use_context<state::AppState>();
  const auto platform = twk_ui::use_context<platform::Platform>();
  auto run_status = twk_ui::use_signal([] { return RunStatus::Running; });
  // The run's handle exists from the view's first render, before the run: so
  // Cancel, or the view's end, at any moment, means that no run starts (one
  // spawned under an aborted handle never runs) and a started one stops.
  const twk_core::runtime::AbortHandle run_handle = twk_ui::use_hook([&] {
    return twk_core::runtime::AbortOnDrop(
        twk_core::runtime::AbortHandle::before_spawn(twk_core::runtime::make_strand(platform.runtime)));
  }).handle();
  // The receiver is unused. make_prober is copied into the starter, so the starter keeps its own
  // factory once this hook returns.
  twk_ui::use_coroutine<Tick>([&](twk_core::runtime::UnboundedReceiver<Tick>) {
    const auto deps = twk_ui::use_context<app::AppDeps>();
    RunStarter start = [make_prober = deps.make_prober](RunRequest request,
                                                        const twk_core::runtime::AbortHandle& handle) {
      start_validation_run(handle, std::move(request), make_prober);
    };
    return run_validation(ValidationSetup{twk_ui::use_context<twk_core::resolver::ResolverContext>(), state,
                                          run_status, run_handle, std::move(start)});
  });

  // Reading these signals here makes every tick and status change re-render the view.
  const auto [done, total] = state.progress.get();
  const RunStatus status = run_status.get();
  const bool failed = status == RunStatus::Failed;
  const bool batch = state.batch_running.get();
  const bool smtp_check = state.smtp_check.get();

  Node eyebrow = h("div").cls("processing__eyebrow");
  eyebrow.child(h("h1").cls("type-title").text(failed ? std::string("The check didn't finish")
                                                       : "Checking " + format_count(total) + " addresses"));
  std::vector<TickerRow> ticker;
  if (batch) {
    const std::size_t active = state.batch_active_index.get();
    const std::size_t queued = state.batch_queue.with([](const auto& q) { return q.size(); });
    eyebrow.child(h("span").cls("processing__batch").text(batch_position(active, queued)));
  } else {
    // done is copied into the lambda, whose parse result yields no rows when nothing was parsed.
    // That empty ticker then hides the ticker block below.
    ticker = state.parse_result.with([done = done](const auto& parsed) {
      if (!parsed) return std::vector<TickerRow>{};
      return ticker_list(parsed->emails, current_position(done, parsed->emails.size()));
    });
  }

  Node col = h("div").cls("view__col processing");
  col.child(std::move(eyebrow));
  // The percentage is hidden from screen readers because the bar below already reports done and
  // total.
  if (!failed) {
    col.child(h("p").cls("processing__pct type-stat").attr("aria-hidden", "true").text(
        std::to_string(progress_percent(done, total)) + "%"));
  }
  col.child(component(progress::ProgressBar,
                      progress::ProgressBarProps{.label = "Checking addresses",
                                                 .done = clamp_u32(done),
                                                 .total = clamp_u32(total == 0 ? 1 : total),
                                                 .show_count = true,
                                                 .tone = tone_of(status)}));
  if (!failed && !ticker.empty()) {
    col.child(h("div").cls("ticker").attr("aria-hidden", "true").child(
        h("div").cls("ticker__rows").children(ticker_rows(ticker))));
  }
  col.child(h("p").cls("type-caption processing__note").text(mode_note(smtp_check)));

  Node actions = h("div").cls("processing__actions");
  if (failed) {
    // After a failed check the single-file flow starts afresh, so the next file
    // does not inherit this one's column or header choice.
    actions.child(action_button("Start over", [state](Event&) {
      // The error is cleared first so the next flow does not open on the old failure.
      state.error.set(std::nullopt);
      shared::start_over(state);
    }));
  } else if (!batch) {
    // The run is aborted before progress is reset and the view returns to Preview. parse_result is
    // left alone, so the preview shows the same list.
    actions.child(action_button("Cancel", [state, run_handle](Event&) {
      run_handle.abort();
      state.progress.set({0, 0});
      state.view.set(state::View::Preview);
    }));
  }
  col.child(std::move(actions));
  // Everything sits in one column inside the section, in order: title, percentage, bar, ticker,
  // note, then actions.
  return h("section").cls("processing-view view").child(std::move(col));
}

}  // namespace twk_desktop::components::views::processing
