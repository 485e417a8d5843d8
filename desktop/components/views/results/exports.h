#pragma once
// The exports of the results: the cleaned copy of the checked file and the
// three address lists. One task carries an export through: build the file,
// ask where to save it, write it on the blocking pool, report the result.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/export/builders.h"
#include "core/runtime/asio.h"
#include "desktop/platform/file_dialogs.h"
#include "desktop/state.h"
#include "ui/node_base.h"
#include "ui/signal.h"

namespace twk_desktop::components::views::results {

// The request of the cleaned copy; 0, 1 and 2 are the list kinds (Valid,
// Invalid, All).
inline constexpr std::uint8_t kCleanedCopy = 255;

inline constexpr const char* kExportMoreTriggerId = "export-more-trigger";
inline constexpr const char* kExportCleanedTriggerId = "export-cleaned-trigger";

struct ExportChoice {
  std::uint8_t kind = 0;
  std::string name;
  std::string hint;
};

// "Valid addresses", "Invalid addresses", "Everything", in this order.
const std::vector<ExportChoice>& export_choice_list();

// What the handlers and the export task work with.
struct ExportContext {
  state::AppState state;
  twk_ui::Signal<std::optional<std::string>> export_status;  // the view's status line
  std::shared_ptr<platform::FileDialogs> dialogs;
  twk_core::runtime::Executor blocking;  // the blocking pool
};

void open_export_choices(const state::AppState& state);
void close_export_choices(const state::AppState& state);
void export_cleaned(const ExportContext& ctx);
// Closes the dialog, moves the focus back to "Other exports…", starts the export.
void choose_export(const ExportContext& ctx, std::uint8_t kind);

// Starts one export unless one is running: sets the busy flag, clears the
// status and spawns the task in the running component (it ends with it).
void launch_export(const ExportContext& ctx, std::uint8_t request);

// The rows of the export dialog, disabled while `busy`.
std::vector<twk_ui::Node> export_choices(const ExportContext& ctx, bool busy);

// The chosen file's name for the status line: its last component ("the file"
// when it has none), invalid characters replaced.
std::string saved_file_name(const std::filesystem::path& chosen);

// "Saved {summary} to {name}.{note}"
std::string saved_status(const twk_core::export_::ExportFile& file, const std::filesystem::path& chosen);

}  // namespace twk_desktop::components::views::results
