// Events through the virtual tree, declared page flags, mounted focus, scripts.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/protocol.h"
#include "ui/tasks.h"
#include "ui/test_dom.h"

namespace twk_ui {
namespace {

std::vector<std::string> g_log;

// Builds an entry such as "field:keydown=Tab+shift (prevented)": the value, key, scroll position
// and paths are added only when present, and the handler can also stop propagation.
EventHandler logger(std::string name, bool stop_in_handler = false) {
  return [name, stop_in_handler](Event& e) {
    std::string entry = name + ":" + event_kind_name(e.kind);
    if (!e.value.empty()) entry.append("=").append(e.value);
    if (!e.key.empty()) entry.append("=").append(e.key).append(e.shift ? "+shift" : "");
    if (e.kind == EventKind::Scroll) {
      entry.append("=").append(std::to_string(int(e.top))).append("/").append(std::to_string(int(e.height)));
    }
    for (const auto& p : e.paths) entry.append(" ").append(p.string());
    if (e.default_prevented) entry += " (prevented)";
    g_log.push_back(entry);
    if (stop_in_handler) e.stop_propagation();
  };
}

struct Dummy {
  bool operator==(const Dummy&) const = default;
};

// The panel declares a stop on click and prevention for Tab on keydown. The button, field and
// quiet paragraph each add their own listeners inside it.
Node Inner(const Dummy&) {
  return h("div")
      .attr("id", "panel")
      .onclick(logger("panel"), /*stop=*/true)
      .onkeydown(logger("panel"), {"Tab"})
      .child(h("button").attr("id", "inner").onclick(logger("button")).child(h("span").attr("id", "label").text("Go")))
      .child(h("input").attr("id", "field").oninput(logger("field")).onkeydown(logger("field")))
      .child(h("p").attr("id", "quiet").onclick(logger("quiet", /*stop_in_handler=*/true)));
}

// `Inner` is a component, so events from its elements must bubble past a component boundary up to
// the backdrop.
Node Tree() {
  return h("div")
      .attr("id", "backdrop")
      .onclick(logger("backdrop"))
      .onkeydown(logger("backdrop"))
      .onscroll(logger("backdrop"))
      .ondragenter(logger("view"))
      .ondragover(logger("view"))
      .ondragleave(logger("view"))
      .ondrop(logger("view"))
      .child(component(Inner, Dummy{}))
      .child(h("ul").attr("id", "rows").onscroll(logger("rows")).child(h("li").attr("id", "row").text("r")))
      .child(h("em").attr("id", "outside").text("o"));
}

TEST(Events, BubbleThroughTheVirtualTreeUntilStopped) {
  struct Case {
    const char* target;
    std::vector<std::string> log;
  } cases[] = {
      {"label", {"button:click", "panel:click"}},  // declared stop on the panel: never the backdrop
      {"outside", {"backdrop:click"}},
      {"quiet", {"quiet:click"}},  // stopped by its handler
  };
  TestDom dom;
  dom.mount(Tree);
  for (const auto& c : cases) {
    g_log.clear();
    auto d = dom.click(*dom.by_id(c.target));
    EXPECT_TRUE(d.delivered);
    EXPECT_EQ(g_log, c.log) << c.target;
  }
}

TEST(Events, KeysToPreventAreDeclaredPerListener) {
  TestDom dom;
  dom.mount(Tree);
  g_log.clear();
  // Only the panel declares Tab, yet all three entries show "(prevented)". The flag is set while
  // the path is collected, before any handler runs.
  auto tab = dom.keydown(*dom.by_id("field"), "Tab", true);
  EXPECT_TRUE(tab.default_prevented);
  EXPECT_EQ(g_log, (std::vector<std::string>{"field:keydown=Tab+shift (prevented)", "panel:keydown=Tab+shift (prevented)",
                                             "backdrop:keydown=Tab+shift (prevented)"}));
  g_log.clear();
  auto esc = dom.keydown(*dom.by_id("field"), "Escape");
  EXPECT_FALSE(esc.default_prevented);
  // Escape still reaches all three listeners.
  EXPECT_EQ(g_log.size(), 3u);
}

TEST(Events, InputScrollAndDragsCarryTheirPayloads) {
  TestDom dom;
  dom.mount(Tree);
  g_log.clear();
  dom.input(*dom.by_id("field"), "abc");
  // Scroll does not bubble, so the backdrop's scroll listener stays silent.
  dom.scroll(*dom.by_id("rows"), 1440, 600);  // only the scrolled element's own listener
  auto over = dom.drag(EventKind::DragOver, *dom.by_id("row"), {"/tmp/list.csv"});
  auto enter = dom.drag(EventKind::DragEnter, *dom.by_id("row"), {});
  dom.drag(EventKind::DragLeave, *dom.by_id("row"), {});
  dom.drag(EventKind::Drop, *dom.by_id("row"), {"/tmp/a b.csv", "/tmp/c.pdf"});
  // The dragover counts as prevented although its listener declares nothing, while the dragenter
  // does not.
  EXPECT_TRUE(over.default_prevented);
  EXPECT_FALSE(enter.default_prevented);
  EXPECT_EQ(g_log, (std::vector<std::string>{"field:input=abc", "rows:scroll=1440/600",
                                             "view:dragover /tmp/list.csv (prevented)", "view:dragenter",
                                             "view:dragleave", "view:drop /tmp/a b.csv /tmp/c.pdf"}));
}

TEST(Events, MessagesForUnknownNodesAreIgnored) {
  TestDom dom;
  dom.mount(Tree);
  g_log.clear();
  // The target is not mounted, so dispatch drops the event. The malformed message is expected to
  // reach no handler either.
  dom.ui().receive_json(R"({"type":"event","event":"click","target":999999})");
  dom.ui().receive_json("not json");
  dom.run_until_idle();
  EXPECT_TRUE(g_log.empty());
}

// --- listener flags follow the render ---

Signal<bool> g_stop;
Signal<bool> g_listen;

Node Flags() {
  g_stop = use_signal([] { return false; });
  g_listen = use_signal([] { return true; });
  Node btn = h("button").attr("id", "b");
  // The listener exists only while `g_listen` holds, and its stop flag follows `g_stop`.
  if (g_listen.get()) btn.onclick(logger("b"), g_stop.get());
  return h("div").onclick(logger("outer")).child(std::move(btn));
}

TEST(Events, ChangedFlagsAreSentAgainAndRemovedListenersDropped) {
  TestDom dom;
  dom.mount(Flags);
  g_log.clear();
  dom.click(*dom.by_id("b"));
  EXPECT_EQ(g_log, (std::vector<std::string>{"b:click", "outer:click"}));
  g_stop.set(true);
  dom.run_until_idle();
  // The re-render has to send the changed flag again, or the page would keep the old one.
  EXPECT_TRUE(dom.by_id("b")->listeners.at(EventKind::Click).stop);
  g_log.clear();
  dom.click(*dom.by_id("b"));
  // The new stop keeps the click from `outer`.
  EXPECT_EQ(g_log, (std::vector<std::string>{"b:click"}));
  g_listen.set(false);
  dom.run_until_idle();
  // Once the listener is removed, the click bubbles straight to `outer`.
  EXPECT_EQ(dom.by_id("b")->listeners.count(EventKind::Click), 0u);
  g_log.clear();
  dom.click(*dom.by_id("b"));
  EXPECT_EQ(g_log, (std::vector<std::string>{"outer:click"}));
}

// --- mounted, focus and scripts ---

Signal<bool> g_open;
std::vector<bool> g_focus_results;

Node Dialog() {
  g_open = use_signal([] { return false; });
  // While closed, nothing is rendered, so each opening creates the dialog anew and runs onmounted
  // again.
  if (!g_open.get()) return empty();
  return h("div")
      .attr("id", "dialog")
      .attr("tabindex", "-1")
      .onmounted([](MountedEvent& e) {
        // The event is gone when the task runs; the focus request is not.
        spawn([](Task<bool> focus) -> Task<void> { g_focus_results.push_back(co_await std::move(focus)); }(
            e.element.set_focus()));
      })
      .child(h("button").attr("id", "close").onclick([](Event&) {
        // The script goes into the same step as the removal that the next line causes.
        eval_script(focus_script("help-trigger"));
        g_open.set(false);
      }));
}

TEST(Mounted, FocusRequestOnEachMountAndItsFailureIsReported) {
  g_focus_results.clear();
  TestDom dom;
  dom.mount(Dialog);
  g_open.set(true);
  dom.run_until_idle();
  ASSERT_TRUE(dom.by_id("dialog"));
  EXPECT_EQ(dom.focused(), dom.by_id("dialog"));
  EXPECT_EQ(g_focus_results, (std::vector<bool>{true}));

  dom.click(*dom.by_id("close"));
  EXPECT_EQ(dom.by_id("dialog"), nullptr);
  // Removing the focused dialog leaves nothing focused.
  EXPECT_EQ(dom.focused(), nullptr);

  // The TestDom now answers focus requests with failure, so the second request resolves to false.
  dom.set_focus_succeeds(false);
  g_open.set(true);  // created anew: mounted runs again
  dom.run_until_idle();
  EXPECT_EQ(g_focus_results, (std::vector<bool>{true, false}));
  EXPECT_EQ(dom.focus_requests().size(), 2u);
}

struct RecordingHost final : Host {
  std::vector<Batch> batches;
  void apply(const Batch& b) override { batches.push_back(b); }
  // Finds the node that received a given `id` attribute. It returns 0 when there is none, which
  // the test rejects.
  NodeId id_of(const std::string& element_id) const {
    for (const auto& b : batches) {
      for (const auto& p : b.patches) {
        if (p.op == PatchOp::SetAttribute && p.name == "id" && p.value == element_id) return p.id;
      }
    }
    return 0;
  }
};

TEST(Scripts, TravelInTheBatchOfTheirStepAfterItsPatches) {
  boost::asio::io_context io;
  RecordingHost host;
  Ui ui(host, io.get_executor());
  ui.mount(Dialog);
  g_open.set(true);
  io.poll();
  const NodeId close = host.id_of("close");
  const NodeId dialog = host.id_of("dialog");
  ASSERT_NE(close, 0u);
  // Only the batches produced by the click count.
  host.batches.clear();
  PageEvent click;
  click.target = close;
  ui.receive(click);
  io.restart();
  io.poll();
  ASSERT_EQ(host.batches.size(), 1u);
  const Batch& b = host.batches[0];
  EXPECT_TRUE(std::any_of(b.patches.begin(), b.patches.end(),
                          [&](const Patch& p) { return p.op == PatchOp::Remove && p.id == dialog; }));
  EXPECT_EQ(b.scripts, (std::vector<std::string>{"document.getElementById(\"help-trigger\")?.focus();"}));
  // The page's wire form keeps that order too.
  const auto json = to_json(b);
  EXPECT_LT(json.find("\"patches\""), json.find("\"scripts\""));
}

TEST(Scripts, FocusScriptEscapesTheId) {
  EXPECT_EQ(focus_script("help-trigger"), "document.getElementById(\"help-trigger\")?.focus();");
  EXPECT_EQ(focus_script("a\"b\\c\n"), "document.getElementById(\"a\\\"b\\\\c\\u000a\")?.focus();");
}

}  // namespace
}  // namespace twk_ui
