/*
 * Mounts HelpPanel with the fixture's state and dependencies and checks the open dialog's layout,
 * every way of closing it and the site link. Opening goes through the state flag. Closing is
 * checked three ways: the panel element disappears, the writes to the flag are recorded, and the
 * focus scripts evaluated are counted. The fixture's opener keeps a list of the URLs it was given.
 */
#include "desktop/components/help_panel.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/web_pages.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/ui_fixture.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::help_panel {
namespace {

// The exact script the close action evaluates to return focus. Each way of closing must emit it a
// fixed number of times.
constexpr const char* kFocusTrigger = R"(document.getElementById("help-trigger")?.focus();)";

class HelpPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { dom.mount(twk_test::WithState, fx.props(HelpPanel)); }
  void open() {
    fx.state().help_panel_open.set(true);
    dom.run_until_idle();
  }
  // The Modal names its panel after its id, so this is null whenever the dialog is closed.
  const twk_ui::DomNode* panel() const { return dom.by_id("help-panel-panel"); }
  // Only the scripts evaluated from index `from` onward, so one closing can be checked on its own.
  std::vector<std::string> scripts_from(std::size_t from) const {
    return {dom.scripts().begin() + static_cast<std::ptrdiff_t>(from), dom.scripts().end()};
  }
  std::vector<std::string> texts(std::string_view tag) const {
    std::vector<std::string> out;
    for (const auto* n : dom.by_tag(tag)) out.push_back(n->text_content());
    return out;
  }

  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
};

TEST_F(HelpPanelTest, AWideDialogWithFourSectionsAndTheSiteLink) {
  // Closed on mount, so nothing at all is rendered.
  EXPECT_EQ(dom.html(), "");
  open();
  ASSERT_NE(panel(), nullptr);
  EXPECT_EQ(panel()->attr("class"), "modal-panel modal-panel--wide");
  EXPECT_EQ(dom.by_id("help-panel-title")->text_content(), "How Tarnwick works");
  // Its body of text takes the focus, so that the keys that scroll move it at once.
  EXPECT_EQ(dom.focused(), dom.by_id("help-panel-body"));

  // Four headings, one per section. There are four paragraphs: two in the second section and one
  // in each of the last two, as the first section holds the list.
  EXPECT_EQ(texts("h3"), (std::vector<std::string>{"Checking a list", "What does the mailbox check do?",
                                                   "What leaves this computer", "Supported files"}));
  EXPECT_EQ(dom.by_class("help__section").size(), 4u);
  EXPECT_EQ(dom.by_class("type-heading").size(), 4u);
  EXPECT_EQ(dom.by_class("type-body").size(), 4u);
  ASSERT_EQ(dom.by_class("help__steps").size(), 1u);
  EXPECT_EQ(dom.by_class("help__steps").front()->tag, "ol");
  EXPECT_EQ(texts("li").size(), 4u);
  EXPECT_EQ(texts("li").front(), "Drop a CSV, XLSX or XLS file on the window, or click Choose file.");
  // Index 2 is the only paragraph of the third section.
  EXPECT_TRUE(dom.by_class("type-body")[2]->text_content().ends_with("if the mailbox check is on."));

  const auto* footer = dom.by_class("modal-footer").front();
  EXPECT_EQ(footer->html(),
            R"(<div class="modal-footer"><button class="link" type="button">)" + std::string(SITE_HOST) +
                R"(</button><span class="modal-footer__spacer"></span>)"
                R"(<button class="btn btn--ghost btn--md" aria-disabled="false">Done</button></div>)");
}

TEST_F(HelpPanelTest, EveryWayOfClosingEndsClosedWithFocusOnTheHelpButton) {
  struct Way {
    const char* name;
    std::function<void(twk_ui::TestDom&)> act;
    std::size_t focus_scripts;  // the dialog's own close action returns focus too
  };
  const Way ways[] = {
      {"Done", [](twk_ui::TestDom& d) { d.click(*d.by_text("Done").front()); }, 1},
      {"Escape", [](twk_ui::TestDom& d) { d.keydown(*d.by_id("help-panel-panel"), "Escape"); }, 2},
      {"close button", [](twk_ui::TestDom& d) { d.click(*d.by_class("modal-close").front()); }, 2},
      {"backdrop", [](twk_ui::TestDom& d) { d.click(*d.by_class("modal-backdrop").front()); }, 2},
  };
  for (const auto& way : ways) {
    open();
    // A fresh recorder for each way, so each closing must write false to the flag exactly once.
    twk_test::SignalRecorder<bool> writes(fx.state().help_panel_open);
    const std::size_t before = dom.scripts().size();
    way.act(dom);
    EXPECT_EQ(panel(), nullptr) << way.name;
    EXPECT_EQ(writes.writes(), (std::vector<bool>{false})) << way.name;
    EXPECT_EQ(scripts_from(before), std::vector<std::string>(way.focus_scripts, kFocusTrigger)) << way.name;
  }

  // Text inside the panel does not close it.
  open();
  // A click on a heading inside the panel must not count as a backdrop click.
  dom.click(*dom.by_text("Supported files").front());
  EXPECT_NE(panel(), nullptr);
}

TEST_F(HelpPanelTest, TheLinkOpensTheHomePageEachTimeAndThePanelStays) {
  open();
  const auto* link = dom.by_class("link").front();
  dom.click(*link);
  // The second click opens the base URL again, and the flag stays set, so the link never closes
  // the panel.
  dom.click(*dom.by_class("link").front());
  EXPECT_EQ(fx.opener->urls(), (std::vector<std::string>{std::string(SITE_BASE_URL), std::string(SITE_BASE_URL)}));
  EXPECT_NE(panel(), nullptr);
  EXPECT_TRUE(fx.state().help_panel_open.peek());
}

}  // namespace
}  // namespace twk_desktop::components::help_panel
