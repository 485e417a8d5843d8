#pragma once
// The stylesheet in the real web engine: a style element holding the embedded
// text followed by an empty "app-root" themed from the stored settings, as the
// application's shell places them. The window test reads the painted
// background and asks the engine what it supports.
#include "ui/node_base.h"

namespace twk_host_tool {

twk_ui::Node StylesheetProbe();

}  // namespace twk_host_tool
