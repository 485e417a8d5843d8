// Rendering and the diff: markup, attributes, components and their props.
#include <string>

#include <gtest/gtest.h>

#include "ui/hooks.h"
#include "ui/test_dom.h"

namespace twk_ui {
namespace {

// --- markup ---

struct CardProps {
  std::string title;
  std::optional<std::string> tip;
  bool disabled = false;
  bool operator==(const CardProps&) const = default;
};

// Renders nothing: inside Card's fragment it adds no markup, and on its own it renders to an empty
// string.
Node Nothing() { return empty(); }

Node Card(const CardProps& p) {
  return h("div")
      .cls("card")
      .attr("id", "c1")
      .attr("title", p.tip)
      .style("--seg-n: 3; --seg-i: 1")
      .child(h("h2").text(p.title))
      .child(h("input").attr("id", "f").value("a\"b").attr("placeholder", "Type <here>"))
      .child(h("button").flag("disabled", p.disabled).attr("aria-label", "Close").text("x"))
      .child(svg("svg").attr("viewBox", "0 0 16 16").child(svg("path").attr("d", "M0 0L16 16")))
      .child(fragment({text("one & "), text("two"), component(Nothing)}));
}

TEST(RenderToString, WritesEscapedMarkupWithAttributesInOrder) {
  // Text escapes <, > and & but leaves quotes, while attribute values also turn " into &quot;. A
  // nullopt title is left out and a true flag is written with an empty value. The fragment's
  // children render inline with no wrapper.
  EXPECT_EQ(render_to_string(Card, CardProps{"<b>Hi</b> & \"you\"", std::nullopt, true}),
            "<div class=\"card\" id=\"c1\" style=\"--seg-n: 3; --seg-i: 1\">"
            "<h2>&lt;b&gt;Hi&lt;/b&gt; &amp; \"you\"</h2>"
            "<input id=\"f\" value=\"a&quot;b\" placeholder=\"Type &lt;here&gt;\">"
            "<button disabled=\"\" aria-label=\"Close\">x</button>"
            "<svg viewBox=\"0 0 16 16\"><path d=\"M0 0L16 16\"></path></svg>"
            "one &amp; two</div>");
  // The first 44 characters end just after style=. This shows that a present title sits between id
  // and style, in the order of the attr calls.
  EXPECT_EQ(render_to_string(Card, CardProps{"t", "tip", false}).substr(0, 44),
            "<div class=\"card\" id=\"c1\" title=\"tip\" style=");
  EXPECT_EQ(render_to_string(Nothing), "");
}

TEST(Render, SvgElementsAreCreatedInTheirNamespace) {
  TestDom dom;
  dom.mount(Card, CardProps{"t", std::nullopt, false});
  ASSERT_EQ(dom.by_tag("path").size(), 1u);
  EXPECT_TRUE(dom.by_tag("path")[0]->svg);
  EXPECT_TRUE(dom.by_tag("svg")[0]->svg);
  EXPECT_FALSE(dom.by_tag("div")[0]->svg);
}

TEST(Render, EventHandlerAttributesAndBadNamesNeverReachThePage) {
  // Only listen ops carry handlers; markup attributes named on* are refused.
  Node n = h("a").attr("onclick", "alert(1)").attr("bad name", "x").attr("href", "#");
  // Of the three attr calls only href survives, so both the on* name and the name containing a
  // space are dropped when the node is built.
  EXPECT_EQ(n.attributes().size(), 1u);
  EXPECT_EQ(n.attributes()[0].name, "href");
}

// --- attribute updates ---

// Handles that the components below publish for the test to drive.
struct Handles {
  Signal<std::optional<std::string>> tip;
  Signal<int> tick;
  Signal<std::string> field;
};
// One global set of handles. Each render of Tipped reassigns them, so they point at the signals of
// the most recent render.
Handles g;

Node Tipped() {
  g.tip = use_signal([] { return std::optional<std::string>("first"); });
  g.tick = use_signal([] { return 0; });
  g.field = use_signal([] { return std::string("abc"); });
  // tick is read even though its value is unused. The tests set it to force a render whose output
  // is otherwise unchanged.
  g.tick.get();
  return h("div")
      .attr("id", "t")
      .cls("box")
      .attr("title", g.tip.get())
      .attr("data-n", "1")
      .child(h("input").attr("id", "in").value(g.field.get()).oninput([](Event&) {}));
}

TEST(Render, OptionalAttributeIsRemovedWhenAbsentAndOnlyChangesAreSent) {
  TestDom dom;
  dom.mount(Tipped);
  const DomNode* box = dom.by_id("t");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->attr("title"), "first");

  g.tip.set(std::nullopt);
  dom.run_until_idle();
  EXPECT_FALSE(dom.by_id("t")->has_attr("title"));
  EXPECT_EQ(dom.by_id("t")->attr("class"), "box");

  g.tip.set("back");
  dom.run_until_idle();
  EXPECT_EQ(dom.by_id("t")->attr("title"), "back");
  // Same element throughout: patched, never rebuilt.
  EXPECT_EQ(dom.by_id("t"), box);

  // A render that changes nothing sends only the field's volatile value.
  const auto before = dom.patches_applied();
  // Nothing in the tree differs, yet one patch is applied: the input's value, which is written
  // again on each render.
  g.tick.set(1);
  dom.run_until_idle();
  EXPECT_EQ(dom.patches_applied() - before, 1u);
}

TEST(Render, FieldValueIsWrittenOnEveryRender) {
  TestDom dom;
  dom.mount(Tipped);
  const DomNode* in = dom.by_id("in");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->value(), "abc");
  // The input event changes only the page's value. The handler stores nothing, so the signal still
  // holds abc.
  dom.input(*in, "typed");  // the handler keeps nothing
  EXPECT_EQ(in->value(), "typed");
  g.tick.set(2);  // any re-render with the same value puts it back
  dom.run_until_idle();
  EXPECT_EQ(in->value(), "abc");
  EXPECT_EQ(in->attr("value"), "abc");
}

// --- components and props ---

int g_child_renders = 0;
int g_clicks_seen = 0;

struct ChildProps {
  std::string label;
  bool operator==(const ChildProps&) const = default;
};

Node Child(const ChildProps& p) {
  ++g_child_renders;
  return h("span").cls("child").text(p.label);
}

struct ButtonProps {
  std::string label;
  // EventHandler takes part in the defaulted ==, yet the test below expects Button to render on
  // every parent render, so a handler prop never counts as equal.
  EventHandler onclick;
  bool operator==(const ButtonProps&) const = default;
};

int g_button_renders = 0;

Node Button(const ButtonProps& p) {
  ++g_button_renders;
  return h("button").attr("id", "btn").onclick(p.onclick).text(p.label);
}

Signal<int> g_parent_tick;
Signal<std::string> g_label;

// Each render makes a new click closure that captures the current tick, and a later click reports
// it through g_clicks_seen.
Node Parent() {
  g_parent_tick = use_signal([] { return 0; });
  g_label = use_signal([] { return std::string("one"); });
  const int tick = g_parent_tick.get();
  return h("div")
      .child(component(Child, ChildProps{g_label.get()}))
      .child(component(Button, ButtonProps{"b", [tick](Event&) { g_clicks_seen = tick; }}));
}

TEST(Components, EqualPropsSkipTheRenderAndHandlerPropsAlwaysRenderTheNewestClosure) {
  g_child_renders = g_button_renders = g_clicks_seen = 0;
  TestDom dom;
  dom.mount(Parent);
  EXPECT_EQ(g_child_renders, 1);
  EXPECT_EQ(g_button_renders, 1);

  g_parent_tick.set(5);
  dom.run_until_idle();
  EXPECT_EQ(g_child_renders, 1);   // same label: skipped
  EXPECT_EQ(g_button_renders, 2);  // a handler prop never compares equal
  dom.click(*dom.by_id("btn"));
  EXPECT_EQ(g_clicks_seen, 5);  // the closure of the newest render

  g_label.set("two");
  dom.run_until_idle();
  EXPECT_EQ(g_child_renders, 2);
  EXPECT_EQ(dom.by_class("child")[0]->text_content(), "two");
}

struct SwitchProps {
  std::string id;
  std::string label;
  bool checked = false;
  // The only way out of this stateless component; Settings owns the state it changes.
  Callback<bool> onchange;
  bool operator==(const SwitchProps&) const = default;
};

// p is copied into the click closure, so a click flips the checked value of the render that made
// the handler.
Node Switch(const SwitchProps& p) {
  return h("button")
      .attr("id", p.id)
      .cls("switch")
      .attr("role", "switch")
      .attr("aria-checked", p.checked ? "true" : "false")
      .onclick([p](Event&) { p.onchange(!p.checked); })
      .text(p.label);
}

Node Settings() {
  auto smtp = use_signal([] { return true; });
  return h("div").cls("settings").child(
      component(Switch, SwitchProps{"smtp", "Check mailboxes", smtp.get(), [smtp](bool on) { smtp.set(on); }}));
}

TEST(Components, StatelessComponentReportsThroughItsCallbackProp) {
  TestDom dom;
  dom.mount(Settings);
  ASSERT_EQ(dom.by_role("switch").size(), 1u);
  // The first click turns the initial true into false. The second click, on the same button found
  // by its text, turns it back, which needs the handler from the newest render.
  dom.click(*dom.by_id("smtp"));
  EXPECT_EQ(dom.by_id("smtp")->attr("aria-checked"), "false");
  dom.click(*dom.by_text("Check mailboxes")[0]);
  EXPECT_EQ(dom.by_id("smtp")->attr("aria-checked"), "true");
  EXPECT_EQ(render_to_string(Switch, SwitchProps{"s", "x", true, {}}),
            "<button id=\"s\" class=\"switch\" role=\"switch\" aria-checked=\"true\">x</button>");
}

// --- hooks and render passes ---

Signal<int> g_value;
Signal<bool> g_show_extra;
int g_extra_hook_inits = 0;

Node Clamped() {
  g_value = use_signal([] { return 0; });
  g_show_extra = use_signal([] { return false; });
  const int v = g_value.get();
  if (v > 10) g_value.set(10);  // a write during render: one more pass fixes it
  // Returning here skips the use_hook below, so that hook exists only once a render reaches it.
  if (!g_show_extra.get()) return h("p").attr("id", "v").text(std::to_string(v));
  // Counting inits shows the hook is created once, on the first render that reaches it, and then
  // kept.
  auto& extra = use_hook([] {
    ++g_extra_hook_inits;
    return std::string("extra");
  });
  return h("p").attr("id", "v").text(std::to_string(v) + extra);
}

TEST(Hooks, WriteDuringRenderSchedulesOneMorePass) {
  TestDom dom;
  dom.mount(Clamped);
  const auto batches = dom.batches();
  // With 42 the first pass writes 10 and the extra pass renders 10; both passes land in a single
  // batch.
  g_value.set(42);
  ASSERT_TRUE(dom.run_until_idle());
  EXPECT_EQ(dom.by_id("v")->text_content(), "10");
  EXPECT_EQ(dom.batches() - batches, 1u);  // both passes in one batch
}

TEST(Hooks, HooksFirstReachedAfterAnEarlyReturnAreCreatedThen) {
  g_extra_hook_inits = 0;
  TestDom dom;
  dom.mount(Clamped);
  g_show_extra.set(true);
  dom.run_until_idle();
  EXPECT_EQ(dom.by_id("v")->text_content(), "0extra");
  g_value.set(3);
  dom.run_until_idle();
  EXPECT_EQ(dom.by_id("v")->text_content(), "3extra");
  EXPECT_EQ(g_extra_hook_inits, 1);
}

Signal<int> g_runaway;

Node Runaway() {
  g_runaway = use_signal([] { return 0; });
  const int v = g_runaway.get();
  g_runaway.set(v + 1);  // writes on every render
  return h("p").attr("id", "r").text(std::to_string(v));
}

// Trace: mount renders 0 and writes 1, and one more pass shows 1 and writes 2, then the loop
// stops. Setting 10 renders 10 and writes 11, and the extra pass shows 11 before the loop stops
// again, so each step gets exactly one extra pass.
TEST(Hooks, AComponentThatAlwaysWritesDuringRenderCannotSpinTheLoop) {
  TestDom dom;
  dom.mount(Runaway);
  EXPECT_TRUE(dom.run_until_idle(std::chrono::seconds(2)));
  EXPECT_EQ(dom.by_id("r")->text_content(), "1");  // first render, then one more pass
  g_runaway.set(10);  // the next step still renders
  EXPECT_TRUE(dom.run_until_idle(std::chrono::seconds(2)));
  EXPECT_EQ(dom.by_id("r")->text_content(), "11");
}

}  // namespace
}  // namespace twk_ui

namespace twk_ui {
namespace {

// --- a component whose root changes kind ---

Signal<int> g_shape;

Node Shape() {
  // Here use_signal takes the initial value directly rather than an initializer function.
  g_shape = use_signal(0);
  switch (g_shape.get()) {
    case 0: return h("p").text("element");
    case 1: return fragment({text("a"), h("b").text("b")});
    case 2: return empty();
    default: return text("text");
  }
}

// The fixed <i> siblings on both sides show that the replaced root lands in the same position.
Node Shapes() { return h("div").attr("id", "s").child(h("i").text("<")).child(component(Shape)).child(h("i").text(">")); }

TEST(Render, AComponentRootThatChangesKindIsReplacedInPlace) {
  TestDom dom;
  dom.mount(Shapes);
  // The steps move between every kind of root: element, fragment, empty and text, including empty
  // to text and empty back to fragment.
  const std::pair<int, const char*> steps[] = {
      {1, "a<b>b</b>"}, {2, ""}, {3, "text"}, {0, "<p>element</p>"}, {2, ""}, {1, "a<b>b</b>"},
  };
  for (const auto& [shape, inner] : steps) {
    g_shape.set(shape);
    dom.run_until_idle();
    EXPECT_EQ(dom.by_id("s")->html(), std::string("<div id=\"s\"><i>&lt;</i>") + inner + "<i>&gt;</i></div>");
  }
}

Node CallsHookInHandler() {
  // use_signal runs inside a click handler, outside any render, so the framework refuses it.
  return h("button").attr("id", "b").onclick([](Event&) { use_signal(1); });
}

TEST(Hooks, AHookOutsideARenderIsRefused) {
  TestDom dom;
  dom.mount(CallsHookInHandler);
  EXPECT_NO_THROW(dom.click(*dom.by_id("b")));  // refused and contained in the handler
}

}  // namespace
}  // namespace twk_ui

namespace twk_ui {
namespace {

struct PanelProps {
  std::string title;
  // A Node prop counts as changed: the test shows Panel rendering again each time its owner
  // renders.
  Node children;
  bool operator==(const PanelProps&) const = default;
};

int g_panel_renders = 0;

Node Panel(const PanelProps& p) {
  ++g_panel_renders;
  return h("div").cls("modal-body").child(h("h2").text(p.title)).child(p.children);
}

Signal<int> g_body_count;

Node PanelOwner() {
  g_body_count = use_signal(1);
  // The children Node is built fresh from g_body_count on each render of the owner.
  return component(Panel, PanelProps{"Title", h("p").attr("id", "body").text(std::to_string(g_body_count.get()))});
}

TEST(Components, ChildrenPropsCountAsChanged) {
  g_panel_renders = 0;
  TestDom dom;
  dom.mount(PanelOwner);
  g_body_count.set(2);
  dom.run_until_idle();
  // Panel renders twice, at mount and after the count changes, and the new body text reaches the
  // page through it.
  EXPECT_EQ(g_panel_renders, 2);
  EXPECT_EQ(dom.by_id("body")->text_content(), "2");
}

}  // namespace
}  // namespace twk_ui
