/*
 * Renders the idle screen. An empty batch queue shows the drop well with its single-file and
 * multi-file pickers, and a non-empty one shows the queue list with Add and Start actions. A
 * view-local signal, drag_accept, records the current drag as unknown, acceptable or unsupported,
 * and restyles either layout; it is cleared on leave and on drop. A single file dropped or chosen
 * onto an empty queue goes straight to the open-file coroutine, while other drops and picks join
 * the shared queue. Start hands the queue to the batch driver coroutine taken from context.
 */
#include "desktop/components/views/idle/idle_view.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error/app_error.h"
#include "core/util/text.h"
#include "desktop/components/batch_driver.h"
#include "desktop/components/button.h"
#include "desktop/components/icons.h"
#include "desktop/components/views/idle/batch_queue.h"
#include "desktop/components/views/idle/list_glyph.h"
#include "desktop/components/views/idle/open_file.h"
#include "desktop/components/views/shared/supported_file.h"
#include "desktop/platform/platform.h"
#include "desktop/state.h"
#include "ui/tasks.h"

namespace twk_desktop::components::views::idle {

using batch_driver::BatchMsg;
using button::Button;
using button::ButtonProps;
using button::ButtonSize;
using button::ButtonVariant;
using state::AppState;
using twk_core::error::AppError;
using twk_core::error::ErrorKind;
using twk_ui::Event;
using twk_ui::EventHandler;
using twk_ui::h;
using twk_ui::Node;
using twk_ui::Signal;

namespace {

using DragAccept = Signal<std::optional<bool>>;

constexpr const char* kLead =
    "Drop a spreadsheet anywhere in this window. Finds typos, dead domains and mailboxes that don't exist.";

// The handlers of the view, made on each render with the current handles.
struct Handlers {
  EventHandler drag_over;
  EventHandler drag_leave;
  EventHandler drop;
  EventHandler choose_file;
  EventHandler add_files;
  EventHandler start;
};

// Exactly one path on an empty queue opens it; anything else goes to the queue.
void on_drop_files(const AppState& state, const DragAccept& drag_accept,
                   const twk_ui::Coroutine<std::filesystem::path>& open_file, const Event& event) {
  // The hint is cleared first, so the highlight ends whatever the drop turns out to be.
  drag_accept.set(std::nullopt);
  const std::vector<std::filesystem::path>& paths = event.paths;
  // Only an empty queue lets a single dropped file open directly; once entries are queued, even
  // one file joins the queue.
  const bool queue_empty = state.batch_queue.with_peek([](const auto& queue) { return queue.empty(); });
  if (paths.size() == 1 && queue_empty) {
    // The path is sent without a type check in this function.
    open_file.send(paths.front());
    return;
  }
  std::vector<QueuedFile> items = queue_items_from_paths(paths);
  // Reached when nothing dropped is supported, including a drop that carried no paths. The error
  // is set and the queue is left untouched.
  if (items.empty()) {
    state.error.set(AppError("None of those files are supported. Use CSV, XLSX or XLS files.", ErrorKind::BadInput));
    return;
  }
  enqueue_files(state, items);
}

Node button(const char* label, std::optional<std::string> id, EventHandler onclick, ButtonVariant variant,
            ButtonSize size, bool disabled = false) {
  return twk_ui::component(Button, ButtonProps{.children = twk_ui::text(label),
                                               .id = std::move(id),
                                               .onclick = std::move(onclick),
                                               .variant = variant,
                                               .size = size,
                                               .disabled = disabled});
}

Node drop_well_layout(std::optional<bool> drag_accept, const Handlers& on) {
  const char* cls = "dropwell";
  const char* heading = "Check your list before you hit send.";
  const char* lead = kLead;
  // nullopt keeps the default heading and lead. true and false each switch the class and heading,
  // and only the unsupported case swaps the lead for the format hint.
  if (drag_accept == true) {
    cls = "dropwell is-active";
    heading = "Drop it to start";
  } else if (drag_accept == false) {
    cls = "dropwell is-invalid";
    heading = "That file type isn't supported";
    lead = "Use a CSV, XLSX or XLS file.";
  }
  return h("div")
      .cls("view__col idle-col")
      .child(h("div")
                 .cls(cls)
                 .child(twk_ui::component(ListGlyph))
                 .child(h("header")
                            .cls("dropwell__copy")
                            .child(h("h1").cls("type-display dropwell__heading").text(heading))
                            .child(h("p").cls("type-lead").text(lead)))
                 .child(h("div")
                            .cls("dropwell__actions")
                            .child(button("Choose file…", std::nullopt, on.choose_file, ButtonVariant::Primary,
                                          ButtonSize::Lg))
                            .child(h("p")
                                       .cls("dropwell__caption")
                                       .text("CSV, XLSX or XLS. ")
                                       .child(h("button")
                                                  .cls("link")
                                                  .id("batch-pick-trigger")
                                                  .onclick(on.add_files)
                                                  .text("Check several files at once")))))
      .child(
          h("p")
              .cls("privacy-note")
              .child(twk_ui::component(icons::Icon, icons::IconProps{.name = icons::IconName::Lock, .size = 13}))
              .text("Your list never leaves this computer."));
}

Node queue_layout(const std::vector<QueuedFile>& queue, bool running, std::optional<bool> drag_accept,
                  const AppState& state, const Handlers& on) {
  // Only Pending entries count toward the Start label and its enabled state; processed, skipped or
  // failed entries do not.
  const auto pending = static_cast<std::size_t>(std::count_if(
      queue.begin(), queue.end(), [](const QueuedFile& e) { return e.status.kind == FileStatus::Kind::Pending; }));
  // One pending entry gives "Check 1 file" and two give "Check 2 files". None gives "Check 0
  // files", and the button is then disabled.
  const std::string start_label = pending == 1 ? "Check 1 file" : "Check " + std::to_string(pending) + " files";

  // The caption counts every entry through format_count, not just the pending ones, so it can
  // differ from the Start label.
  Node col = h("div")
                 .cls("view__col view__col--fill batch-queue")
                 .child(h("header")
                            .cls("view-header")
                            .child(h("h1").cls("type-title").text("Files to check"))
                            .child(h("p")
                                       .cls("type-caption")
                                       .text(twk_core::util::format_count(queue.size()) +
                                             " files. Drop more here or add them below.")))
                 .child(h("ul")
                            .cls("group-list")
                            .attr("aria-label", "Files to check")
                            .children(queue_rows(queue, running, state)));
  // A hint is added only while a drag has a verdict; nullopt adds nothing.
  if (drag_accept == true) {
    col.child(h("p").cls("drop-hint").text("Release to add to the list"));
  } else if (drag_accept == false) {
    col.child(h("p").cls("drop-hint is-invalid").text("That file type isn't supported"));
  }
  // Start is disabled when nothing is pending or while a run is under way; start_batch itself also
  // ignores calls during a run.
  col.child(h("div")
                .cls("action-bar")
                .child(button("Add files…", std::nullopt, on.add_files, ButtonVariant::Ghost, ButtonSize::Md))
                .child(h("span").cls("action-bar__spacer"))
                .child(button(start_label.c_str(), "start-batch-trigger", on.start, ButtonVariant::Primary,
                              ButtonSize::Lg, pending == 0 || running)));
  return col;
}

// "Choose file…": the single-file open dialog; the chosen path goes to the
// path coroutine unchecked (the open-file task checks its type).
twk_core::runtime::Task<void> pick_file(std::shared_ptr<platform::FileDialogs> dialogs,
                                        twk_ui::Coroutine<std::filesystem::path> open_file) {
  const std::vector<std::filesystem::path> chosen = co_await dialogs->open(false, spreadsheet_filter());
  // An empty result, such as a dismissed dialog, sends nothing; otherwise only the first chosen
  // path is used.
  if (chosen.empty()) co_return;
  open_file.send(chosen.front());
}

}  // namespace

std::optional<bool> drag_state(const Event& event) {
  // A drag that carries no paths gives no verdict. Otherwise only the first path's type decides,
  // so a set starting with a CSV reads as acceptable whatever follows.
  if (event.paths.empty()) return std::nullopt;
  return shared::is_supported_file(event.paths.front());
}

Node IdleView() {
  const AppState state = twk_ui::use_context<AppState>();
  // The signal is local to this view, so the drag state starts empty whenever the view is mounted
  // again.
  const DragAccept drag_accept = twk_ui::use_signal([] { return std::optional<bool>(); });
  const twk_ui::Coroutine<std::filesystem::path> open_file = init_open_file_coroutine(state);
  // Without a batch coroutine in context, a default-constructed handle is used so the view still
  // renders.
  const auto batch = twk_ui::try_use_context<twk_ui::Coroutine<BatchMsg>>().value_or(twk_ui::Coroutine<BatchMsg>());
  const auto dialogs = twk_ui::use_context<platform::Platform>().dialogs;

  const std::vector<QueuedFile> queue = state.batch_queue.get();
  const bool running = state.batch_running.get();
  const std::optional<bool> accept = drag_accept.get();

  Handlers on;
  // A drag whose paths are not reported counts as acceptable: drag_state's nullopt becomes true
  // here, so the well lights up.
  on.drag_over = [drag_accept](Event& e) { drag_accept.set(drag_state(e).value_or(true)); };
  on.drag_leave = [drag_accept](Event&) { drag_accept.set(std::nullopt); };
  on.drop = [state, drag_accept, open_file](Event& e) { on_drop_files(state, drag_accept, open_file, e); };
  on.choose_file = [dialogs, open_file](Event&) { twk_ui::spawn(pick_file(dialogs, open_file)); };
  on.add_files = [state, dialogs](Event&) { twk_ui::spawn(pick_files(state, dialogs)); };
  on.start = [state, batch](Event&) { start_batch(state, batch); };

  // The queue, not the drag, chooses the layout; a drag only restyles whichever layout is shown.
  Node layout = queue.empty() ? drop_well_layout(accept, on) : queue_layout(queue, running, accept, state, on);
  // dragenter and dragover share one handler. data-dragging is "true" for any drag with a verdict,
  // unsupported ones included, and "false" only when accept is empty.
  return h("div")
      .cls("idle-view view")
      .attr("data-dragging", accept ? "true" : "false")
      .ondragenter(on.drag_over)
      .ondragover(on.drag_over)
      .ondragleave(on.drag_leave)
      .ondrop(on.drop)
      .child(std::move(layout));
}

}  // namespace twk_desktop::components::views::idle
