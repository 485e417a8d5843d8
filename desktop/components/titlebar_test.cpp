// The titlebar's texts for every view and queue, its buttons, and the theme
// switch, with the real application root on the test DOM.
#include "desktop/components/titlebar.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/components/app.h"
#include "tests/support/env_var.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_fixture.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::app {
namespace {

using state::AppState;
using state::Theme;
using state::View;

// Makes n distinct queued CSV paths; only the count matters to the titlebar.
std::vector<QueuedFile> queue_of(std::size_t n) {
  std::vector<QueuedFile> q;
  for (std::size_t i = 0; i < n; ++i) q.push_back(QueuedFile::make("/data/f" + std::to_string(i) + ".csv"));
  return q;
}

// Each row gives view, file name and queue length against the expected place and step. The rows
// cover an empty name, the queue winning over a file, thousands separators and a view value of 9
// that lies outside the enum.
TEST(TitlebarPlace, QueueCountThenFileNameThenProductName) {
  const std::optional<std::string> none;
  const std::optional<std::string> file = "list.csv";
  const std::optional<std::string> no_step;
  const struct {
    View view;
    std::optional<std::string> name;
    std::size_t queued;
    TitlebarPlace want;
  } cases[] = {
      {View::Idle, none, 0, {"Tarnwick", no_step}},
      {View::Idle, std::string(), 0, {"Tarnwick", no_step}},
      {View::Idle, file, 0, {"list.csv", no_step}},
      {View::Preview, file, 0, {"list.csv", "Pick the email column"}},
      {View::Processing, file, 0, {"list.csv", "Checking"}},
      {View::Results, none, 0, {"Tarnwick", "Results"}},
      {View::Idle, none, 1, {"1 file", "Ready to check"}},
      {View::Idle, file, 2, {"2 files", "Ready to check"}},  // the queue wins
      {View::Processing, none, 1234, {"1,234 files", "Checking"}},
      {View::Results, file, 3, {"3 files", "Results"}},
      {View::Preview, none, 1, {"1 file", "Pick the email column"}},
      {static_cast<View>(9), none, 0, {"Tarnwick", no_step}},
      {static_cast<View>(9), none, 2, {"2 files", "Ready to check"}},
  };
  // A failure prints the view as its number and "-" for no name, so the failing row can be found.
  for (const auto& c : cases) {
    EXPECT_EQ(titlebar_place(c.view, c.name, c.queued), c.want)
        << static_cast<int>(c.view) << " " << c.name.value_or("-") << " " << c.queued;
  }
}

// Points HOME at a folder of the test's own while it lives.
class TempHome {
 public:
  // Returns the settings file's text as saved under the temporary HOME.
  std::string settings_file() const {
    return twk_test::read_file(dir_ / ".tarnwick" / "settings.json");
  }

 private:
  // dir_ is declared before home_, so the folder exists before HOME points at it. Members are
  // destroyed in reverse order, so HOME is restored before the folder goes away.
  twk_test::TempDir dir_{"twk-home"};
  twk_test::ScopedEnv home_{"HOME", dir_.path().c_str()};
};

struct TitlebarOnApp : ::testing::Test {
  // Mounts the whole App with its dependencies, so the titlebar is checked inside the real root
  // rather than alone.
  void SetUp() override { dom.mount(twk_test::WithDeps, fx.props(App)); }
  const AppState& s() const { return fx.state(); }

  std::string place() const { return dom.by_class("titlebar__title").front()->text_content(); }
  std::optional<std::string> step() const {
    const auto steps = dom.by_class("titlebar__step");
    if (steps.empty()) return std::nullopt;
    return steps.front()->text_content();
  }
  // The appearance button is the second icon-btn, between Help and Settings, as the button-order
  // test asserts.
  const twk_ui::DomNode& appearance() const { return *dom.by_class("icon-btn")[1]; }
  // The root's data-theme attribute shows whether a theme change reached the page.
  std::string theme_attr() const { return *dom.by_class("app-root").front()->attr("data-theme"); }

  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
};

TEST_F(TitlebarOnApp, PlaceAndStepFollowTheViewTheFileAndTheQueue) {
  EXPECT_EQ(place(), "Tarnwick");
  // step() gives nullopt only when no titlebar__step element exists, so this line also checks that
  // none is rendered.
  EXPECT_EQ(step(), std::nullopt);  // no step element at all
  EXPECT_EQ(dom.by_class("titlebar__title").front()->attr("title"), "Tarnwick");

  s().file_path.set(std::filesystem::path("/home/u/Spring list.xlsx"));
  s().view.set(View::Preview);
  dom.run_until_idle();
  EXPECT_EQ(place(), "Spring list.xlsx");
  EXPECT_EQ(dom.by_class("titlebar__title").front()->attr("title"), "Spring list.xlsx");
  EXPECT_EQ(step(), "Pick the email column");

  s().batch_running.set(true);  // keeps the processing view from starting a check of its own
  s().view.set(View::Processing);
  dom.run_until_idle();
  EXPECT_EQ(step(), "Checking");
  s().batch_running.set(false);
  s().view.set(View::Results);
  dom.run_until_idle();
  EXPECT_EQ(step(), "Results");

  s().view.set(View::Idle);
  s().batch_queue.set(queue_of(1));
  dom.run_until_idle();
  EXPECT_EQ(place(), "1 file");
  EXPECT_EQ(step(), "Ready to check");
  s().batch_queue.set(queue_of(1234));
  dom.run_until_idle();
  // The thousands separator from titlebar_place reaches the page unchanged.
  EXPECT_EQ(place(), "1,234 files");

  // A path without a name of its own shows the product name again.
  s().batch_queue.set({});
  s().file_path.set(std::filesystem::path("/"));
  dom.run_until_idle();
  EXPECT_EQ(place(), "Tarnwick");
  EXPECT_EQ(step(), std::nullopt);
  // Bytes that are not text are replaced, not dropped.
  s().file_path.set(std::filesystem::path("/data/caf\xe9.csv"));
  dom.run_until_idle();
  // The byte that is not UTF-8 becomes the replacement character, encoded as EF BF BD, while the
  // rest of the name stays.
  EXPECT_EQ(place(), "caf\xef\xbf\xbd.csv");
}

TEST_F(TitlebarOnApp, ButtonsInOrderWithTheirNamesAndDialogs) {
  const auto buttons = dom.by_class("icon-btn");
  ASSERT_GE(buttons.size(), 3u);
  // Only the opening tag, up to the first '>', is compared, so the icons inside do not affect the
  // match.
  EXPECT_EQ(buttons[0]->html().substr(0, buttons[0]->html().find('>') + 1),
            "<button class=\"icon-btn\" id=\"help-trigger\" aria-label=\"Help\" title=\"Help\" "
            "aria-haspopup=\"dialog\">");
  EXPECT_EQ(buttons[1]->html().substr(0, buttons[1]->html().find('>') + 1),
            "<button class=\"icon-btn\" aria-label=\"Use dark appearance\" title=\"Use dark appearance\">");
  EXPECT_EQ(buttons[2]->html().substr(0, buttons[2]->html().find('>') + 1),
            "<button class=\"icon-btn\" id=\"settings-trigger\" aria-label=\"Settings\" title=\"Settings\" "
            "aria-haspopup=\"dialog\">");
  // Each button holds exactly one element, its icon, drawn at the 18 size the titlebar passes and
  // without a class.
  for (const auto* b : {buttons[0], buttons[1], buttons[2]}) {
    const auto svgs = b->elements();
    ASSERT_EQ(svgs.size(), 1u);
    EXPECT_EQ(svgs[0]->attr("width"), "18");
    EXPECT_FALSE(svgs[0]->has_attr("class"));
  }

  dom.click(*dom.by_id("help-trigger"));
  EXPECT_TRUE(s().help_panel_open.peek());
  EXPECT_FALSE(s().settings_panel_open.peek());
  dom.click(*dom.by_id("settings-trigger"));
  EXPECT_TRUE(s().settings_panel_open.peek());
  dom.click(*dom.by_id("help-trigger"));  // already open: stays open
  EXPECT_TRUE(s().help_panel_open.peek());
  // Neither dialog button touches the theme, which stays at the fixture's Light.
  EXPECT_EQ(s().theme.peek(), Theme::Light);
}

TEST_F(TitlebarOnApp, TheAppearanceButtonRestylesAndSavesOnEveryPress) {
  // HOME is redirected after mounting, yet the saves from the clicks below still land in this
  // folder.
  TempHome home;
  const std::string style = dom.by_tag("style").front()->text_content();
  const std::string moon = appearance().html();

  dom.click(appearance());
  EXPECT_EQ(s().theme.peek(), Theme::Dark);
  EXPECT_EQ(theme_attr(), "dark");
  EXPECT_EQ(appearance().attr("aria-label"), "Use light appearance");
  EXPECT_EQ(appearance().attr("title"), "Use light appearance");
  EXPECT_NE(appearance().html(), moon);  // the sun
  // A theme change leaves the style sheet text as it was; only the root's data-theme attribute
  // changes.
  EXPECT_EQ(dom.by_tag("style").front()->text_content(), style);
  // Each press saves at once, carrying the other settings as they stand: workerCount null and
  // smtpCheck true.
  EXPECT_EQ(home.settings_file(), R"({"theme":"dark","workerCount":null,"smtpCheck":true})");

  dom.click(appearance());
  EXPECT_EQ(theme_attr(), "light");
  EXPECT_EQ(appearance().html(), moon);
  EXPECT_EQ(home.settings_file(), R"({"theme":"light","workerCount":null,"smtpCheck":true})");
  EXPECT_EQ(s().error.peek(), std::nullopt);
}

TEST_F(TitlebarOnApp, TheRouterShowsOneViewAndIdleForAnyOtherValue) {
  EXPECT_EQ(dom.by_class("idle-view").size(), 1u);
  s().view.set(View::Results);
  dom.run_until_idle();
  EXPECT_TRUE(dom.by_class("idle-view").empty());
  // 7 is outside the four views, and the router shows Idle for it, as step_label also treats such
  // values.
  s().view.set(static_cast<View>(7));
  dom.run_until_idle();
  EXPECT_EQ(dom.by_class("idle-view").size(), 1u);
}

}  // namespace
}  // namespace twk_desktop::components::app
