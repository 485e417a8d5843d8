/*
 * Builds the test interface from signals kept in hooks: each handler updates a signal, and the
 * next render reads it back into the DOM. The pick button spawns a task that awaits the platform's
 * open dialog and stores the returned paths as strings. The platform is taken from context, so
 * this root has to be mounted under a platform provider.
 */
#include "tests/host_tool/test_app.h"

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/platform/platform.h"
#include "ui/tasks.h"

namespace twk_host_tool {

using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;
using twk_ui::text;

namespace {

// Paths are shown in their native string form.
std::vector<std::string> as_texts(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

Node path_list(const char* id, const std::vector<std::string>& paths) {
  std::vector<Node> items;
  for (const auto& p : paths) items.push_back(h("li").text(p));
  return h("ul").id(id).children(std::move(items));
}

twk_core::runtime::Task<void> pick_files(twk_ui::Signal<std::vector<std::string>> picked,
                                         std::shared_ptr<twk_desktop::platform::FileDialogs> dialogs) {
  twk_desktop::platform::FileTypeFilter filter;
  filter.name = "Spreadsheets";
  filter.extensions = {"csv", "xlsx", "xls"};
  auto paths = co_await dialogs->open(true, std::move(filter));
  // The picked list is replaced only after the dialog has answered.
  picked.set(as_texts(paths));
}

}  // namespace

Node TestApp() {
  auto clicks = twk_ui::use_signal([] { return 0; });
  auto name = twk_ui::use_signal([] { return std::string(); });
  auto drag = twk_ui::use_signal([] { return std::string("none"); });
  auto dropped = twk_ui::use_signal([] { return std::vector<std::string>(); });
  auto picked = twk_ui::use_signal([] { return std::vector<std::string>(); });
  auto rows = twk_ui::use_signal([] { return std::vector<std::string>{"a", "b", "c"}; });
  auto platform = twk_ui::use_context<twk_desktop::platform::Platform>();

  const int n = clicks.get();
  std::vector<Node> row_nodes;
  for (const auto& r : rows.get()) {
    // Each row is keyed by its own text, so after Reverse a test can check that the same keyed
    // inputs come back in the opposite order.
    row_nodes.push_back(h("li").key(r).child(h("input").id("row-" + r).value(r)));
  }

  auto on_drag = [drag](Event& e) {
    // Records the latest drag phase and path count: two files over the zone give "dragover:2".
    drag.set(std::string(twk_ui::event_kind_name(e.kind)) + ":" + std::to_string(e.paths.size()));
  };
  return h("main")
      .id("test-app")
      .child(h("button")
                 .id("probe")
                 .onclick([clicks](Event&) { clicks.update([](int& c) { ++c; }); })
                 .text(n == 0 ? "Click me" : "Clicked " + std::to_string(n)))
      .child(h("input").id("name").value(name.get()).oninput([name](Event& e) { name.set(e.value); }))
      .child(h("p").id("echo").text(name.get()))
      .child(h("div")
                 .id("drop-zone")
                 .attr("data-drag", drag.get())
                 .style("min-height: 120px")
                 .ondragenter(on_drag)
                 .ondragover(on_drag)
                 .ondragleave(on_drag)
                 .ondrop([drag, dropped](Event& e) {
                   // A drop replaces the listed paths and sets data-drag to a value such as
                   // "drop:3".
                   drag.set("drop:" + std::to_string(e.paths.size()));
                   dropped.set(as_texts(e.paths));
                 })
                 .child(path_list("dropped", dropped.get())))
      .child(h("button")
                 .id("pick")
                 .onclick([picked, platform](Event&) { twk_ui::spawn(pick_files(picked, platform.dialogs)); })
                 .text("Pick files"))
      .child(path_list("picked", picked.get()))
      .child(h("button")
                 .id("reverse")
                 .onclick([rows](Event&) { rows.update([](auto& r) { std::reverse(r.begin(), r.end()); }); })
                 .text("Reverse"))
      .child(h("ol").id("rows").children(std::move(row_nodes)))
      .child(twk_ui::svg("svg")
                 .id("mark")
                 .attr("viewBox", "0 0 24 24")
                 .attr("width", "24")
                 .attr("height", "24")
                 .child(twk_ui::svg("path").attr("d", "M4 12l5 5L20 6")));
}

}  // namespace twk_host_tool
