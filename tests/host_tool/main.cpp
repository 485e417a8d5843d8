// Test executable: the same window host and components as the product, driven
// from tests. Modes:
//   twk_host_tool print-page          the embedded page document on stdout
//   twk_host_tool pipe                the bridge over stdio, JSON lines (browser tests)
//   twk_host_tool window [--automation]  the real window (WebDriver smoke test)
//   twk_host_tool drag-source FILE X Y   drags FILE to screen point X,Y (window test)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "desktop/host/page_document.h"
#include "tests/host_tool/modes.h"

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "print-page") {
    auto doc = twk_desktop::host::page_document();
    std::fwrite(doc.data(), 1, doc.size(), stdout);
    return 0;
  }
  if (mode == "pipe") return twk_host_tool::run_pipe();
  if (mode == "window") {
    bool automation = argc > 2 && std::strcmp(argv[2], "--automation") == 0;
    return twk_host_tool::run_window(automation);
  }
  if (mode == "drag-source" && argc == 5) {
    return twk_host_tool::run_drag_source(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  std::cerr << "usage: twk_host_tool print-page | pipe | window [--automation] | drag-source FILE X Y\n";
  return 2;
}
