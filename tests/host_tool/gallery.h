#pragma once
// The shared components on one page, each with a small owner that keeps its
// value, for browser tests of their keyboard and caret behaviour.
#include "ui/node_base.h"

namespace twk_host_tool {

twk_ui::Node ComponentGallery();

}  // namespace twk_host_tool
