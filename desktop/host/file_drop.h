#pragma once
// Files dragged onto the window from the desktop: the paths carried by a
// text/uri-list, and the phases of one drag as the interface sees them.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace twk_desktop::host {

enum class DragPhase { Enter, Over, Leave, Drop };

// The pointer over the view, in page (CSS) pixels from its top left corner.
struct DragPoint {
  double x = 0;
  double y = 0;
};

struct FileDrag {
  DragPhase phase = DragPhase::Enter;
  std::vector<std::filesystem::path> paths;  // in the order the drag lists them
  std::optional<DragPoint> at;               // none for a leave
};

// The local file paths of a text/uri-list body (RFC 2483): one URI per line,
// '#' lines are comments, CR LF or LF line ends. Only file: URIs naming this
// machine (no host or "localhost") count; percent escapes are decoded to raw
// bytes, so a path need not be valid UTF-8. Anything else is skipped.
std::vector<std::filesystem::path> paths_from_uri_list(std::string_view uri_list);

}  // namespace twk_desktop::host
