#pragma once
// The update check: one HTTPS GET of the product site's manifest, compared
// with the program's own version.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "desktop/web_pages.h"

namespace twk_desktop {

inline constexpr std::string_view CURRENT_VERSION = "2.4.0";
inline constexpr std::string_view APP_VERSION = CURRENT_VERSION;
inline constexpr std::string_view MANIFEST_URL = "https://" TWK_SITE_HOST "/downloads/version.json";

struct PlatformEntry {
  std::string url;  // relative to SITE_BASE_URL; empty when absent
  friend bool operator==(const PlatformEntry&, const PlatformEntry&) = default;
};

struct Manifest {
  std::string version;
  PlatformEntry mac_os;
  PlatformEntry windows;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

struct UpdateInfo {
  std::string version;  // the manifest's text, unchanged
  std::string url;      // SITE_BASE_URL followed by the windows entry's url
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// Found (with its UpdateInfo), None (nothing newer or nothing usable to offer),
// or Failed (no detail).
struct UpdateCheckOutcome {
  enum class Kind : std::uint8_t { Found = 0, None = 1, Failed = 2 };
  Kind kind = Kind::None;
  std::optional<UpdateInfo> info;

  static UpdateCheckOutcome found(UpdateInfo info) { return {Kind::Found, std::move(info)}; }
  static UpdateCheckOutcome none() { return {Kind::None, std::nullopt}; }
  static UpdateCheckOutcome failed() { return {Kind::Failed, std::nullopt}; }
  friend bool operator==(const UpdateCheckOutcome&, const UpdateCheckOutcome&) = default;
};

inline constexpr std::chrono::milliseconds kUpdateTimeout{10'000};
// The largest manifest accepted; a longer body is a failure, not a memory hog.
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;

// How the request reaches the site. The defaults are the product's; tests
// point the connection at a loopback server and trust their own CA while the
// URL stays MANIFEST_URL.
struct UpdateTransport {
  std::vector<std::string> connect_to;  // curl CONNECT_TO entries "host:port:addr:port"
  std::string ca_file;     // trust anchors (PEM) in place of the system's; empty: the system's
  std::chrono::milliseconds timeout = kUpdateTimeout;
};

// True when `latest` names a higher version than `current` (first three
// dotted parts, each a signed 64-bit integer or 0).
bool is_newer_version(std::string_view current, std::string_view latest);

// The manifest held by a JSON value, or none when it is not usable.
std::optional<Manifest> read_manifest(const nlohmann::ordered_json& json);

// Steps after a 2xx response: the body's outcome.
UpdateCheckOutcome evaluate_manifest_body(std::string_view body);

// Blocks until the outcome is known (bounded by the transport's time-out).
UpdateCheckOutcome check_for_update(const UpdateTransport& transport = {});

}  // namespace twk_desktop
