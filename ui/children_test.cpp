// Child lists: keyed lists keep and move their nodes, unkeyed ones patch by position.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/hooks.h"
#include "ui/test_dom.h"

namespace twk_ui {
namespace {

// --- lists ---

Signal<std::vector<std::string>> g_keys;
// Shared by every test here: when false, List leaves its rows unkeyed, so they are matched by
// position; the unkeyed test sets it back to true.
bool g_keyed = true;

// The trailing p after the rows means a keyed patch must insert before that sibling, not at the
// end of the ul; the signal is stored globally so tests can set it.
Node List() {
  g_keys = use_signal([] { return std::vector<std::string>{}; });
  std::vector<Node> rows;
  for (const auto& k : g_keys.get()) {
    Node li = h("li").attr("data-k", k).text(k);
    if (g_keyed) li.key(k);
    rows.push_back(std::move(li));
  }
  return h("ul").attr("id", "list").children(std::move(rows)).child(h("p").text("end"));
}

// The data-k values of all li in document order, which are compared with the key list to check
// placement.
std::vector<std::string> dom_keys(const TestDom& dom) {
  std::vector<std::string> out;
  for (const DomNode* li : dom.by_tag("li")) out.push_back(*li->attr("data-k"));
  return out;
}

// Comparing these maps between steps shows whether a surviving key kept its DOM node rather than
// getting a new one.
std::map<std::string, NodeId> dom_ids(const TestDom& dom) {
  std::map<std::string, NodeId> out;
  for (const DomNode* li : dom.by_tag("li")) out[*li->attr("data-k")] = li->id;
  return out;
}

// Each step checks the order, that no surviving key changed node id, and that the p is still the
// ul's last child.
TEST(KeyedList, ReordersKeepNodeIdentity) {
  g_keyed = true;
  TestDom dom;
  dom.mount(List);
  struct Step {
    std::vector<std::string> keys;
  } steps[] = {
      {{"a", "b", "c", "d", "e"}},
      {{"e", "a", "c", "b", "d"}},  // moves in the middle and to the front
      {{"e", "x", "c", "b", "y"}},  // replaced and new keys
      {{"y", "b", "c", "x", "e"}},  // reversal
      {{"c"}},                      // removals around a survivor
      {{"a", "c", "b"}},            // insertions on both sides
      {{}},
      {{"q", "r"}},
  };
  std::map<std::string, NodeId> prev;
  for (const auto& step : steps) {
    g_keys.set(step.keys);
    dom.run_until_idle();
    EXPECT_EQ(dom_keys(dom), step.keys);
    auto ids = dom_ids(dom);
    for (const auto& [k, id] : ids) {
      if (prev.count(k)) {
        EXPECT_EQ(id, prev[k]) << "key " << k << " lost its node";
      }
    }
    prev = ids;
    // The list's tail element stays last.
    EXPECT_EQ(dom.by_id("list")->children.back()->tag, "p");
  }
}

// The fixed seed makes all 60 rounds repeat; ASSERT stops at the first round that goes wrong.
TEST(KeyedList, RandomEditsMatchTheNewOrder) {
  g_keyed = true;
  TestDom dom;
  dom.mount(List);
  std::mt19937 rng(1234);
  std::vector<std::string> keys;
  int next = 0;
  std::map<std::string, NodeId> prev;
  for (int round = 0; round < 60; ++round) {
    std::shuffle(keys.begin(), keys.end(), rng);
    // With 7 keys this is rng() % 3, which drops 0 to 2 keys.
    const auto drop = keys.empty() ? 0 : rng() % (keys.size() / 3 + 1);
    keys.resize(keys.size() - drop);
    for (auto add = rng() % 4; add > 0; --add) {
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(rng() % (keys.size() + 1)), "k" + std::to_string(next++));
    }
    g_keys.set(keys);
    dom.run_until_idle();
    ASSERT_EQ(dom_keys(dom), keys) << "round " << round;
    auto ids = dom_ids(dom);
    for (const auto& [k, id] : ids) {
      if (prev.count(k)) {
        ASSERT_EQ(id, prev[k]);
      }
    }
    prev = ids;
  }
}

TEST(KeyedList, MovingOneRowSendsOneMove) {
  g_keyed = true;
  TestDom dom;
  dom.mount(List);
  std::vector<std::string> keys;
  for (int i = 0; i < 50; ++i) keys.push_back(std::to_string(i));
  g_keys.set(keys);
  dom.run_until_idle();
  // Keys 0 to 9 and 40 to 49 match at both ends; of the middle 11..39 followed by 10, the run
  // 11..39 is already in order, so only key 10 moves.
  std::rotate(keys.begin() + 10, keys.begin() + 11, keys.begin() + 40);  // row 10 moves to 39
  const auto before = dom.patches_applied();
  g_keys.set(keys);
  dom.run_until_idle();
  EXPECT_EQ(dom_keys(dom), keys);
  EXPECT_EQ(dom.patches_applied() - before, 1u);
}

// Without keys the first li is reused with new text, the second is kept and the third is removed.
TEST(UnkeyedList, PatchesByPositionAndTrimsTheTail) {
  g_keyed = false;
  TestDom dom;
  dom.mount(List);
  g_keys.set({"a", "b", "c"});
  dom.run_until_idle();
  auto first = dom.by_tag("li")[0]->id;
  g_keys.set({"z", "b"});
  dom.run_until_idle();
  EXPECT_EQ(dom_keys(dom), (std::vector<std::string>{"z", "b"}));
  EXPECT_EQ(dom.by_tag("li")[0]->id, first);  // reused in place, text updated
  EXPECT_EQ(dom.by_tag("li")[0]->text_content(), "z");
  g_keyed = true;
}

// --- keyed rows that render several nodes ---

struct PairProps {
  std::string k;
  bool operator==(const PairProps&) const = default;
};

// Expects a non-empty key, since p.k[0] is read.
Node Pair(const PairProps& p) {
  // Two nodes per row, or none for "-" rows: moves must carry all of them.
  if (p.k[0] == '-') return empty();
  return fragment({h("dt").attr("data-k", p.k).text(p.k), h("dd").text(p.k + "!")});
}

Signal<std::vector<std::string>> g_pairs;

Node Pairs() {
  g_pairs = use_signal(std::vector<std::string>{});
  std::vector<Node> rows;
  // Each row is a keyed component, so a move has to carry every node of its output, or none for an
  // empty row.
  for (const auto& k : g_pairs.get()) rows.push_back(component(Pair, PairProps{k}).key(k));
  // The unkeyed head and tail are matched by their place among the unkeyed children and stay at
  // the two ends.
  return h("dl").attr("id", "dl").child(h("dt").text("head")).children(std::move(rows)).child(h("dd").text("tail"));
}

std::string dl_text(const TestDom& dom) {
  std::string out;
  // Elements add their text and a comma; text nodes such as end markers and empty rows add their
  // own, empty, text.
  for (const DomNode* c : dom.by_id("dl")->children) out += c->is_text ? (c->text.empty() ? "" : c->text) : c->text_content() + ",";
  return out;
}

// Rows starting with '-' render nothing, so they add no text between the others.
TEST(KeyedList, RowsOfSeveralNodesMoveWhole) {
  TestDom dom;
  dom.mount(Pairs);
  struct Step {
    std::vector<std::string> keys;
    std::string text;
  } steps[] = {
      {{"a", "b", "-x", "c"}, "head,a,a!,b,b!,c,c!,tail,"},
      {{"c", "-x", "a", "b"}, "head,c,c!,a,a!,b,b!,tail,"},
      {{"b", "c", "a"}, "head,b,b!,c,c!,a,a!,tail,"},
      {{"a", "-y", "b"}, "head,a,a!,b,b!,tail,"},
  };
  for (const auto& s : steps) {
    g_pairs.set(s.keys);
    dom.run_until_idle();
    EXPECT_EQ(dl_text(dom), s.text);
  }
}

}  // namespace
}  // namespace twk_ui
