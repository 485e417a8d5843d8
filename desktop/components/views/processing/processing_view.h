#pragma once
// ProcessingView: the running check with its progress.
#include "ui/node.h"

namespace twk_desktop::components::views::processing {

twk_ui::Node ProcessingView();

}  // namespace twk_desktop::components::views::processing
