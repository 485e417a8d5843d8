#pragma once
// The label and badge tone of a queue entry's stage, in the queue's rows and
// in the per-file results.
#include <string>
#include <utility>

#include "desktop/components/badge.h"
#include "desktop/queued_file.h"

namespace twk_desktop::components::views::shared {

std::pair<std::string, badge::BadgeKind> file_status_label(const FileStatus& status);

}  // namespace twk_desktop::components::views::shared
