/*
 * Tests PageBridge by feeding it batches, page messages and native drags, and recording what it
 * sends through a fake transport and what it passes on to a fake sink. ModelDom replays the
 * delivered JSON batches into a small tree and prints it as a string, so two trees can be compared
 * for equality. The tests cover several behaviours. Batches are held until the page sends ready,
 * and a reloaded page is rebuilt from a single batch. Focus requests lost to a reload are answered
 * as failed. Native drag numbers are matched to their paths, each batch carries an input ack, and
 * early drags and malformed messages are dropped.
 */
#include "desktop/host/page_bridge.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/protocol.h"

namespace twk_desktop::host {
namespace {

using twk_ui::Batch;
using twk_ui::Patch;
using twk_ui::PatchOp;

// Parses every delivered string, so tests compare structured JSON; a delivery that is not valid
// JSON throws and fails the test.
struct RecordingTransport final : PageTransport {
  std::vector<nlohmann::json> batches;
  std::vector<nlohmann::json> drags;
  void deliver_batch(const std::string& json) override { batches.push_back(nlohmann::json::parse(json)); }
  void deliver_native_drag(const std::string& json) override { drags.push_back(nlohmann::json::parse(json)); }
};

// Keeps every typed message, and only those JSON messages that parse_page_message accepts; any
// that fail to parse are silently skipped.
struct RecordingSink final : twk_ui::PageSink {
  std::vector<twk_ui::PageMessage> messages;
  void receive(const twk_ui::PageMessage& m) override { messages.push_back(m); }
  void receive_json(std::string_view json) override {
    if (auto m = twk_ui::parse_page_message(json)) messages.push_back(*m);
  }
};

// Fills only the fields most ops use; every other field keeps Patch's default.
Patch make(PatchOp op, twk_ui::NodeId id, std::string name = {}, std::string value = {}) {
  Patch p;
  p.op = op;
  p.id = id;
  p.name = std::move(name);
  p.value = std::move(value);
  return p;
}

// Defaults to appending (kAppend) with an Insert; passing PatchOp::Move reuses it for keyed moves.
Patch insert(twk_ui::NodeId parent, twk_ui::NodeId id, twk_ui::NodeId before = twk_ui::kAppend,
             PatchOp op = PatchOp::Insert) {
  Patch p = make(op, id);
  p.parent = parent;
  p.before = before;
  return p;
}

// A list ul#1 with items 2 ("a") and 4 ("b"), an input 6 with a value and a listener.
Batch first_render() {
  // Built bottom-up: each child is created and inserted into its parent before that parent is
  // inserted under 0, the node ModelDom treats as the root.
  Batch b;
  b.patches = {make(PatchOp::CreateElement, 1, "ul"),
               make(PatchOp::SetAttribute, 1, "class", "group-list"),
               make(PatchOp::CreateElement, 2, "li"),
               make(PatchOp::CreateText, 3, {}, "a"),
               insert(2, 3),
               insert(1, 2),
               make(PatchOp::CreateElement, 4, "li"),
               make(PatchOp::CreateText, 5, {}, "b"),
               insert(4, 5),
               insert(1, 4),
               insert(0, 1),
               make(PatchOp::CreateElement, 6, "input"),
               make(PatchOp::SetProperty, 6, "value", "x"),
               make(PatchOp::Listen, 6, "input"),
               insert(0, 6)};
  return b;
}

// Applies op lists to a tiny DOM model and prints it, to compare trees.
struct ModelDom {
  // One model node; text is set only for text nodes, and kids keeps child order.
  struct N {
    std::string tag, text;
    std::vector<std::pair<std::string, std::string>> attrs, props;
    std::vector<std::string> listens;
    std::vector<std::uint32_t> kids;
  };
  // Starts with node 0 so that inserts whose parent is 0 have a place to land.
  std::map<std::uint32_t, N> nodes{{0, tagged("root")}};
  static N tagged(std::string tag, std::string text = {}) {
    N n;
    n.tag = std::move(tag);
    n.text = std::move(text);
    return n;
  }
  // Overwrites in place, so pairs keep their first-set order; the printed strings therefore match
  // regardless of how often a value changes.
  static void set(std::vector<std::pair<std::string, std::string>>& list, const std::string& k,
                  const std::string& v) {
    for (auto& [name, value] : list) {
      if (name == k) {
        value = v;
        return;
      }
    }
    list.emplace_back(k, v);
  }
  void apply(const nlohmann::json& batch) {
    for (const auto& p : batch["patches"]) {
      std::string op = p["op"];
      // A patch without an id counts as node 0.
      std::uint32_t id = p.value("id", 0u);
      // The checks are not chained with else; each patch matches at most one op string.
      if (op == "create") nodes[id] = tagged(p["tag"]);
      if (op == "text") nodes[id] = tagged("#text", p["text"]);
      if (op == "set_attr") set(nodes[id].attrs, p["name"], p["value"]);
      if (op == "remove_attr") std::erase_if(nodes[id].attrs, [&](auto& a) { return a.first == p["name"]; });
      if (op == "set_prop") set(nodes[id].props, p["name"], p["value"]);
      if (op == "unlisten") std::erase(nodes[id].listens, p["event"].get<std::string>());
      if (op == "set_text") nodes[id].text = p["text"];
      if (op == "listen") nodes[id].listens.push_back(p["event"]);
      // Unlinks the id from every kids list first, so a move cannot leave a duplicate. Without
      // "before" the id is appended; a "before" not found also appends, because find returns end.
      if (op == "insert" || op == "move") {
        for (auto& [_, n] : nodes) std::erase(n.kids, id);
        auto& kids = nodes[p["parent"].get<std::uint32_t>()].kids;
        auto at = p.contains("before") ? std::find(kids.begin(), kids.end(), p["before"].get<std::uint32_t>())
                                       : kids.end();
        kids.insert(at, id);
      }
      // Only unlinks; the entry stays in the map but print can no longer reach it.
      if (op == "remove") {
        for (auto& [_, n] : nodes) std::erase(n.kids, id);
      }
    }
  }
  // Prints "<tag attrs .props onevents>text" followed by the children and "</>"; for example, an
  // li holding text "a" prints "<li><#text>a</></>".
  std::string print(std::uint32_t id = 0) const {
    const N& n = nodes.at(id);
    std::string out = "<" + n.tag;
    for (auto& [k, v] : n.attrs) out += " " + k + "=" + v;
    for (auto& [k, v] : n.props) out += " ." + k + "=" + v;
    for (auto& l : n.listens) out += " on" + l;
    out += ">" + n.text;
    for (auto k : n.kids) out += print(k);
    return out + "</>";
  }
};

// The message a freshly loaded page sends; each one makes the bridge send the whole current tree.
const std::string kReady = R"({"type":"ready"})";

// Both applies arrive before ready, so the single batch after ready must contain the first render
// with SetText already merged ("b2"), together with the queued script.
TEST(PageBridge, HoldsTheTreeUntilThePageIsReadyThenSendsItWhole) {
  RecordingTransport transport;
  PageBridge bridge(transport);
  bridge.apply(first_render());
  Batch later;
  later.patches = {make(PatchOp::SetText, 5, {}, "b2")};
  later.scripts = {"document.getElementById(\"x\")?.focus();"};
  bridge.apply(later);
  EXPECT_TRUE(transport.batches.empty());

  bridge.page_message(kReady);
  ASSERT_EQ(transport.batches.size(), 1u);
  ModelDom dom;
  dom.apply(transport.batches[0]);
  EXPECT_EQ(dom.print(),
            "<root><ul class=group-list><li><#text>a</></><li><#text>b2</></></>"
            "<input .value=x oninput></></>");
  // Scripts applied before the page was ready ride along with the first full batch.
  EXPECT_EQ(transport.batches[0]["scripts"], nlohmann::json::array({later.scripts[0]}));

  // Once ready, each batch goes through as it comes.
  bridge.apply(later);
  // After ready, an apply is delivered at once rather than held.
  EXPECT_EQ(transport.batches.size(), 2u);
}

TEST(PageBridge, AReloadedPageGetsTheCurrentTreeAgain) {
  RecordingTransport transport;
  PageBridge bridge(transport);
  bridge.page_message(kReady);
  bridge.apply(first_render());
  // Later renders: a keyed move, a removal, attribute changes.
  Batch b;
  // Move puts item 4 before item 2; Remove drops item 2 ("a"); the listener on the input switches
  // from input to keydown.
  b.patches = {insert(1, 4, 2, PatchOp::Move), make(PatchOp::RemoveAttribute, 1, "class"),
               make(PatchOp::SetAttribute, 1, "aria-label", "Files"),
               make(PatchOp::SetProperty, 6, "value", "xy"), make(PatchOp::Remove, 2),
               make(PatchOp::Unlisten, 6, "input"), make(PatchOp::Listen, 6, "keydown")};
  // Index 6 is the keydown Listen; its keys must survive into the reload batch.
  b.patches[6].prevent_keys = {"Tab"};
  bridge.apply(b);

  ModelDom live;
  // The live tree comes from every batch, in the order it was delivered.
  for (const auto& batch : transport.batches) live.apply(batch);

  // A second ready must produce one batch that alone rebuilds the same tree as all the earlier
  // batches together.
  bridge.page_message(kReady);  // the page loaded again, empty
  ModelDom reloaded;
  reloaded.apply(transport.batches.back());
  EXPECT_EQ(reloaded.print(), live.print());
  EXPECT_EQ(reloaded.print(), "<root><ul aria-label=Files><li><#text>b</></></><input .value=xy onkeydown></></>");
  // The listener keeps its declared keys.
  bool found = false;
  for (const auto& p : transport.batches.back()["patches"]) {
    if (p["op"] == "listen") {
      EXPECT_EQ(p["prevent"], nlohmann::json::array({"Tab"}));
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// Two focus requests are outstanding; the page answers 41, then reloads before answering 42.
TEST(PageBridge, FocusRequestsLostWithAReloadAreAnsweredAsFailed) {
  RecordingTransport transport;
  RecordingSink sink;
  PageBridge bridge(transport);
  bridge.set_sink(&sink);
  bridge.page_message(kReady);
  bridge.apply(first_render());
  Batch focus;
  Patch f = make(PatchOp::Focus, 6);
  f.request = 41;
  Patch g = f;
  g.request = 42;
  focus.patches = {f, g};
  bridge.apply(focus);
  // The page's own answer is passed through to the sink.
  bridge.page_message(R"({"type":"focus","req":41,"ok":true})");
  bridge.page_message(kReady);

  // Expects two results: 41 ok, as the page answered, and 42 reported as failed by the bridge
  // because the reload lost it.
  ASSERT_EQ(sink.messages.size(), 2u);
  auto first = std::get<twk_ui::FocusResult>(sink.messages[0]);
  auto second = std::get<twk_ui::FocusResult>(sink.messages[1]);
  EXPECT_EQ(first.request, 41u);
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(second.request, 42u);
  EXPECT_FALSE(second.ok);
  // The reloaded page gets no focus request again: it was answered.
  for (const auto& p : transport.batches.back()["patches"]) EXPECT_NE(p["op"], "focus");
}

TEST(PageBridge, NativeDragsCarryTheirPathsToTheFramework) {
  RecordingTransport transport;
  RecordingSink sink;
  PageBridge bridge(transport);
  bridge.set_sink(&sink);
  bridge.page_message(kReady);

  // Built from raw bytes; it must come back in the event's paths exactly as given.
  const std::filesystem::path latin1(std::string("/tmp/caf\xE9.csv"));
  // The delivered JSON carries kind, seq and coordinates but no paths; the paths stay on the host.
  bridge.native_drag(FileDrag{DragPhase::Enter, {"/a.csv", latin1}, DragPoint{10, 20}});
  bridge.native_drag(FileDrag{DragPhase::Leave, {}, std::nullopt});
  bridge.native_drag(FileDrag{DragPhase::Drop, {"/b.pdf"}, DragPoint{3, 4}});
  ASSERT_EQ(transport.drags.size(), 3u);
  // Seq counts drags sent from 1; the page refers back to a drag by this number.
  EXPECT_EQ(transport.drags[0], (nlohmann::json{{"kind", "dragenter"}, {"seq", 1}, {"x", 10.0}, {"y", 20.0}}));
  // A leave has no point, so no x or y is sent.
  EXPECT_EQ(transport.drags[1], (nlohmann::json{{"kind", "dragleave"}, {"seq", 2}}));

  // The page answers the enter and the drop (no listener took the leave), in order.
  bridge.page_message(R"({"type":"event","event":"dragenter","target":9,"paths":[],"native":1})");
  bridge.page_message(R"({"type":"event","event":"drop","target":9,"paths":[],"native":3})");
  // A drag the page saw itself (text inside the page) has no native paths.
  bridge.page_message(R"({"type":"event","event":"drop","target":9,"paths":["/forged"]})");
  ASSERT_EQ(sink.messages.size(), 3u);
  auto enter = std::get<twk_ui::PageEvent>(sink.messages[0]);
  EXPECT_EQ(enter.kind, twk_ui::EventKind::DragEnter);
  EXPECT_EQ(enter.target, 9u);
  EXPECT_EQ(enter.paths, (std::vector<std::filesystem::path>{"/a.csv", latin1}));
  auto drop = std::get<twk_ui::PageEvent>(sink.messages[1]);
  EXPECT_EQ(drop.paths, (std::vector<std::filesystem::path>{"/b.pdf"}));
  // A number answered once is not answered again.
  bridge.page_message(R"({"type":"event","event":"drop","target":9,"native":3})");
  EXPECT_TRUE(std::get<twk_ui::PageEvent>(sink.messages.back()).paths.empty());
}

// Each delivered batch carries "ack", the seq of the latest page input event the bridge has
// received, or 0 when there is none.
TEST(PageBridge, EachBatchSaysWhichInputItWasRenderedAfter) {
  RecordingTransport transport;
  RecordingSink sink;
  PageBridge bridge(transport);
  bridge.set_sink(&sink);
  bridge.page_message(kReady);
  // Ready alone produces a batch, here an empty tree, with ack 0.
  EXPECT_EQ(transport.batches.back()["ack"], 0);
  Batch b;
  b.patches = {make(PatchOp::SetText, 5, {}, "x")};
  bridge.apply(b);
  // No input has been received yet, so ack is still 0.
  EXPECT_EQ(transport.batches.back()["ack"], 0);
  bridge.page_message(R"({"type":"event","event":"input","target":6,"value":"h","seq":3})");
  bridge.apply(b);
  // The event had seq 3, so the next batch acks 3.
  EXPECT_EQ(transport.batches.back()["ack"], 3);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(std::get<twk_ui::PageEvent>(sink.messages[0]).value, "h");
  // A page loaded again counts its input from the start.
  bridge.page_message(kReady);
  EXPECT_EQ(transport.batches.back()["ack"], 0);
}

TEST(PageBridge, DragsBeforeThePageLoadedAndMalformedMessagesAreDropped) {
  RecordingTransport transport;
  RecordingSink sink;
  PageBridge bridge(transport);
  bridge.set_sink(&sink);
  // Sent before any ready, so it is not delivered.
  bridge.native_drag(FileDrag{DragPhase::Enter, {"/a.csv"}, DragPoint{1, 1}});
  EXPECT_TRUE(transport.drags.empty());
  // Covers an empty string, a JSON array, truncated JSON, a non-string type, and an event with no
  // target; none of them may reach the sink.
  for (const char* bad : {"", "[]", "{", R"({"type":7})", R"({"type":"event","event":"drop"})"}) {
    bridge.page_message(bad);
  }
  EXPECT_TRUE(sink.messages.empty());
}

}  // namespace
}  // namespace twk_desktop::host
