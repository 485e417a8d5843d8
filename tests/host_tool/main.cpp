// Test executable: the same window host and components as the product, driven
// from tests. Modes:
//   twk_host_tool print-page          the embedded page document on stdout
//   twk_host_tool print-stylesheet    the embedded stylesheet on stdout
//   twk_host_tool pipe [ROOT]         the bridge over stdio, JSON lines (browser tests)
//   twk_host_tool window [--automation] [ROOT]  the real window (WebDriver tests)
// ROOT names the interface shown (roots.h): the test interface when left out.
//   twk_host_tool drag-source FILE... X Y  drags the files to screen point X,Y (window test)
//   twk_host_tool type-into-dialog TEXT  types TEXT and Return into the open file dialog (window test)
//   twk_host_tool journey-peers [--smtp]  the journeys' DNS (and mail) server on loopback
//   twk_host_tool dnsmasq [OPTION...]     a dnsmasq on loopback with the records given
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "assets/stylesheet.h"
#include "desktop/host/page_document.h"
#include "tests/host_tool/modes.h"

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "print-page") {
    auto doc = twk_desktop::host::page_document();
    std::fwrite(doc.data(), 1, doc.size(), stdout);
    return 0;
  }
  if (mode == "print-stylesheet") {
    auto css = twk_desktop::assets::stylesheet();
    std::fwrite(css.data(), 1, css.size(), stdout);
    return 0;
  }
  if (mode == "pipe" || mode == "window") {
    int next = 2;
    const bool automation = mode == "window" && argc > next && std::strcmp(argv[next], "--automation") == 0;
    if (automation) ++next;
    const auto root = twk_host_tool::find_root(argc > next ? argv[next] : "");
    if (root == nullptr) {
      std::cerr << "unknown root; one of " << twk_host_tool::root_names() << "\n";
      return 2;
    }
    return mode == "pipe" ? twk_host_tool::run_pipe(root) : twk_host_tool::run_window(root, automation);
  }
  if (mode == "drag-source" && argc >= 5) {
    return twk_host_tool::run_drag_source(std::vector<std::string>(argv + 2, argv + argc - 2), std::atoi(argv[argc - 2]),
                                          std::atoi(argv[argc - 1]));
  }
  if (mode == "type-into-dialog" && argc == 3) return twk_host_tool::run_dialog_typist(argv[2]);
  if (mode == "journey-peers" && (argc == 2 || (argc == 3 && std::strcmp(argv[2], "--smtp") == 0))) {
    return twk_host_tool::run_journey_peers(argc == 3);
  }
  if (mode == "dnsmasq") return twk_host_tool::run_dnsmasq(std::vector<std::string>(argv + 2, argv + argc));
  std::cerr << "usage: twk_host_tool print-page | print-stylesheet | pipe [ROOT] | window [--automation] [ROOT]"
               " | drag-source FILE... X Y | type-into-dialog TEXT | journey-peers [--smtp]"
               " | dnsmasq [OPTION...]\n";
  return 2;
}
