/*
 * Builds the interface state as one signal per field, seeded from a settings record, and turns the
 * three stored fields back into a record for a save. create uses the record in STORED_SETTINGS, or
 * the defaults when it holds none. from_settings fills theme, worker count and mailbox check from
 * that record and sets every other signal to its idle or empty value.
 */
#include "desktop/state.h"

#include "desktop/stored_settings.h"
#include "desktop/window_description.h"

namespace twk_desktop::state {

using twk_ui::Signal;

const char* theme_text(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

Theme theme_from_text(std::string_view text) { return is_dark_theme(text) ? Theme::Dark : Theme::Light; }

AppState AppState::create() {
  // Null means no stored record; the defaults then give the light theme, no worker count and the
  // mailbox check on.
  const SettingsData* stored = STORED_SETTINGS.get();
  return from_settings(stored ? *stored : SettingsData::defaults());
}

AppState AppState::from_settings(const SettingsData& settings) {
  // Created in the order of the fields.
  AppState s;
  s.view = Signal<View>::create(View::Idle);
  s.theme = Signal<Theme>::create(theme_from_text(settings.theme));
  s.error = Signal<std::optional<twk_core::error::AppError>>::create(std::nullopt);
  s.file_path = Signal<std::optional<std::filesystem::path>>::create(std::nullopt);
  s.analysis = Signal<std::optional<twk_core::fileparser::FileAnalysis>>::create(std::nullopt);
  s.selected_column = Signal<std::optional<std::int32_t>>::create(std::nullopt);
  s.parse_result = Signal<std::optional<twk_core::fileparser::ParsedEmails>>::create(std::nullopt);
  s.parse_options = Signal<std::optional<twk_core::fileparser::ParseOptions>>::create(std::nullopt);
  s.progress = Signal<Progress>::create(Progress{0, 0});
  s.run_result = Signal<std::optional<twk_core::engine::RunOutcome>>::create(std::nullopt);
  s.export_modal_open = Signal<bool>::create(false);
  s.export_in_flight = Signal<bool>::create(false);
  s.update_info = Signal<std::optional<UpdateInfo>>::create(std::nullopt);
  s.update_dismissed = Signal<bool>::create(false);
  s.settings_panel_open = Signal<bool>::create(false);
  // An absent count stays absent, so the user's side picks its default.
  s.worker_count = Signal<std::optional<std::uint64_t>>::create(settings.worker_count);
  s.smtp_check = Signal<bool>::create(settings.smtp_check);
  s.batch_queue = Signal<std::vector<QueuedFile>>::create({});
  s.batch_active_index = Signal<std::size_t>::create(0);
  s.batch_running = Signal<bool>::create(false);
  s.header_override = Signal<std::optional<bool>>::create(std::nullopt);
  s.help_panel_open = Signal<bool>::create(false);
  return s;
}

// Only theme, worker count and mailbox check are saved. For example, Theme::Dark, 8 and false give
// {"dark", 8, false}.
SettingsData AppState::settings_record() const {
  return SettingsData{theme_text(theme.peek()), worker_count.peek(), smtp_check.peek()};
}

}  // namespace twk_desktop::state
