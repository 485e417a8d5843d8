#pragma once
// SettingsPanel: the settings dialog; every change is saved at once. It stays
// mounted for the window's life (open while settings_panel_open is true), so
// its notes, its footer status and its update check outlive each opening.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/state.h"
#include "desktop/update.h"
#include "ui/node.h"
#include "ui/tasks.h"

namespace twk_desktop::components::settings_panel {

twk_ui::Node SettingsPanel();

// Where the panel's own update check stands.
struct UpdateCheckStatus {
  enum class Kind : std::uint8_t { Idle = 0, Checking = 1, UpToDate = 2, Available = 3, Failed = 4 };
  Kind kind = Kind::Idle;
  std::string version;  // Available: the offered version's text

  static UpdateCheckStatus idle() { return {Kind::Idle, {}}; }
  static UpdateCheckStatus checking() { return {Kind::Checking, {}}; }
  static UpdateCheckStatus up_to_date() { return {Kind::UpToDate, {}}; }
  static UpdateCheckStatus available(std::string version) { return {Kind::Available, std::move(version)}; }
  static UpdateCheckStatus failed() { return {Kind::Failed, {}}; }
  friend bool operator==(const UpdateCheckStatus&, const UpdateCheckStatus&) = default;
};

// The About row's line for a status; none while idle or checking.
std::optional<std::string> update_status_text(const UpdateCheckStatus& status);

// What a text typed into the parallel-checks field stands for: the count in
// use (10 for no number, 1 for 0, 64 above 64) and, when the text (trimmed of
// white space) is not that count's plain decimal form, the note that names it.
struct WorkerCountEntry {
  std::size_t count = 0;
  std::optional<std::string> note;
  friend bool operator==(const WorkerCountEntry&, const WorkerCountEntry&) = default;
};
WorkerCountEntry worker_count_from_text(std::string_view text);

// The update-check coroutine's message: a request without content.
struct UpdateCheckRequest {};

// The panel's own signals, made at its first render and kept for its life.
struct SettingsPanelSignals {
  twk_ui::Signal<std::optional<std::string>> worker_note;  // the parallel-checks row's note
  twk_ui::Signal<std::string> save_status;                 // the footer's status
  twk_ui::Signal<UpdateCheckStatus> update_status;
  twk_ui::Signal<bool> update_checking;  // from a click until that check's result is stored
  // Numbers the changes, so that only the save which set "Saved" takes it back.
  std::shared_ptr<std::uint64_t> latest_change;

  // No note, empty status, Idle, not checking.
  static SettingsPanelSignals create();
};

// The panel's handlers, each writing in the order of its steps. `n` is the
// count shown by the render that made the handler.
void on_theme_change(const state::AppState& state, const SettingsPanelSignals& panel, std::size_t index);
void on_smtp_check_change(const state::AppState& state, const SettingsPanelSignals& panel, bool value);
void on_worker_count_input(const state::AppState& state, const SettingsPanelSignals& panel, std::string_view text);
// A step to the end of the range, which disables its button, keeps the focus
// in the dialog on the count field.
void step_worker_count_down(const state::AppState& state, const SettingsPanelSignals& panel, std::size_t n);
void step_worker_count_up(const state::AppState& state, const SettingsPanelSignals& panel, std::size_t n);
// Reads update_checking when clicked: while a check runs it sends nothing. The
// button it disables hands the focus to the dialog's panel.
void check_for_updates_click(const SettingsPanelSignals& panel,
                             const twk_ui::Coroutine<UpdateCheckRequest>& update_requests);
void open_help_from_settings(const state::AppState& state, const SettingsPanelSignals& panel);
void close_settings_panel(const state::AppState& state, const SettingsPanelSignals& panel);

// The update-check coroutine's body: one check on the blocking pool per
// request, in order, until the channel closes. `check` blocks (AppDeps's).
twk_ui::Task<void> settings_update_check_task(twk_ui::UnboundedReceiver<UpdateCheckRequest> rx,
                                              state::AppState state, SettingsPanelSignals panel,
                                              std::function<UpdateCheckOutcome()> check);

}  // namespace twk_desktop::components::settings_panel
