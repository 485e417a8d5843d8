#include "desktop/settings.h"
#include "desktop/settings_job.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/util/durable_replace.h"
#include "core/util/regular_file.h"
#include "desktop/strict_json.h"

namespace twk_desktop {

namespace fs = std::filesystem;
using twk_core::ErrorKind;

std::atomic<std::uint64_t> TEMP_FILE_COUNTER{0};

namespace {

constexpr const char* kFileName = "settings.json";

AppError system_error(std::string message) { return AppError(std::move(message), ErrorKind::System); }

// Saves hold this for their whole write-and-rename, so two saves never
// interleave; `newest_saved` is the ticket of the latest job that reached disk.
std::mutex save_mutex;
std::uint64_t newest_saved = 0;
std::atomic<std::uint64_t> save_tickets{0};

AppError read_failure(const std::error_code& why) {
  return system_error("failed to read settings.json: " + why.message());
}

// Whether the open's own failure says that the path holds no settings: nothing
// is there (a dangling link included), the path cannot name a file (it runs
// through something that is not a folder, its links loop, it is too long), or
// what is there is not a regular file (a FIFO or a device, refused once
// opened; a socket or a device without a driver, which no open takes). Any
// other failure is that of a file that is there and cannot be read, a folder
// included; a refused permission is taken as that too, since the open cannot
// tell a folder on the way from the file itself.
bool holds_no_settings(const std::error_code& why) {
  return why == std::errc::no_such_file_or_directory || why == std::errc::not_a_directory ||
         why == std::errc::too_many_symbolic_link_levels || why == std::errc::filename_too_long ||
         why == twk_core::util::FileRefusal::NotRegularFile || why == std::errc::no_such_device_or_address ||
         why == std::errc::no_such_device;
}

// The stored bytes, but never more than `limit` + 1 of them (a longer file is
// unusable anyway, and reading it whole could exhaust memory); none when the
// path holds no file of settings.
Result<std::optional<std::string>> read_settings_file(const fs::path& file, std::size_t limit) {
  // One open, its type checked on what was opened: a FIFO, device or socket
  // holds no settings, and its read could wait forever, on the main thread,
  // before the window exists. A folder fails to read.
  auto opened = twk_core::util::open_regular_file(file);
  if (!opened) {
    if (holds_no_settings(opened.error())) return std::optional<std::string>();
    return read_failure(opened.error());
  }
  auto bytes = twk_core::util::read_up_to(*opened, limit);
  if (!bytes) return read_failure(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

constexpr std::string_view kTempPrefix = "settings.json.tmp-";
// Names already taken in a row before a save gives up.
constexpr int kTempNameAttempts = 1000;

std::string temp_file_name(std::uint64_t pid, std::uint64_t n) {
  return std::string(kTempPrefix) + std::to_string(pid) + "-" + std::to_string(n);
}

// A decimal number as the temporary names write it: digits only, no leading zero.
std::optional<std::uint64_t> canonical_decimal(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The process id in a name of the form "settings.json.tmp-<pid>-<n>", or none.
std::optional<pid_t> temp_file_owner(std::string_view name) {
  if (!name.starts_with(kTempPrefix)) return std::nullopt;
  name.remove_prefix(kTempPrefix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto pid = canonical_decimal(name.substr(0, dash));
  if (!pid || !canonical_decimal(name.substr(dash + 1))) return std::nullopt;
  if (*pid == 0 || *pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

// Whether a process of that id exists (one of another user included).
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Removes the temporary files left in the folder by saves whose process was
// killed: regular files of exactly the temporary name form whose process no
// longer runs. Links, folders and the files of running processes stay.
void remove_stale_temp_files(const fs::path& dir) {
  DIR* folder = ::opendir(dir.empty() ? "." : dir.c_str());
  if (folder == nullptr) return;
  const int dfd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const auto owner = temp_file_owner(entry->d_name);
    if (!owner || process_exists(*owner)) continue;
    struct stat meta {};
    if (::fstatat(dfd, entry->d_name, &meta, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(meta.st_mode)) continue;
    ::unlinkat(dfd, entry->d_name, 0);
  }
  ::closedir(folder);
}

std::optional<std::optional<std::uint64_t>> read_worker_count(const nlohmann::ordered_json& v) {
  if (v.is_null()) return std::optional<std::uint64_t>();
  if (v.is_number_unsigned()) return std::optional<std::uint64_t>(v.get<std::uint64_t>());
  // "-0" arrives as a signed zero; every other signed integer is negative.
  if (v.is_number_integer() && v.get<std::int64_t>() == 0) return std::optional<std::uint64_t>(0);
  return std::nullopt;
}

Result<void> save_locked(const SettingsData& data) {
  auto dir = settings_dir();
  if (!dir) return std::move(dir).error();
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return system_error("failed to create app data dir: " + ec.message());
  auto encoded = encode_settings(data);
  if (!encoded) return std::move(encoded).error();

  twk_core::util::ReplaceOptions options;
  const auto pid = static_cast<std::uint64_t>(::getpid());
  options.next_temp_name = [pid] { return temp_file_name(pid, TEMP_FILE_COUNTER.fetch_add(1)); };
  options.temp_name_attempts = kTempNameAttempts;
  if (const std::error_code failed = twk_core::util::replace_file_durably(*dir / kFileName, *encoded, options)) {
    // settings.json itself is untouched, and no temporary file is left.
    return system_error("failed to write settings.json: " + failed.message());
  }
  return {};
}

Result<void> save_in_turn(const SettingsData& data, std::uint64_t ticket) {
  std::lock_guard lock(save_mutex);
  // A later change is already on disk: writing this older record would undo it.
  if (ticket < newest_saved) return {};
  auto result = save_locked(data);
  if (result) newest_saved = ticket;
  return result;
}

}  // namespace

SettingsData SettingsData::defaults() { return SettingsData{"light", std::nullopt, true}; }

Result<fs::path> settings_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) home = std::getenv("USERPROFILE");
  if (home == nullptr) return system_error("could not resolve user home directory");
  return fs::path(home) / ".tarnwick";
}

std::optional<SettingsData> parse_settings(std::string_view bytes) {
  // The record is the top-level object; other keys' values may hold anything.
  auto parsed = parse_strict_json(bytes, std::vector<JsonObjectPath>{JsonObjectPath{}});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::ordered_json* json = &*parsed;

  SettingsData out = SettingsData::defaults();
  const auto theme = json->find("theme");
  if (theme == json->end() || !theme->is_string()) return std::nullopt;
  out.theme = theme->get<std::string>();

  if (const auto count = json->find("workerCount"); count != json->end()) {
    auto value = read_worker_count(*count);
    if (!value) return std::nullopt;
    out.worker_count = *value;
  }
  if (const auto smtp = json->find("smtpCheck"); smtp != json->end()) {
    if (!smtp->is_boolean()) return std::nullopt;
    out.smtp_check = smtp->get<bool>();
  }
  return out;
}

Result<std::string> encode_settings(const SettingsData& data) {
  nlohmann::ordered_json json;
  json["theme"] = data.theme;
  if (data.worker_count) {
    json["workerCount"] = *data.worker_count;
  } else {
    json["workerCount"] = nullptr;
  }
  json["smtpCheck"] = data.smtp_check;
  try {
    return json.dump();
  } catch (const nlohmann::json::exception& e) {
    return system_error(std::string("failed to serialize settings data: ") + e.what());
  }
}

Result<SettingsData> load_settings() {
  auto dir = settings_dir();
  if (!dir) return std::move(dir).error();
  // Read once per process, at start-up: the time to sweep up after saves
  // that were killed half-way.
  remove_stale_temp_files(*dir);
  auto bytes = read_settings_file(*dir / kFileName, kMaxSettingsBytes);
  if (!bytes) return std::move(bytes).error();
  if (!*bytes || (*bytes)->size() > kMaxSettingsBytes) return SettingsData::defaults();
  return parse_settings(**bytes).value_or(SettingsData::defaults());
}

Result<void> save_settings(const SettingsData& data) {
  std::lock_guard lock(save_mutex);
  return save_locked(data);
}

twk_core::runtime::Task<twk_core::runtime::JobResult<Result<void>>> save_settings_job(
    twk_core::runtime::Executor pool, SettingsData data) {
  // The ticket is taken here, when the change is made, not when the pool gets
  // to the job: pool threads may start overlapping jobs in any order.
  const std::uint64_t ticket = ++save_tickets;
  return twk_core::runtime::spawn_blocking(
      std::move(pool), [data = std::move(data), ticket]() { return save_in_turn(data, ticket); });
}

}  // namespace twk_desktop
