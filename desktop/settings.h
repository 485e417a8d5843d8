#pragma once
// The settings file: three user settings in <home>/.tarnwick/settings.json,
// read once at start-up and replaced through a temporary file and a rename on
// every change. The save as a job of the blocking pool is in
// desktop/settings_job.h, so that this record comes without the async toolkit.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace twk_desktop {

using twk_core::AppError;
using twk_core::Result;

struct SettingsData {
  std::string theme;                         // "dark" selects the dark theme; any other text light
  std::optional<std::uint64_t> worker_count; // none: the user's side picks its default
  bool smtp_check = true;

  // "light", no worker count, mailbox check on.
  static SettingsData defaults();

  friend bool operator==(const SettingsData&, const SettingsData&) = default;
};

// Counts the saves that reached the temporary-file step; its previous value
// names the temporary file ("settings.json.tmp-<pid>-<n>").
extern std::atomic<std::uint64_t> TEMP_FILE_COUNTER;

// HOME if set (even empty), else USERPROFILE, joined with ".tarnwick".
Result<std::filesystem::path> settings_dir();

// The largest settings file that can be usable; a longer one is not read whole.
inline constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// The stored settings; defaults when there is no file, nothing that holds
// settings (anything but a regular file) or content that is unusable (longer
// than kMaxSettingsBytes included); "failed to read settings.json: {why}" for
// a file or folder that is there but cannot be read. Also removes the
// temporary files that killed saves of processes no longer running left behind.
Result<SettingsData> load_settings();

// Replaces settings.json with the record. Concurrent saves are serialised.
Result<void> save_settings(const SettingsData& data);

// The record held by a file's bytes, or none when the content is unusable.
std::optional<SettingsData> parse_settings(std::string_view bytes);

// The exact bytes written: compact JSON, keys "theme", "workerCount", "smtpCheck".
Result<std::string> encode_settings(const SettingsData& data);

}  // namespace twk_desktop
