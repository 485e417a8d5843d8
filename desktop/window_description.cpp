/*
 * Derives the window description from settings. Only the background varies: dark for the exact
 * theme "dark", light for any other text, while every other field keeps its default.
 */
#include "desktop/window_description.h"

namespace twk_desktop {

bool is_dark_theme(std::string_view theme) { return theme == "dark"; }

Rgba background_for_theme(std::string_view theme) {
  return is_dark_theme(theme) ? kDarkBackground : kLightBackground;
}

WindowDescription describe_window(const SettingsData& settings) {
  WindowDescription window;
  window.background = background_for_theme(settings.theme);
  return window;
}

}  // namespace twk_desktop
