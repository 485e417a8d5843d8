// Tarnwick's process entry. Reads no command line: settings come from the
// settings file only.
#include "desktop/host/entry.h"
#include "ui/node.h"

namespace {

// The interface shown in the window until the application's root component
// takes its place.
twk_ui::Node Root() { return twk_ui::empty(); }

}  // namespace

int main() { return twk_desktop::host::run_desktop(Root); }
