#pragma once
// The native open and save dialogs as the interface uses them: asynchronous,
// awaited from an interface task, nothing when dismissed. The window host
// implements them with GTK's chooser; tests supply their own.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/asio.h"

namespace twk_desktop::platform {

struct FileTypeFilter {
  std::string name;                     // shown in the chooser, e.g. "Spreadsheets"
  std::vector<std::string> extensions;  // without the dot, in order, e.g. "csv"
  friend bool operator==(const FileTypeFilter&, const FileTypeFilter&) = default;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // An open dialog with no title and no start folder, one filter, one file or
  // several. The chosen paths in the chooser's order; empty when dismissed.
  virtual twk_core::runtime::Task<std::vector<std::filesystem::path>> open(bool multiple,
                                                                           FileTypeFilter filter) = 0;
  // A save dialog with no title and no start folder, proposing `proposed_name`,
  // one filter; an existing file is replaced only after the user confirmed it.
  // The chosen path, or none when dismissed.
  virtual twk_core::runtime::Task<std::optional<std::filesystem::path>> save(std::string proposed_name,
                                                                             FileTypeFilter filter) = 0;
};

}  // namespace twk_desktop::platform
