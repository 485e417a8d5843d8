/*
 * Draws the window's titlebar from the shared app state: the mark, a place text, an optional step
 * label and three icon buttons. titlebar_place picks the texts from the view, the file name and
 * the queue length, apart from rendering. Titlebar reads the theme, file path, view and queue
 * signals. Its handlers set the help or settings open flag, or flip the theme and then save the
 * settings.
 */
#include "desktop/components/titlebar.h"

#include <filesystem>

#include "core/util/text.h"
#include "core/util/utf8.h"
#include "desktop/components/icons.h"
#include "desktop/components/settings_save.h"
#include "desktop/queued_file.h"
#include "ui/hooks.h"

namespace twk_desktop::components::app {

using icons::Icon;
using icons::IconName;
using icons::IconProps;
using state::AppState;
using state::Theme;
using state::View;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

// The step label of `view`; Idle has one only while files are queued. A value
// outside the four views reads like Idle, as the router shows it.
std::optional<std::string> step_label(View view, bool queued) {
  // There is no default case, so a value outside the four views falls through to the Idle rule
  // below.
  switch (view) {
    case View::Preview:
      return "Pick the email column";
    case View::Processing:
      return "Checking";
    case View::Results:
      return "Results";
    case View::Idle:
      break;
  }
  if (queued) return "Ready to check";
  return std::nullopt;
}

// The opened file's last component as text; none without a usable one.
std::optional<std::string> file_name_of(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  // An empty last component gives no name; the tests' "/" is one. The titlebar then falls back to
  // the product name.
  const std::filesystem::path last = last_component(*path);
  if (last.empty()) return std::nullopt;
  // Bytes that are not valid UTF-8 are replaced, not dropped, so a name stays readable.
  return twk_core::util::utf8_lossy(last.native());
}

void toggle_theme(const AppState& state) {
  // The signal must be set before the save, because the save reads the record from the signals at
  // call time.
  state.theme.set(state.theme.peek() == Theme::Light ? Theme::Dark : Theme::Light);
  settings_panel::save_settings_from_state(state);
}

Node icon(IconName name) { return twk_ui::component(Icon, IconProps{.name = name, .size = 18}); }

}  // namespace

TitlebarPlace titlebar_place(View view, const std::optional<std::string>& file_name, std::size_t queue_length) {
  TitlebarPlace out;
  // Queue length decides first. For example, 1 gives "1 file" and 1234 gives "1,234 files". An
  // empty file name counts as no file.
  if (queue_length == 1) {
    out.place = "1 file";
  } else if (queue_length >= 2) {
    out.place = twk_core::util::format_count(queue_length) + " files";
  } else if (file_name && !file_name->empty()) {
    out.place = *file_name;
  } else {
    out.place = "Tarnwick";
  }
  // Any non-empty queue gives the Idle view the "Ready to check" step; the other views keep their
  // own labels.
  out.step = step_label(view, queue_length > 0);
  return out;
}

Node Titlebar() {
  const AppState state = twk_ui::use_context<AppState>();
  const Theme theme = state.theme.get();
  const std::optional<std::string> name = file_name_of(state.file_path.get());
  const View view = state.view.get();
  const std::size_t queued = state.batch_queue.with([](const auto& queue) { return queue.size(); });
  const TitlebarPlace where = titlebar_place(view, name, queued);

  Node place = h("div")
                   .cls("titlebar__place")
                   .child(h("span").cls("titlebar__title").attr("title", where.place).text(where.place));
  // With no step, the span is left out entirely rather than rendered empty.
  if (where.step) place.child(h("span").cls("titlebar__step").text(*where.step));

  const bool light = theme == Theme::Light;
  // The label names the appearance the button switches to. The icon matches it: a moon while
  // light, a sun while dark.
  const char* appearance = light ? "Use dark appearance" : "Use light appearance";
  return h("header")
      .cls("titlebar")
      .style("padding-left: var(--space-md);")
      .child(twk_ui::component(icons::Mark, icons::MarkProps{.cls = "titlebar__mark"}))
      .child(std::move(place))
      .child(h("span").cls("titlebar__spacer"))
      .child(h("button")
                 .cls("icon-btn")
                 .id("help-trigger")
                 .attr("aria-label", "Help")
                 .attr("title", "Help")
                 .attr("aria-haspopup", "dialog")
                 .onclick([state](Event&) { state.help_panel_open.set(true); })
                 .child(icon(IconName::Help)))
      .child(h("button")
                 .cls("icon-btn")
                 .attr("aria-label", appearance)
                 .attr("title", appearance)
                 .onclick([state](Event&) { toggle_theme(state); })
                 .child(icon(light ? IconName::Moon : IconName::Sun)))
      .child(h("button")
                 .cls("icon-btn")
                 .id("settings-trigger")
                 .attr("aria-label", "Settings")
                 .attr("title", "Settings")
                 .attr("aria-haspopup", "dialog")
                 .onclick([state](Event&) { state.settings_panel_open.set(true); })
                 .child(icon(IconName::Gear)));
}

}  // namespace twk_desktop::components::app
