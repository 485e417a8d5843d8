#include "desktop/components/modal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/components/icons.h"
#include "ui/tasks.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::modal {
namespace {

using twk_ui::h;
using twk_ui::Node;
using twk_ui::Signal;

std::string close_icon() {
  return twk_ui::render_to_string(icons::Icon, icons::IconProps{icons::IconName::Close, 16, false, std::nullopt});
}

TEST(Modal, MarkupWhileOpenAndNothingWhileClosed) {
  const std::string header_and_body =
      R"(<div class="modal-header"><h2 id="demo-title" class="modal-title">A &lt;title&gt;</h2>)"
      R"(<button class="icon-btn modal-close" aria-label="Close">)" +
      close_icon() + R"(</button></div><div class="modal-body"><p>Body</p></div>)";

  EXPECT_EQ(twk_ui::render_to_string(Modal, ModalProps{h("p").text("Body"), std::nullopt, "demo", "A <title>",
                                                       std::nullopt, {}, true, false}),
            R"(<div class="modal-backdrop"><div class="modal-panel " id="demo-panel" role="dialog" )"
            R"(aria-modal="true" aria-labelledby="demo-title" tabindex="-1">)" +
                header_and_body + "</div></div>");
  EXPECT_EQ(twk_ui::render_to_string(Modal, ModalProps{h("p").text("Body"), h("span").text("Foot"), "demo",
                                                       "A <title>", std::nullopt, {}, true, true}),
            R"(<div class="modal-backdrop"><div class="modal-panel modal-panel--wide" id="demo-panel" role="dialog" )"
            R"(aria-modal="true" aria-labelledby="demo-title" tabindex="-1">)" +
                header_and_body + R"(<div class="modal-footer"><span>Foot</span></div></div></div>)");
  EXPECT_EQ(twk_ui::render_to_string(Modal, ModalProps{h("p").text("Body"), h("span").text("Foot"), "demo", "T",
                                                       std::string("opener"), {}, false, false}),
            "");
  // A body of text only can take focus, so the keyboard can scroll it.
  const std::string focusable = twk_ui::render_to_string(
      Modal, ModalProps{h("p").text("Body"), std::nullopt, "demo", "T", std::nullopt, {}, true, false, true});
  EXPECT_NE(focusable.find(R"(<div class="modal-body" id="demo-body" tabindex="0"><p>Body</p></div>)"),
            std::string::npos)
      << focusable;
}

TEST(Modal, FocusTrapScriptNamesThePanelAsAStringAndTheShiftState) {
  const std::string plain = focus_trap_script("demo-panel", false);
  const std::string shifted = focus_trap_script("demo-panel", true);
  EXPECT_TRUE(plain.starts_with("(function(id,shift){")) << plain;
  EXPECT_TRUE(plain.ends_with(R"(})("demo-panel",false);)")) << plain;
  EXPECT_TRUE(shifted.ends_with(R"(})("demo-panel",true);)")) << shifted;
  // The id can never end the literal early.
  EXPECT_TRUE(focus_trap_script("a\"b\\c\n", false).ends_with(R"(})("a\"b\\c\u000a",false);)"));
  // The page's own Tab order picks the target, inside the panel.
  EXPECT_NE(plain.find("(window.twkTabTarget)(panel,shift)"), std::string::npos) << plain;
  // Moved by script on a key press, the focus asks for its ring.
  EXPECT_NE(plain.find("target.focus({focusVisible:true})"), std::string::npos);
}

// An owner whose dialog can be reconfigured between renders. onclose leaves a
// marker script naming the closure that ran, so the scripts show the order.
Signal<bool> g_open;
Signal<std::optional<std::string>> g_return_to;
Signal<std::string> g_closer;
Signal<bool> g_body_focusable;
int g_closes = 0;

Node Owner() {
  auto open = twk_ui::use_signal(false);
  auto return_to = twk_ui::use_signal([] { return std::optional<std::string>("opener"); });
  auto closer = twk_ui::use_signal(std::string("first"));
  auto body_focusable = twk_ui::use_signal(false);
  g_open = open;
  g_return_to = return_to;
  g_closer = closer;
  g_body_focusable = body_focusable;
  Node body = h("div").child(h("p").id("body-text").text("Some text")).child(h("input").id("field"));
  return h("div")
      .child(h("button").id("opener").text("Open"))
      .child(twk_ui::component(
          Modal, ModalProps{std::move(body), std::nullopt, "demo", "Demo", return_to.get(),
                            [open, name = closer.get()] {
                              ++g_closes;
                              twk_ui::eval_script("closed:" + name);
                              open.set(false);
                            },
                            open.get(), false, body_focusable.get()}));
}

class ModalOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    g_closes = 0;
    dom.mount(Owner);
  }
  void open() {
    g_open.set(true);
    dom.run_until_idle();
  }
  const twk_ui::DomNode* panel() const { return dom.by_id("demo-panel"); }
  // The scripts since `from`.
  std::vector<std::string> scripts_from(std::size_t from) const {
    return {dom.scripts().begin() + static_cast<std::ptrdiff_t>(from), dom.scripts().end()};
  }

  twk_ui::TestDom dom;
};

TEST_F(ModalOwner, EveryOpeningCreatesThePanelAnewAndFocusesIt) {
  EXPECT_TRUE(dom.by_class("modal-backdrop").empty());
  open();
  ASSERT_NE(panel(), nullptr);
  EXPECT_EQ(dom.focused(), panel());
  const auto first_panel = panel()->id;

  dom.keydown(*panel(), "Escape");
  EXPECT_EQ(panel(), nullptr);
  EXPECT_TRUE(dom.by_class("modal-backdrop").empty());

  open();
  ASSERT_NE(panel(), nullptr);
  EXPECT_NE(panel()->id, first_panel);
  EXPECT_EQ(dom.focus_requests().size(), 2u);
  EXPECT_EQ(dom.focused(), panel());
}

// The keys that scroll act on the focused element and the boxes around it: a
// body that scrolls has the focus from the start, and its keys still reach the
// panel's handler.
TEST_F(ModalOwner, ABodyThatCanHoldFocusTakesItOnEveryOpening) {
  g_body_focusable.set(true);
  for (int opening = 1; opening <= 2; ++opening) {
    open();
    ASSERT_NE(dom.by_id("demo-body"), nullptr);
    EXPECT_EQ(dom.focused(), dom.by_id("demo-body")) << opening;
    EXPECT_EQ(dom.focus_requests().size(), static_cast<std::size_t>(opening));
    const std::size_t before = dom.scripts().size();
    EXPECT_TRUE(dom.keydown(*dom.by_id("demo-body"), "Tab").default_prevented);
    EXPECT_EQ(scripts_from(before), std::vector<std::string>{focus_trap_script("demo-panel", false)});
    dom.keydown(*dom.by_id("demo-body"), "Escape");
    EXPECT_EQ(panel(), nullptr);
  }
  EXPECT_EQ(g_closes, 2);
}

TEST_F(ModalOwner, AFailedFocusRequestIsHarmless) {
  dom.set_focus_succeeds(false);
  open();
  ASSERT_NE(panel(), nullptr);
  EXPECT_EQ(dom.focus_requests().size(), 1u);
  EXPECT_EQ(dom.focused(), nullptr);
}

TEST_F(ModalOwner, KeysOnThePanelAndFromInsideIt) {
  open();
  const std::size_t before = dom.scripts().size();

  // Tab: the page's own handling is prevented; the trap runs with the Shift state.
  auto tab = dom.keydown(*dom.by_id("field"), "Tab");
  EXPECT_TRUE(tab.default_prevented);
  auto back = dom.keydown(*panel(), "Tab", true);
  EXPECT_TRUE(back.default_prevented);
  EXPECT_EQ(scripts_from(before),
            (std::vector<std::string>{focus_trap_script("demo-panel", false), focus_trap_script("demo-panel", true)}));

  // Another key does nothing.
  auto other = dom.keydown(*dom.by_id("field"), "a");
  EXPECT_FALSE(other.default_prevented);
  EXPECT_EQ(dom.scripts().size(), before + 2);
  EXPECT_EQ(g_closes, 0);

  // Escape from the text field closes, its default left alone.
  auto escape = dom.keydown(*dom.by_id("field"), "Escape");
  EXPECT_FALSE(escape.default_prevented);
  EXPECT_EQ(g_closes, 1);
  EXPECT_EQ(panel(), nullptr);
}

TEST_F(ModalOwner, ClicksOnTheBackdropAndTheCloseButtonCloseButNotInsideThePanel) {
  open();
  dom.click(*dom.by_id("body-text"));
  dom.click(*panel());
  dom.click(*dom.by_class("modal-body").front());
  EXPECT_EQ(g_closes, 0);
  ASSERT_NE(panel(), nullptr);

  dom.click(*dom.by_class("modal-close").front());
  EXPECT_EQ(g_closes, 1);  // once: the panel keeps the click from the backdrop
  EXPECT_EQ(panel(), nullptr);

  open();
  dom.click(*dom.by_class("modal-backdrop").front());
  EXPECT_EQ(g_closes, 2);
  EXPECT_EQ(panel(), nullptr);
}

TEST_F(ModalOwner, ClosingGivesFocusBackFirstThenCallsTheNewestOnclose) {
  open();
  std::size_t before = dom.scripts().size();
  dom.keydown(*panel(), "Escape");
  EXPECT_EQ(scripts_from(before),
            (std::vector<std::string>{R"(document.getElementById("opener")?.focus();)", "closed:first"}));

  // New props after the opening: the close action uses them.
  open();
  g_return_to.set(std::string("other\"id"));
  g_closer.set("second");
  dom.run_until_idle();
  before = dom.scripts().size();
  dom.click(*dom.by_class("modal-close").front());
  EXPECT_EQ(scripts_from(before),
            (std::vector<std::string>{R"(document.getElementById("other\"id")?.focus();)", "closed:second"}));

  // Without a return id only onclose runs.
  open();
  g_return_to.set(std::nullopt);
  dom.run_until_idle();
  before = dom.scripts().size();
  dom.click(*dom.by_class("modal-backdrop").front());
  EXPECT_EQ(scripts_from(before), (std::vector<std::string>{"closed:second"}));
}

}  // namespace
}  // namespace twk_desktop::components::modal
