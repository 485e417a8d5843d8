/*
 * Builds queue entries, each named by its last path component as text, while the path keeps its
 * bytes.
 */
#include "desktop/queued_file.h"

#include "core/util/utf8.h"

namespace twk_desktop {

std::filesystem::path last_component(const std::filesystem::path& path) {
  std::filesystem::path last;
  // relative_path drops the root, so "/" gives no parts and an empty name.
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (last == "..") return {};
  return last;
}

QueuedFile QueuedFile::make(std::filesystem::path path) {
  QueuedFile entry;
  entry.name = twk_core::util::utf8_lossy(last_component(path).native());
  entry.path = std::move(path);
  return entry;
}

}  // namespace twk_desktop
