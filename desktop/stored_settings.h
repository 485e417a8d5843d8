#pragma once
// The once-set cell that keeps the settings the desktop entry loaded, for the
// interface state to copy when it is created.
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "desktop/settings.h"

namespace twk_desktop {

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
