#pragma once
// SettingsPanel: the settings dialog; every change is saved at once. It stays
// mounted for the window's life (open while settings_panel_open is true), so
// its notes, its footer status and its update check outlive each opening.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/node.h"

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

}  // namespace twk_desktop::components::settings_panel
