/*
 * Mounts UpdateBanner inside the state-providing wrapper and drives it through the fixture's
 * AppState. Offering a version makes it render exact markup, and "Not now" hides it for good while
 * leaving update_info intact. Each Download click reaches the fixture's URL opener without
 * changing the DOM.
 */
#include "desktop/components/update_banner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/components/focus.h"
#include "desktop/components/icons.h"
#include "desktop/web_pages.h"
#include "tests/support/ui_fixture.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::update_banner {
namespace {

class UpdateBannerTest : public ::testing::Test {
 protected:
  void SetUp() override { dom.mount(twk_test::WithState, fx.props(UpdateBanner)); }
  // Writes update_info and runs the DOM until idle, so the next check sees the re-render.
  void offer(std::string version) {
    fx.state().update_info.set(UpdateInfo{std::move(version), download_url});
    dom.run_until_idle();
  }
  // The first element with the banner class, or nullptr when the banner is not rendered.
  const twk_ui::DomNode* banner() const {
    auto found = dom.by_class("update-banner");
    return found.empty() ? nullptr : found.front();
  }

  const std::string download_url = std::string(SITE_BASE_URL) + "downloads/tarnwick-setup.exe";
  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
};

TEST_F(UpdateBannerTest, ShownOnlyWhileAVersionIsKnownAndNotDismissed) {
  EXPECT_EQ(dom.html(), "");
  offer("2.5.0");
  ASSERT_NE(banner(), nullptr);
  // The glyph is rendered on its own with the same icon props and spliced into the expected HTML,
  // so the icon's markup is not restated here.
  const std::string glyph = twk_ui::render_to_string(
      icons::Icon, icons::IconProps{icons::IconName::Download, 16, false, std::string("update-banner__glyph")});
  EXPECT_EQ(dom.html(),
            R"(<div class="update-banner" role="status" aria-live="polite">)" + glyph +
                R"(<span class="update-banner__msg">Tarnwick 2.5.0 is available. You have 2.4.0.</span>)"
                R"(<div class="update-banner__actions">)"
                R"(<button class="btn btn--primary btn--md" id="update-download-btn" aria-disabled="false">)"
                R"(Download</button>)"
                R"(<button class="btn btn--ghost btn--md" aria-disabled="false">Not now</button></div></div>)");
  // The banner takes no focus.
  EXPECT_TRUE(dom.focus_requests().empty());

  // The version text is shown as the manifest gives it.
  offer("3.0 beta <2>");
  EXPECT_EQ(dom.by_class("update-banner__msg").front()->text_content(),
            "Tarnwick 3.0 beta <2> is available. You have 2.4.0.");
}

TEST_F(UpdateBannerTest, NotNowHidesItForTheRestOfTheRun) {
  offer("2.5.0");
  dom.click(*dom.by_text("Not now").front());
  EXPECT_EQ(banner(), nullptr);
  EXPECT_TRUE(fx.state().update_dismissed.peek());
  // The focus that went with the button goes to the view.
  EXPECT_EQ(dom.scripts(), std::vector<std::string>{focus::refocus_view_script()});
  // Dismissing only sets the flag; the known update info stays as it was.
  EXPECT_EQ(fx.state().update_info.peek(), (UpdateInfo{"2.5.0", download_url}));

  // A later check that finds a version does not bring it back.
  offer("2.6.0");
  EXPECT_EQ(banner(), nullptr);
}

TEST_F(UpdateBannerTest, EachDownloadClickOpensThePageAndTheBannerStays) {
  offer("2.5.0");
  const std::string before = dom.html();
  dom.click(*dom.by_id("update-download-btn"));
  dom.click(*dom.by_id("update-download-btn"));
  // Two clicks open the same URL twice, in order, with no de-duplication.
  EXPECT_EQ(fx.opener->urls(), (std::vector<std::string>{download_url, download_url}));
  // The markup is unchanged and the flag stays false after downloading.
  EXPECT_EQ(dom.html(), before);
  EXPECT_FALSE(fx.state().update_dismissed.peek());
}

}  // namespace
}  // namespace twk_desktop::components::update_banner
