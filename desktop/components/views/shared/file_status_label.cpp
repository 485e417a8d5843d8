/*
 * Maps a queue entry's stage to the label and badge tone shown for it; a skipped entry's label
 * carries its reason, and errors share the final return.
 */
#include "desktop/components/views/shared/file_status_label.h"

namespace twk_desktop::components::views::shared {

using badge::BadgeKind;

std::pair<std::string, BadgeKind> file_status_label(const FileStatus& status) {
  using Kind = FileStatus::Kind;
  switch (status.kind) {
    case Kind::Pending: return {"Pending", BadgeKind::Neutral};
    case Kind::Analyzing: return {"Analyzing", BadgeKind::Neutral};
    case Kind::Parsing: return {"Parsing", BadgeKind::Neutral};
    case Kind::Validating: return {"Validating", BadgeKind::Accent};
    case Kind::Complete: return {"Complete", BadgeKind::Valid};
    case Kind::Skipped: return {"Skipped: " + status.reason, BadgeKind::Neutral};
    // Error breaks out of the switch so the final return also covers any kind value that no case
    // names.
    case Kind::Error: break;
  }
  return {"Error", BadgeKind::Invalid};
}

}  // namespace twk_desktop::components::views::shared
