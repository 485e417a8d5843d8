#pragma once
// The small interface the test executable shows in place of the application:
// a click counter, a text field that echoes, a drop zone listing dropped paths,
// keyed rows that can be reversed, an SVG mark, and a button that opens the
// open dialog and lists what came back.
#include "ui/node_base.h"

namespace twk_host_tool {

twk_ui::Node TestApp();

}  // namespace twk_host_tool
