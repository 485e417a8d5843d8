#pragma once
// ViewRouter: the one view that the view signal names. A view's local state
// and tasks live only while it is the one shown.
#include "ui/node_base.h"

namespace twk_desktop::components::app {

twk_ui::Node ViewRouter();

}  // namespace twk_desktop::components::app
