#pragma once
// GTK's native file chooser, run without blocking the main loop: the answer
// comes back through a callback on the main thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace twk_desktop::host {

struct FileTypeFilter {
  std::string name;                     // shown in the chooser, e.g. "Spreadsheets"
  std::vector<std::string> extensions;  // without the dot, e.g. "csv"
};

// Shows an open dialog (no title, no start folder) with one filter. `done`
// gets the chosen paths in the chooser's order; none when it was dismissed.
void show_open_dialog(GtkWindow* parent, bool multiple, const FileTypeFilter& filter,
                      std::function<void(std::vector<std::filesystem::path>)> done);

// Shows a save dialog proposing `proposed_name`, with one filter; choosing an
// existing file asks before overwriting it. `done` gets the path, or none.
void show_save_dialog(GtkWindow* parent, const std::string& proposed_name,
                      const FileTypeFilter& filter,
                      std::function<void(std::optional<std::filesystem::path>)> done);

// A glob matching `extension` in any letter case: "csv" -> "*.[cC][sS][vV]".
std::string case_insensitive_glob(const std::string& extension);

}  // namespace twk_desktop::host
