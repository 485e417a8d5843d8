#pragma once
// The one native window as the desktop entry describes it, derived from the
// stored settings, and the once-set cell that keeps those settings for the
// interface state.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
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

// A value set at most once and read from any thread without a lock after that.
template <class T>
class OnceCell {
 public:
  // False (and the value dropped) when the cell already holds one.
  bool set(T value) {
    bool stored = false;
    std::call_once(once_, [&] {
      value_.emplace(std::move(value));
      ready_.store(true, std::memory_order_release);
      stored = true;
    });
    return stored;
  }
  // The value, or null while the cell is empty.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

 private:
  std::once_flag once_;
  std::optional<T> value_;
  std::atomic<bool> ready_{false};
};

// The settings that the desktop entry loaded, before the launch.
extern OnceCell<SettingsData> STORED_SETTINGS;

}  // namespace twk_desktop
