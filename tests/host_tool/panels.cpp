/*
 * Builds one test page holding the help and settings dialogs, the update banner and the error
 * alert, beside plain buttons that open them, over an AppState made from default settings. The
 * fake dependencies are made once in a hook. Their update check sleeps for a configured delay and
 * then reports the update named by an environment variable, and their URL opener only records
 * URLs. The same variable seeds the state's update info, so the banner shows from the first frame.
 * One button raises a fixed file-access error; another copies the recorded URLs into a signal that
 * a list renders.
 */
#include "tests/host_tool/panels.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assets/stylesheet.h"
#include "desktop/components/app_deps.h"
#include "desktop/components/error_alert.h"
#include "desktop/components/help_panel.h"
#include "desktop/components/settings_panel.h"
#include "desktop/components/update_banner.h"
#include "desktop/state.h"
#include "desktop/update.h"
#include "desktop/web_pages.h"
#include "tests/support/ui_fixture.h"
#include "ui/hooks.h"

namespace twk_host_tool {

namespace components = twk_desktop::components;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

// An unset or empty TWK_PANELS_UPDATE means no update. Otherwise the update carries that text as
// its version and a download link built on SITE_BASE_URL.
std::optional<twk_desktop::UpdateInfo> offered_update() {
  const char* version = std::getenv("TWK_PANELS_UPDATE");
  if (version == nullptr || *version == '\0') return std::nullopt;
  return twk_desktop::UpdateInfo{version, std::string(twk_desktop::SITE_BASE_URL) + "downloads/tarnwick-setup.exe"};
}

// How long an update check takes (TWK_PANELS_CHECK_MS; none when unset), so
// that a test can act while the panel shows "Checking…".
std::chrono::milliseconds check_delay() {
  const char* ms = std::getenv("TWK_PANELS_CHECK_MS");
  // strtoul reads the leading digits: "250" gives 250 ms, and text with no leading digits gives 0,
  // so there is no delay.
  return std::chrono::milliseconds(ms == nullptr ? 0 : std::strtoul(ms, nullptr, 10));
}

// Used for both title-bar buttons. A click only sets the given open flag to true and never clears
// it.
Node trigger(const char* id, const char* label, twk_ui::Signal<bool> flag) {
  return h("button")
      .id(id)
      .attr("type", "button")
      .attr("aria-haspopup", "dialog")
      .onclick([flag](Event&) { flag.set(true); })
      .text(label);
}

// Lists the pages opened so far (read when clicked: the opener runs on the pool).
Node opened_list(std::shared_ptr<const twk_test::RecordingOpener> opener,
                 twk_ui::Signal<std::vector<std::string>> shown) {
  std::vector<Node> items;
  // Renders the signal's last snapshot, not the opener's current list, so the list stays empty
  // until read-opened is clicked.
  for (const auto& url : shown.get()) items.push_back(h("li").text(url));
  return h("div")
      .child(h("button")
                 .id("read-opened")
                 .attr("type", "button")
                 .onclick([opener, shown](Event&) { shown.set(opener->urls()); })
                 .text("Pages opened"))
      .child(h("ul").id("opened").children(std::move(items)));
}

}  // namespace

Node PanelsPage() {
  // The opener is made once and shared by the dependencies and the list, so the list reads exactly
  // what the panels opened.
  auto& opener = twk_ui::use_hook([] { return std::make_shared<twk_test::RecordingOpener>(); });
  auto& deps = twk_ui::use_hook([&] {
    components::app::AppDeps d;
    // The offered update and the delay are read from the environment once, when the dependencies
    // are created, not on each check.
    d.check_for_update = [offer = offered_update(), delay = check_delay()] {
      // Blocks whichever thread runs the check for the whole delay before it answers.
      std::this_thread::sleep_for(delay);
      return offer ? twk_desktop::UpdateCheckOutcome::found(*offer) : twk_desktop::UpdateCheckOutcome::none();
    };
    d.url_opener = opener;
    return d;
  });
  twk_ui::provide_context<components::app::AppDeps>(deps);
  auto& state = twk_ui::use_hook([] {
    // Starts from the default settings rather than anything stored, so every run begins with the
    // same panel state.
    auto s = twk_desktop::state::AppState::from_settings(twk_desktop::SettingsData::defaults());
    s.update_info.set(offered_update());
    return s;
  });
  twk_ui::provide_context<twk_desktop::state::AppState>(state);
  auto opened = twk_ui::use_signal([] { return std::vector<std::string>(); });

  return h("div")
      .cls("app-root")
      .attr("data-theme", state.theme.get() == twk_desktop::state::Theme::Dark ? "dark" : "light")
      .child(h("style").text(std::string(twk_desktop::assets::stylesheet())))
      .child(h("header")
                 .cls("titlebar")
                 .child(trigger("help-trigger", "Help", state.help_panel_open))
                 .child(trigger("settings-trigger", "Settings", state.settings_panel_open)))
      .child(h("div")
                 .cls("banner-stack")
                 .child(twk_ui::component(components::update_banner::UpdateBanner))
                 .child(twk_ui::component(components::error_alert::ErrorAlert)))
      // Below the title bar and the banners, like a view's content.
      .child(h("main")
                 .style("padding: 160px 24px 24px")
                 .child(h("button")
                            .id("raise-error")
                            .attr("type", "button")
                            .onclick([error = state.error](Event&) {
                              // The message contains angle brackets and an ampersand, so a test
                              // can check that the alert shows them as literal text.
                              error.set(twk_core::error::AppError("Cannot open <file> & more",
                                                                  twk_core::error::ErrorKind::FileAccess));
                            })
                            .text("Raise an error"))
                 .child(opened_list(opener, opened)))
      .child(twk_ui::component(components::settings_panel::SettingsPanel))
      .child(twk_ui::component(components::help_panel::HelpPanel));
}

}  // namespace twk_host_tool
