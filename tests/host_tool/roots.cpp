/*
 * Maps a root name given on the command line to its function through a fixed table, searched in
 * order.
 */
#include "tests/host_tool/roots.h"

#include "tests/host_tool/app_root.h"
#include "tests/host_tool/gallery.h"
#include "tests/host_tool/no_results_root.h"
#include "tests/host_tool/panels.h"
#include "tests/host_tool/results_root.h"
#include "tests/host_tool/stylesheet_probe.h"
#include "tests/host_tool/test_app.h"

namespace twk_host_tool {

namespace {

struct NamedRoot {
  std::string_view name;
  RootFn root;
};

constexpr NamedRoot kRoots[] = {
    {"test", TestApp},
    {"gallery", ComponentGallery},
    {"stylesheet-probe", StylesheetProbe},
    {"panels", PanelsPage},
    {"app", AppRoot},
    {"no-results", NoResultsRoot},
    {"results", ResultsRoot},
};

}  // namespace

RootFn find_root(std::string_view name) {
  // An empty name picks the test interface; an unknown name gives nullptr.
  if (name.empty()) name = "test";
  for (const auto& r : kRoots) {
    if (r.name == name) return r.root;
  }
  return nullptr;
}

// Written by hand, so a root added to kRoots has to be added here too for the usage line to list
// it.
std::string_view root_names() { return "test|gallery|stylesheet-probe|panels|app|no-results|results"; }

}  // namespace twk_host_tool
