/*
 * Builds the settings dialog and the handlers behind its controls. Each change writes an AppState
 * signal, starts a save of the state as it then is, and sets the footer status to "Saved".
 * SettingsPanel takes its state and dependencies from context, keeps one SettingsPanelSignals from
 * its first render, and starts one update-check coroutine; that coroutine runs each check on the
 * blocking executor and writes update_status, update_info and update_checking. The body and footer
 * are built only while settings_panel_open is true, but the Modal is rendered on every pass.
 * Stepper handlers capture the count shown by their render, so a step goes from the shown, clamped
 * value and not from the stored one.
 */
#include "desktop/components/settings_panel.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/runtime/spawn_blocking.h"
#include "core/util/unicode.h"
#include "desktop/components/app_deps.h"
#include "desktop/components/button.h"
#include "desktop/components/focus.h"
#include "desktop/components/input.h"
#include "desktop/components/modal.h"
#include "desktop/components/segmented.h"
#include "desktop/components/settings_save.h"
#include "desktop/components/switch.h"
#include "desktop/run_choices.h"
#include "desktop/state.h"
#include "desktop/update.h"
#include "desktop/web_pages_job.h"
#include "ui/tasks.h"

namespace twk_desktop::components::settings_panel {

using button::Button;
using button::ButtonProps;
using button::ButtonSize;
using button::ButtonVariant;
using state::AppState;
using state::Theme;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;
using twk_ui::Signal;
namespace rt = twk_core::runtime;

namespace {

// Focused by close_settings_panel and passed to the Modal as return_focus_id, so both ways of
// closing send the focus back to the same element.
constexpr const char* kReturnFocusId = "settings-trigger";
// The Modal's id; modal::panel_id of it names the panel element that check_for_updates_click
// refocuses, which the tests see as "settings-panel-panel".
constexpr const char* kModalId = "settings-panel";
// Shared by the count input's id and the refocus target used when a stepper reaches an end of the
// range.
constexpr const char* kWorkerCountId = "worker-count-input";
// Lower bound for the typed-count clamp and for the minus stepper; a stored 0 is shown and stepped
// as 1.
constexpr std::uint64_t kMinWorkerCount = 1;

// A control that this step disables loses the focus to the page, where Escape
// and Tab no longer reach the dialog: the focus moves to `holder` instead.
void keep_focus_in_dialog(std::string_view holder) { twk_ui::eval_script(focus::refocus_script(holder)); }

// An unsigned 64-bit decimal: one optional "+", then ASCII digits only.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  // Only one '+' is stripped: "++1" then fails on the second '+', and "+" alone becomes empty and
  // is rejected. A leading '-' is not stripped, so any negative text fails as a non-digit.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects a digit that would push value*10+digit past 64 bits. With value 1844674407370955161,
    // digit 5 passes ((UINT64_MAX-5)/10 equals value) and gives UINT64_MAX, while digit 6 lowers
    // the bound to ...160 and returns nullopt.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Starts the save of the signals as they are now; setting "Saved" is the
// caller's last step. A failure of this save takes "Saved" back, unless a
// later change has set it since.
void save_change(const AppState& state, const SettingsPanelSignals& panel) {
  // The counter sits behind a shared_ptr, so every copy of the panel signals, including the copies
  // captured by handlers, numbers changes from the same sequence; this change keeps its own
  // number.
  const std::uint64_t change = ++*panel.latest_change;
  save_settings_from_state(state, [save_status = panel.save_status, latest = panel.latest_change, change](bool saved) {
    // Clears the status only if the save failed, no later change has taken a newer number, and the
    // status still reads "Saved"; a failure after the footer was cleared, or after a newer change,
    // leaves the status alone.
    if (!saved && *latest == change && save_status.peek() == "Saved") save_status.set(std::string());
  });
}

// The count is written before save_change because the save reads the state as it is now. "Saved"
// comes last, after the note, which gives the write order worker_count, worker_note, save_status.
void set_worker_count(const AppState& state, const SettingsPanelSignals& panel, std::uint64_t count,
                      std::optional<std::string> note) {
  state.worker_count.set(count);
  save_change(state, panel);
  panel.worker_note.set(std::move(note));
  panel.save_status.set("Saved");
}

// Starts the open without awaiting it and discards the job's result; url and opener are moved into
// the coroutine lambda so they last as long as the task does.
void settings_download_task(std::string url, std::shared_ptr<const UrlOpener> opener) {
  twk_ui::spawn([url = std::move(url), opener = std::move(opener)]() -> twk_ui::Task<void> {
    (void)co_await open_url_job(twk_ui::blocking_executor(), url, opener);
  });
}

// --- markup ---

Node row_label(std::string text, std::optional<std::string> id = std::nullopt) {
  return h("span").attr("id", std::move(id)).cls("settings-row__label").text(std::move(text));
}

// The text nodes are wrapped in one div and the control becomes the row's second element child,
// which the tests reach with elements().at(1).
Node settings_row(std::vector<Node> text, Node control) {
  return h("div")
      .cls("settings-row")
      .child(h("div").cls("settings-row__text").children(std::move(text)))
      .child(std::move(control));
}

// The same heading_id is the h3's id and the section's aria-labelledby, which names each group by
// its title.
Node settings_group(const char* heading_id, const char* heading, std::vector<Node> rows) {
  return h("section")
      .cls("settings-group")
      .attr("aria-labelledby", heading_id)
      .child(h("h3").id(heading_id).cls("settings-group__title").text(heading))
      .child(h("div").cls("settings-group__body").children(std::move(rows)));
}

// type="button" on a plain button; `disabled` is fixed by the render that builds the button from
// its own count.
Node stepper_button(const char* label, const char* text, bool disabled, twk_ui::EventHandler onclick) {
  return h("button")
      .cls("stepper__btn")
      .attr("type", "button")
      .attr("aria-label", label)
      .flag("disabled", disabled)
      .onclick(std::move(onclick))
      .text(text);
}

Node ghost_button(const char* label, std::optional<std::string> id, bool disabled, twk_ui::EventHandler onclick) {
  return twk_ui::component(Button, ButtonProps{.children = twk_ui::text(label),
                                               .id = std::move(id),
                                               .onclick = std::move(onclick),
                                               .variant = ButtonVariant::Ghost,
                                               .disabled = disabled});
}

}  // namespace

// Idle and Checking fall through to nullopt, so no About line is shown while no result exists or a
// check is running.
std::optional<std::string> update_status_text(const UpdateCheckStatus& status) {
  switch (status.kind) {
    case UpdateCheckStatus::Kind::UpToDate: return std::string("You're up to date.");
    case UpdateCheckStatus::Kind::Available: {
      std::string text = "Version ";
      text += status.version;
      text += " is available.";
      return text;
    }
    case UpdateCheckStatus::Kind::Failed: return std::string("Couldn't reach the update server. Try again later.");
    case UpdateCheckStatus::Kind::Idle:
    case UpdateCheckStatus::Kind::Checking: break;
  }
  return std::nullopt;
}

WorkerCountEntry worker_count_from_text(std::string_view text) {
  // Trimming goes through the core unicode helper; per the tests, U+00A0, U+3000, U+0085 and
  // U+2028 count as white space, while U+200B and U+FEFF do not.
  const std::string_view trimmed = twk_core::util::trim_white_space(text);
  const auto number = parse_count(trimmed);
  std::size_t count = kDefaultWorkerCount;
  // A number out of range is clamped and text that is not a number falls back to the default. "0"
  // gives 1, and "18446744073709551615" parses and clamps to the maximum.
  if (number) count = static_cast<std::size_t>(std::clamp<std::uint64_t>(*number, kMinWorkerCount, kMaxWorkerCount));
  WorkerCountEntry entry{count, std::nullopt};
  const std::string canonical = std::to_string(count);
  // The comparison is against the trimmed text, so " 12 " gives no note, while "012" and "+12"
  // both give 12 with a note, because the canonical form "12" differs from either.
  if (canonical != trimmed) {
    std::string note = "Using ";
    note += canonical;
    note += "; the range is 1 to 64.";
    entry.note = std::move(note);
  }
  return entry;
}

SettingsPanelSignals SettingsPanelSignals::create() {
  // Arguments follow the struct's field order: no note, empty status, Idle, not checking, and a
  // change counter starting at 0.
  return SettingsPanelSignals{Signal<std::optional<std::string>>::create(std::nullopt),
                              Signal<std::string>::create(std::string()),
                              Signal<UpdateCheckStatus>::create(UpdateCheckStatus::idle()),
                              Signal<bool>::create(false), std::make_shared<std::uint64_t>(0)};
}

void on_theme_change(const AppState& state, const SettingsPanelSignals& panel, std::size_t index) {
  // Index 1 is the "dark" option in the control's option list; any other index sets Light.
  state.theme.set(index == 1 ? Theme::Dark : Theme::Light);
  save_change(state, panel);
  panel.save_status.set("Saved");
}

void on_smtp_check_change(const AppState& state, const SettingsPanelSignals& panel, bool value) {
  state.smtp_check.set(value);
  save_change(state, panel);
  panel.save_status.set("Saved");
}

// Every keystroke writes the clamped count back. The field therefore re-renders with the canonical
// value, so an emptied field shows the default at once.
void on_worker_count_input(const AppState& state, const SettingsPanelSignals& panel, std::string_view text) {
  auto entry = worker_count_from_text(text);
  set_worker_count(state, panel, entry.count, std::move(entry.note));
}

// A step that reaches the end of the range disables its own button: the focus
// goes to the count beside it.
void step_worker_count_down(const AppState& state, const SettingsPanelSignals& panel, std::size_t n) {
  // `n` is the render's shown count, already at least the minimum; a step from the minimum stays
  // there.
  const std::size_t count = n > kMinWorkerCount ? n - 1 : kMinWorkerCount;
  set_worker_count(state, panel, count, std::nullopt);
  // A refocus is queued only when the new count is at the end of the range, because only then does
  // the re-render disable the button just clicked.
  if (count == kMinWorkerCount) keep_focus_in_dialog(kWorkerCountId);
}

void step_worker_count_up(const AppState& state, const SettingsPanelSignals& panel, std::size_t n) {
  const std::size_t count = n < kMaxWorkerCount ? n + 1 : kMaxWorkerCount;
  set_worker_count(state, panel, count, std::nullopt);
  if (count == kMaxWorkerCount) keep_focus_in_dialog(kWorkerCountId);
}

void check_for_updates_click(const SettingsPanelSignals& panel,
                             const twk_ui::Coroutine<UpdateCheckRequest>& update_requests) {
  // peek reads the flag without subscribing. A second click delivered before the re-render that
  // disables the button finds it true and sends nothing.
  if (panel.update_checking.peek()) return;
  // The flag is set before the request is sent, so a click handled right after this one already
  // sees a check in progress.
  panel.update_checking.set(true);
  update_requests.send(UpdateCheckRequest{});
  // The button is disabled while the check runs: the dialog holds the focus.
  keep_focus_in_dialog(modal::panel_id(kModalId));
}

void open_help_from_settings(const AppState& state, const SettingsPanelSignals& panel) {
  // Clears the footer so the next opening starts empty; update_status is kept, so a result stays
  // visible after a trip through Help.
  panel.save_status.set(std::string());
  state.settings_panel_open.set(false);
  state.help_panel_open.set(true);
}

void close_settings_panel(const AppState& state, const SettingsPanelSignals& panel) {
  panel.save_status.set(std::string());
  // update_checking is left alone. A check still running writes its result into update_status
  // later, and the next opening shows it.
  panel.update_status.set(UpdateCheckStatus::idle());
  state.settings_panel_open.set(false);
  twk_ui::eval_script(twk_ui::focus_script(kReturnFocusId));
}

rt::Task<void> settings_update_check_task(rt::UnboundedReceiver<UpdateCheckRequest> rx, AppState state,
                                          SettingsPanelSignals panel, std::function<UpdateCheckOutcome()> check) {
  // One request is handled at a time, in order; the loop ends once recv yields nothing, which
  // happens when the channel closes.
  while (co_await rx.recv()) {
    panel.update_status.set(UpdateCheckStatus::checking());
    // The blocking call runs on the blocking executor, not on the UI task. In the tests, a check
    // that throws produces an empty outcome, which keeps the Failed status.
    const auto outcome = co_await rt::spawn_blocking(twk_ui::blocking_executor(), check);
    auto next = UpdateCheckStatus::failed();
    // Failed is the default: only None gives UpToDate, and only Found with info gives Available,
    // so Found without info is still shown as Failed.
    if (outcome && outcome->kind == UpdateCheckOutcome::Kind::None) {
      next = UpdateCheckStatus::up_to_date();
    } else if (outcome && outcome->kind == UpdateCheckOutcome::Kind::Found && outcome->info) {
      // update_info is written before the status. The render that first shows Available therefore
      // reads the new address for its Download button.
      state.update_info.set(*outcome->info);
      next = UpdateCheckStatus::available(outcome->info->version);
    }
    panel.update_status.set(std::move(next));
    // Cleared last, after the result is stored, so the button is enabled again only in a render
    // that also shows the result.
    panel.update_checking.set(false);
  }
}

namespace {

Node settings_body(const AppState& state, const SettingsPanelSignals& panel,
                   const twk_ui::Coroutine<UpdateCheckRequest>& update_requests,
                   const std::shared_ptr<const UrlOpener>& opener) {
  // The shown count; the steppers step from this render's value.
  const std::size_t n = effective_worker_count(state.worker_count.get());
  // The note decides both the red text in the hint and the input's Error variant.
  const auto note = panel.worker_note.get();
  const auto status = panel.update_status.get();
  const bool checking = panel.update_checking.get();

  Node update_button = twk_ui::empty();
  if (status.kind == UpdateCheckStatus::Kind::Available) {
    // download_update_click, bound to the address known at this render.
    const auto info = state.update_info.get();
    // The address is taken from update_info when this render runs; if update_info is empty, clicks
    // do nothing.
    auto download_update_click = [url = info ? std::optional(info->url) : std::nullopt, opener](Event&) {
      if (url) settings_download_task(*url, opener);
    };
    update_button = twk_ui::component(Button, ButtonProps{.children = twk_ui::text("Download update"),
                                                          .onclick = std::move(download_update_click)});
  } else {
    // While a check runs, the label changes and the button is disabled; the fixed id is what the
    // tests click.
    update_button = ghost_button(checking ? "Checking\u2026" : "Check for updates", std::string("settings-update-check"),
                                 checking, [panel, update_requests](Event&) {
                                   check_for_updates_click(panel, update_requests);
                                 });
  }

  std::vector<Node> worker_hint;
  // The trailing space separates the note from the standing hint, producing "Using 10; the range
  // is 1 to 64. How many…".
  if (note) worker_hint.push_back(h("span").cls("is-invalid").text(*note + " "));
  worker_hint.push_back(twk_ui::text("How many addresses are checked at the same time. 10 suits most connections."));

  std::vector<Node> about_text{row_label("Tarnwick " + std::string(APP_VERSION))};
  if (auto line = update_status_text(status)) {
    // aria-live makes the status line announced when it changes; it is also how the tests tell
    // this hint from the others.
    about_text.push_back(h("p").cls("settings-row__hint").attr("aria-live", "polite").text(std::move(*line)));
  }

  Node theme_control = twk_ui::component(
      segmented::SegmentedControl,
      segmented::SegmentedControlProps{
          .options = {{"light", "Light"}, {"dark", "Dark"}},
          .aria_label = "Theme",
          .selected = state.theme.get() == Theme::Dark ? std::size_t{1} : std::size_t{0},
          .onchange = [state, panel](std::size_t index) { on_theme_change(state, panel, index); }});
  Node smtp_control = twk_ui::component(
      switch_::Switch,
      switch_::SwitchProps{.label_id = "smtp-check-label",
                           .checked = state.smtp_check.get(),
                           .onchange = [state, panel](bool value) { on_smtp_check_change(state, panel, value); }});
  // Each stepper is disabled at its end of the range, judged from `n`, the same value its handler
  // captures.
  Node stepper = h("div").cls("stepper").children({
      stepper_button("Fewer parallel checks", "\u2212", n <= kMinWorkerCount,
                     [state, panel, n](Event&) { step_worker_count_down(state, panel, n); }),
      twk_ui::component(input::Input,
                        input::InputProps{
                            .id = kWorkerCountId,
                            .label = "Parallel checks",
                            .value = std::to_string(n),
                            .placeholder = "10",
                            .oninput = [state, panel](Event& e) { on_worker_count_input(state, panel, e.value); },
                            .hide_label = true,
                            .variant = note ? input::InputVariant::Error : input::InputVariant::Default}),
      stepper_button("More parallel checks", "+", n >= kMaxWorkerCount,
                     [state, panel, n](Event&) { step_worker_count_up(state, panel, n); }),
  });
  Node open_help = h("button")
                       .cls("btn btn--ghost btn--md")
                       .attr("type", "button")
                       .attr("aria-haspopup", "dialog")
                       .onclick([state, panel](Event&) { open_help_from_settings(state, panel); })
                       .text("Open Help");

  // The rows come in this order: theme, mailbox check, parallel checks, update status, help. The
  // update control therefore sits in the fourth row, which is index 3.
  return h("div").cls("settings").children({
      settings_group("settings-appearance", "Appearance", {settings_row({row_label("Theme")}, std::move(theme_control))}),
      settings_group(
          "settings-checking", "Checking",
          {settings_row({row_label("Mailbox check (SMTP)", std::string("smtp-check-label")),
                         h("p").cls("settings-row__hint")
                             .text("Asks each domain's own mail server whether the mailbox exists. No email is sent "
                                   "and nothing goes to a third party. If your network blocks port 25, DNS checks "
                                   "are used instead.")},
                        std::move(smtp_control)),
           settings_row({row_label("Parallel checks", std::string("worker-count-label")),
                         h("p").cls("settings-row__hint").children(std::move(worker_hint))},
                        std::move(stepper))}),
      settings_group("settings-about", "About",
                     {settings_row(std::move(about_text), std::move(update_button)),
                      settings_row({row_label("Help")}, std::move(open_help))}),
  });
}

}  // namespace

Node SettingsPanel() {
  auto state = twk_ui::use_context<AppState>();
  auto deps = twk_ui::use_context<app::AppDeps>();
  // use_hook builds the signals once and returns the same instance on every later render, so
  // notes, status and check state outlast each opening.
  const auto& panel = twk_ui::use_hook([] { return SettingsPanelSignals::create(); });
  // The one channel of update requests, and the task that answers them, for the window's life.
  auto update_requests = twk_ui::use_coroutine<UpdateCheckRequest>(
      [state, panel, check = deps.check_for_update](rt::UnboundedReceiver<UpdateCheckRequest> rx) {
        // The coroutine and its channel are made once per mount, so a check started before a close
        // keeps running and reports into the same signals.
        return settings_update_check_task(std::move(rx), state, panel, check);
      });

  // get subscribes the component, so opening and closing re-render it.
  const bool open = state.settings_panel_open.get();
  Node body = twk_ui::empty();
  Node footer = twk_ui::empty();
  // While closed, the body and footer stay empty; the tests see no markup at all in that case.
  if (open) {
    body = settings_body(state, panel, update_requests, deps.url_opener);
    footer = twk_ui::fragment({
        h("span").cls("modal-footer__status").attr("aria-live", "polite").text(panel.save_status.get()),
        ghost_button("Done", std::nullopt, false, [state, panel](Event&) { close_settings_panel(state, panel); }),
    });
  }
  return twk_ui::component(modal::Modal,
                           modal::ModalProps{.children = std::move(body),
                                             .footer = std::move(footer),
                                             .id = kModalId,
                                             .title = "Settings",
                                             .return_focus_id = std::string(kReturnFocusId),
                                             .onclose = [state, panel] { close_settings_panel(state, panel); },
                                             .open = open});
}

}  // namespace twk_desktop::components::settings_panel
