#pragma once
// The one native window as the desktop entry describes it, derived from the
// stored settings.
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/settings.h"

namespace twk_desktop {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct WindowDescription {
  std::string title;                        // empty
  LogicalSize inner_size{1024, 720};
  LogicalSize min_inner_size{720, 560};
  bool resizable = true;
  bool menu_bar = false;                    // no native menu bar
  Rgba background;                          // shown before the page paints
  friend bool operator==(const WindowDescription&, const WindowDescription&) = default;
};

inline constexpr Rgba kDarkBackground{14, 14, 16, 255};
inline constexpr Rgba kLightBackground{250, 250, 251, 255};

// Dark only for the exact text "dark" (case and spaces count).
bool is_dark_theme(std::string_view theme);
Rgba background_for_theme(std::string_view theme);

WindowDescription describe_window(const SettingsData& settings);

}  // namespace twk_desktop
