// Tarnwick's process entry. Reads no command line: settings come from the
// settings file only.
#include "desktop/components/app.h"
#include "desktop/host/entry.h"

int main() { return twk_desktop::host::run_desktop(twk_desktop::components::app::App); }
