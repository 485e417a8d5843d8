// The diff against a fresh render: random trees that change a little at each
// step must patch the page into exactly the markup of a first render, and the
// JSON wire form must carry all of it.
#include <algorithm>
#include <map>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/hooks.h"
#include "ui/protocol.h"
#include "ui/test_dom.h"

namespace twk_ui {
namespace {

// Scrambles a 64-bit value so that inputs differing by small amounts, such as neighbouring paths
// and steps, give unrelated seeds.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A node's choices depend on its path; about one node in four takes other
// choices at each step, so consecutive trees share most of their structure.
std::uint64_t choice(std::uint64_t path, std::uint64_t step) {
  // The test `% 4 == 0` holds for about one input in four. Only then does the seed depend on
  // `step`; otherwise it is `mix(path)`, the same at every step. With path 1, for example, any
  // step whose `mix(31 + step) % 4` is nonzero rebuilds that node exactly as before.
  return mix(path * 31 + step) % 4 == 0 ? mix(path ^ (step * 7919)) : mix(path);
}

// Declared ahead because `Sub` renders through `build`, and `build` in turn creates `Sub`
// components.
Node build(std::uint64_t path, std::uint64_t step, int depth);

// These three values fully determine what `build` returns, so equal props always stand for the
// same subtree.
struct SubProps {
  std::uint64_t path;
  std::uint64_t step;
  int depth;
  bool operator==(const SubProps&) const = default;
};

// Produces exactly the markup `build` would produce inline, so a subtree keeps its output whether
// or not it sits behind a component boundary.
Node Sub(const SubProps& p) { return build(p.path, p.step, p.depth); }

Node build(std::uint64_t path, std::uint64_t step, int depth) {
  // Every random draw for this node comes from one seed, so its whole shape stays the same from
  // step to step unless `choice` picks a new seed for it.
  std::mt19937_64 rng(choice(path, step));
  static const char* kTags[] = {"div", "span", "p", "section"};
  // Below depth 4 there are seven kinds, and kinds 5 and 6 both fall to the component default.
  // From depth 4 only text (0) or an element (1) can appear.
  const auto kind = depth >= 4 ? rng() % 2 : rng() % 7;
  switch (kind) {
    // The optional suffix puts `&` and `<` in text, so both DOMs must handle characters that need
    // escaping in markup.
    case 0: return text("t" + std::to_string(rng() % 5) + (rng() % 2 ? " & <x>" : ""));
    case 1: {
      Node el = h(kTags[rng() % 4]);
      if (rng() % 2) el.cls("c" + std::to_string(rng() % 3));
      // The title alternates between a value and nullopt from render to render, so a diff sees it
      // appear, change and go.
      el.attr("title", rng() % 2 ? std::optional<std::string>("x" + std::to_string(rng() % 3)) : std::nullopt);
      el.flag("hidden", rng() % 3 == 0);
      // A child's path depends on its index under this parent. For path 1, the children are 132,
      // 133 and 134.
      for (auto n = rng() % 4, i = decltype(n){0}; i < n; ++i) el.child(build(path * 131 + i + 1, step, depth + 1));
      return el;
    }
    case 2: {
      std::vector<Node> kids;
      // The multiplier 137 is not the element's 131, so a fragment and an element built at the
      // same path get different child paths.
      for (auto n = rng() % 4, i = decltype(n){0}; i < n; ++i) kids.push_back(build(path * 137 + i + 1, step, depth + 1));
      return fragment(std::move(kids));
    }
    case 3: return empty();
    case 4: {
      std::vector<int> keys(8);
      for (int i = 0; i < 8; ++i) keys[static_cast<std::size_t>(i)] = i;
      std::shuffle(keys.begin(), keys.end(), rng);
      // The keys are the eight values 0 to 7 in shuffled order, cut to between 0 and 8 of them.
      // Across steps, keys stay unique while rows reorder, appear and disappear.
      keys.resize(rng() % 9);
      Node list = h("ul");
      // This unkeyed first row comes and goes in front of the keyed ones, so keyed moves must also
      // account for a sibling without a key.
      if (rng() % 2) list.child(h("li").text("first"));  // a static sibling of the keyed rows
      for (int k : keys) {
        // A row's path comes from its key rather than its position, so a row that moves keeps its
        // content. A new list seed can still switch the same key between a component and an inline
        // `li`.
        Node row = rng() % 2 ? component(Sub, SubProps{mix(path + static_cast<std::uint64_t>(k) * 977), step, depth + 1})
                             : h("li").attr("data-k", std::to_string(k)).child(build(mix(path + static_cast<std::uint64_t>(k)), step, depth + 1));
        list.child(std::move(row).key(std::to_string(k)));
      }
      return list;
    }
    default: return component(Sub, SubProps{path * 139 + 7, step, depth + 1});
  }
}

struct TreeProps {
  std::uint64_t step;
  bool operator==(const TreeProps&) const = default;
};

// The two roots use paths 1 and 2, so their choices are independent of each other.
Node Fixed(const TreeProps& p) { return h("main").child(build(1, p.step, 0)).child(build(2, p.step, 0)); }

// `Live`'s render assigns this handle, and the test then writes through it to start each new step.
Signal<std::uint64_t> g_step;

Node Live() {
  g_step = use_signal(std::uint64_t{0});
  // Each new step gives `Fixed` different props, so it re-renders and is patched against its
  // previous tree.
  return component(Fixed, TreeProps{g_step.get()});
}

// Markup with each element's attributes sorted: an attribute added by a later
// render lands after the older ones, as in a browser's DOM.
std::string canonical(const DomNode& n) {
  // Brackets keep neighbouring text nodes apart in the string, and an empty text node contributes
  // nothing.
  if (n.is_text) return n.text.empty() ? "" : "[" + n.text + "]";
  auto attrs = n.attrs;
  std::sort(attrs.begin(), attrs.end());
  std::string out = "<" + n.tag;
  for (const auto& [k, v] : attrs) out += " " + k + "=" + v;
  out += ">";
  for (const DomNode* c : n.children) out += canonical(*c);
  return out + "</" + n.tag + ">";
}

TEST(DiffFuzz, PatchedTreesEqualFreshRenders) {
  TestDom dom;
  dom.mount(Live);
  for (std::uint64_t step = 1; step <= 300; ++step) {
    // Setting the signal schedules a re-render, and `run_until_idle` lets the patches reach the
    // DOM before the comparison.
    g_step.set(step);
    dom.run_until_idle();
    TestDom fresh;
    // A fresh DOM with no history gives the markup that the patched one must match.
    fresh.mount(Fixed, TreeProps{step});
    ASSERT_EQ(canonical(dom.root()), canonical(fresh.root())) << "step " << step;
  }
}

}  // namespace
}  // namespace twk_ui

namespace twk_ui {
namespace {

// Reads the wire form back, as the page does.
Batch from_json(const std::string& text) {
  // `parse` throws on malformed input, which fails the test.
  const auto j = nlohmann::json::parse(text);
  Batch b;
  for (const auto& o : j.at("patches")) {
    Patch p;
    const auto op = o.at("op").get<std::string>();
    static const std::map<std::string, PatchOp> kOps = {
        {"create", PatchOp::CreateElement}, {"text", PatchOp::CreateText},      {"set_attr", PatchOp::SetAttribute},
        {"remove_attr", PatchOp::RemoveAttribute}, {"set_prop", PatchOp::SetProperty}, {"set_text", PatchOp::SetText},
        {"insert", PatchOp::Insert},        {"move", PatchOp::Move},            {"remove", PatchOp::Remove},
        {"listen", PatchOp::Listen},        {"unlisten", PatchOp::Unlisten},    {"focus", PatchOp::Focus}};
    // `at` throws on an op name missing from the table, so an op the wire form cannot name fails
    // the test.
    p.op = kOps.at(op);
    p.id = o.value("id", 0u);
    p.parent = o.value("parent", 0u);
    // If `before` is missing, the patch appends.
    p.before = o.contains("before") ? o.at("before").get<NodeId>() : kAppend;
    p.svg = o.value("ns", "") == "svg";
    // The defaults nest: `tag` is used when present, then `name`, then `event`, and the empty
    // string when none is present.
    p.name = o.value("tag", o.value("name", o.value("event", "")));
    p.value = o.value("text", o.value("value", ""));
    p.stop = o.value("stop", false);
    // `prevent` is either a boolean for every event or a list of keys.
    if (o.contains("prevent")) {
      if (o.at("prevent").is_boolean()) {
        p.prevent_always = o.at("prevent").get<bool>();
      } else {
        p.prevent_keys = o.at("prevent").get<std::vector<std::string>>();
      }
    }
    p.request = o.value("req", std::uint64_t{0});
    b.patches.push_back(std::move(p));
  }
  b.scripts = j.at("scripts").get<std::vector<std::string>>();
  return b;
}

struct TeeHost final : Host {
  TestDom direct;
  TestDom wire;
  // Every batch reaches one DOM directly and the other through `to_json` and `from_json`, so any
  // field the JSON drops makes the two differ.
  void apply(const Batch& b) override {
    direct.apply(b);
    wire.apply(from_json(to_json(b)));
  }
};

// Lists each element's tag, its svg flag, and its listener kinds with their stop, prevent and key
// flags, depth-first. The handlers themselves cannot be compared.
std::string listeners_of(const DomNode& n) {
  std::string out;
  if (!n.is_text) {
    out += n.tag + (n.svg ? "/svg" : "") + "{";
    for (const auto& [kind, l] : n.listeners) {
      out += std::string(event_kind_name(kind)) + (l.stop ? "!" : "") + (l.prevent_always ? "p" : "");
      for (const auto& k : l.prevent_keys) out += "[" + k + "]";
    }
    out += "}";
  }
  for (const DomNode* c : n.children) out += listeners_of(*c);
  return out;
}

// Around the fuzzed tree sit what `Fixed` never produces: svg elements, an input value with a
// quote, a newline and non-ASCII bytes, per-key prevention, a listener with no flags, and a
// stopping click listener.
Node Wired() {
  g_step = use_signal(std::uint64_t{0});
  return h("div")
      .child(component(Fixed, TreeProps{g_step.get()}))
      .child(svg("svg").child(svg("path").attr("d", "M0")))
      .child(h("input").value("v\"\n\xE2\x80\xA8").onkeydown([](Event&) {}, {"Tab", " "}).ondragover([](Event&) {}))
      .child(h("b").onclick([](Event&) {}, true));
}

TEST(DiffFuzz, TheWireFormCarriesEverythingTheDomNeeds) {
  boost::asio::io_context io;
  TeeHost tee;
  Ui ui(tee, io.get_executor());
  ui.mount(Wired);
  for (std::uint64_t step = 1; step <= 60; ++step) {
    g_step.set(step);
    // Once `poll` has run out of work, an asio context stays stopped and later polls return at
    // once, so each step restarts it.
    io.restart();
    io.poll();
    ASSERT_EQ(tee.wire.html(), tee.direct.html()) << "step " << step;
    ASSERT_EQ(listeners_of(tee.wire.root()), listeners_of(tee.direct.root()));
    // The input is never re-rendered, so its value must survive every step unchanged.
    ASSERT_EQ(tee.wire.by_tag("input")[0]->value(), "v\"\n\xE2\x80\xA8");
  }
}

}  // namespace
}  // namespace twk_ui
