/*
 * Renders the update notice from the app state's update_info, or nothing when no newer version is
 * known or the user has dismissed it. The Download button spawns one task per click, and that task
 * opens the info's URL through the URL opener in the app deps. "Not now" sets the shared
 * update_dismissed flag and hands focus back to the view by script. The banner is a polite live
 * status region and requests no focus of its own.
 */
#include "desktop/components/update_banner.h"

#include <string>

#include "desktop/components/app_deps.h"
#include "desktop/components/button.h"
#include "desktop/components/focus.h"
#include "desktop/components/icons.h"
#include "desktop/state.h"
#include "desktop/update.h"
#include "desktop/web_pages_job.h"
#include "ui/tasks.h"

namespace twk_desktop::components::update_banner {

using button::Button;
using button::ButtonProps;
using button::ButtonSize;
using button::ButtonVariant;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

Node UpdateBanner() {
  auto state = twk_ui::use_context<state::AppState>();
  auto deps = twk_ui::use_context<app::AppDeps>();
  const auto info = state.update_info.get();
  // Both conditions must hold for the banner to show: there must be update info, and the user must
  // not have dismissed it.
  if (!info) return twk_ui::empty();
  if (state.update_dismissed.get()) return twk_ui::empty();

  // Each click opens the page again; what the job reports is of no use here.
  auto open_update_download = [url = info->url, opener = deps.url_opener](Event&) {
    twk_ui::spawn([url, opener]() -> twk_ui::Task<void> {
      (void)co_await open_url_job(twk_ui::blocking_executor(), url, opener);
    });
  };
  // The focus that leaves with "Not now" goes to the view.
  auto dismiss_update = [dismissed = state.update_dismissed](Event&) {
    dismissed.set(true);
    twk_ui::eval_script(focus::refocus_view_script());
  };

  // With the test's values, version 2.5.0 and APP_VERSION 2.4.0 give "Tarnwick 2.5.0 is available.
  // You have 2.4.0."; the version goes in as text, so any markup in it shows literally.
  std::string message = "Tarnwick ";
  message += info->version;
  message += " is available. You have ";
  message += APP_VERSION;
  message += '.';

  return h("div")
      .cls("update-banner")
      .attr("role", "status")
      .attr("aria-live", "polite")
      .child(twk_ui::component(icons::Icon, icons::IconProps{.name = icons::IconName::Download,
                                                             .cls = std::string("update-banner__glyph")}))
      .child(h("span").cls("update-banner__msg").text(std::move(message)))
      .child(h("div")
                 .cls("update-banner__actions")
                 .child(twk_ui::component(Button, ButtonProps{.children = twk_ui::text("Download"),
                                                              .id = std::string("update-download-btn"),
                                                              .onclick = std::move(open_update_download)}))
                 .child(twk_ui::component(Button, ButtonProps{.children = twk_ui::text("Not now"),
                                                              .onclick = std::move(dismiss_update),
                                                              .variant = ButtonVariant::Ghost})));
}

}  // namespace twk_desktop::components::update_banner
