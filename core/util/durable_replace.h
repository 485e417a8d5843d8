#pragma once
// Replacing a whole file so that no reader, and no crash, ever sees it half
// written: a new temporary file beside the target, its bytes flushed to the
// disk, a rename over the target, then a sync of the folder.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace twk_core::util {

struct ReplaceOptions {
  // The next name to try for the temporary file, a name in the target's
  // folder; asked again while the name is taken.
  std::function<std::string()> next_temp_name;
  // How many taken names in a row end the replace with EEXIST.
  int temp_name_attempts = 100;
  // A regular file that is replaced keeps its permission bits, as it would
  // when rewritten in place; otherwise the new file has the default ones.
  bool keep_permissions = false;
};

// Replaces `target` (or creates it) with a file holding exactly `data`. The
// temporary file is created exclusively and never through a link, so nothing
// planted at its name is written through. On failure the temporary file is
// removed and the target is as it was. The result is the system's error,
// empty on success; a failed sync of the folder after the rename is ignored.
std::error_code replace_file_durably(const std::filesystem::path& target, std::string_view data,
                                     const ReplaceOptions& options);

}  // namespace twk_core::util
