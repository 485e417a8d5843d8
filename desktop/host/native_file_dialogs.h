#pragma once
// GTK's native file chooser, run without blocking the main loop: the answer
// comes back through a callback on the main thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "desktop/platform/file_dialogs.h"

namespace twk_desktop::host {

// Shows an open dialog (no title, no start folder) with one filter. `done`
// gets the chosen paths in the chooser's order; none when it was dismissed.
void show_open_dialog(GtkWindow* parent, bool multiple, const platform::FileTypeFilter& filter,
                      std::function<void(std::vector<std::filesystem::path>)> done);

// Shows a save dialog proposing `proposed_name`, with one filter; choosing an
// existing file asks before overwriting it. `done` gets the path, or none.
void show_save_dialog(GtkWindow* parent, const std::string& proposed_name,
                      const platform::FileTypeFilter& filter,
                      std::function<void(std::optional<std::filesystem::path>)> done);

// FileDialogs on GTK's chooser, parented to `window`.
class GtkFileDialogs final : public platform::FileDialogs {
 public:
  explicit GtkFileDialogs(GtkWindow* window) : window_(window) {}
  twk_core::runtime::Task<std::vector<std::filesystem::path>> open(bool multiple,
                                                                   platform::FileTypeFilter filter) override;
  twk_core::runtime::Task<std::optional<std::filesystem::path>> save(std::string proposed_name,
                                                                     platform::FileTypeFilter filter) override;

 private:
  GtkWindow* window_;
};

// A glob matching `extension` in any letter case: "csv" -> "*.[cC][sS][vV]".
std::string case_insensitive_glob(const std::string& extension);

}  // namespace twk_desktop::host
