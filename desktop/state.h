#pragma once
// AppState: the one record of lasting interface state, as reactive signals.
// The root component creates it once and provides it as context; the views,
// the panels and the batch driver read and write it on the interface thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/records/records.h"
#include "core/error/app_error.h"
#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"
#include "desktop/queued_file.h"
#include "desktop/settings.h"
#include "desktop/update.h"
#include "ui/signal.h"

namespace twk_desktop::state {

enum class View : std::uint8_t { Idle = 0, Preview = 1, Processing = 2, Results = 3 };

enum class Theme : std::uint8_t { Light = 0, Dark = 1 };

// "dark" for Dark, "light" otherwise: the settings file's form.
const char* theme_text(Theme theme);
// Dark only for the exact text "dark".
Theme theme_from_text(std::string_view text);

// (done, total) of the run under way.
using Progress = std::pair<std::uint64_t, std::uint64_t>;

struct AppState {
  twk_ui::Signal<View> view;
  twk_ui::Signal<Theme> theme;
  twk_ui::Signal<std::optional<twk_core::error::AppError>> error;
  twk_ui::Signal<std::optional<std::filesystem::path>> file_path;
  twk_ui::Signal<std::optional<twk_core::fileparser::FileAnalysis>> analysis;
  twk_ui::Signal<std::optional<std::int32_t>> selected_column;
  twk_ui::Signal<std::optional<twk_core::fileparser::ParsedEmails>> parse_result;
  // The reading choices that produced parse_result, written just before it, so
  // the cleaned copy reads the file exactly as the check did.
  twk_ui::Signal<std::optional<twk_core::fileparser::ParseOptions>> parse_options;
  twk_ui::Signal<Progress> progress;
  twk_ui::Signal<std::optional<twk_core::engine::RunOutcome>> run_result;
  twk_ui::Signal<bool> export_modal_open;
  twk_ui::Signal<bool> export_in_flight;
  twk_ui::Signal<std::optional<UpdateInfo>> update_info;
  twk_ui::Signal<bool> update_dismissed;
  twk_ui::Signal<bool> settings_panel_open;
  twk_ui::Signal<std::optional<std::uint64_t>> worker_count;
  twk_ui::Signal<bool> smtp_check;
  twk_ui::Signal<std::vector<QueuedFile>> batch_queue;
  twk_ui::Signal<std::size_t> batch_active_index;
  twk_ui::Signal<bool> batch_running;
  twk_ui::Signal<std::optional<bool>> header_override;
  twk_ui::Signal<bool> help_panel_open;

  // From STORED_SETTINGS (the defaults while it is empty). The signals belong
  // to the running component's scope: call it from the root, once.
  static AppState create();
  // The same from a given record.
  static AppState from_settings(const SettingsData& settings);

  // The record that a save writes: theme as text, the count and flag unchanged.
  SettingsData settings_record() const;

  // Handles compare equal when they name the same signals.
  friend bool operator==(const AppState&, const AppState&) = default;
};

}  // namespace twk_desktop::state
