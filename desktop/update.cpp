#include "desktop/update.h"

#include <curl/curl.h>

#include <array>
#include <charconv>
#include <memory>
#include <mutex>

#include "desktop/strict_json.h"

namespace twk_desktop {

namespace {

using json = nlohmann::ordered_json;

// One dotted part as a signed 64-bit number: optional sign, digits, nothing
// else. Anything unreadable counts as 0.
std::int64_t version_part(std::string_view part) {
  std::string_view digits = part;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  // Parse with the sign so that the most negative value is still in range.
  std::string text = negative ? "-" : "";
  text.append(digits);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::array<std::int64_t, 3> version_parts(std::string_view text) {
  std::array<std::int64_t, 3> parts{0, 0, 0};
  std::size_t start = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t dot = text.find('.', start);
    parts[i] = version_part(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// A string field that may be absent (empty text); present but not a string
// makes the whole manifest unusable.
bool read_text(const json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool read_entry(const json& object, const char* key, PlatformEntry& out) {
  const auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_object()) return false;
  return read_text(*it, "url", out.url);
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::string bytes;
  bool too_long = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const size_t n = size * count;
  if (body->bytes.size() + n > kMaxManifestBytes) {
    body->too_long = true;
    return 0;  // makes curl end the transfer with a write error
  }
  body->bytes.append(data, n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The GET of MANIFEST_URL: the body of a 2xx answer, or none on any failure.
std::optional<std::string> fetch_manifest(const UpdateTransport& transport) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::nullopt;
  CURL* h = curl.get();
  const std::string url(MANIFEST_URL);
  Body body;
  std::unique_ptr<curl_slist, SlistDeleter> connect_to;

  bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            // Redirects are followed, but never away from https.
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(transport.timeout.count())) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect_body) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &body) == CURLE_OK;
  for (const auto& entry : transport.connect_to) {
    curl_slist* grown = ok ? curl_slist_append(connect_to.get(), entry.c_str()) : nullptr;
    if (grown == nullptr) {
      ok = false;
      break;
    }
    connect_to.release();
    connect_to.reset(grown);
  }
  if (ok && connect_to) {
    // A fixed connection target is reached directly, never through a proxy.
    ok = curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get()) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
  }
  if (ok && !transport.ca_file.empty()) {
    ok = curl_easy_setopt(h, CURLOPT_CAINFO, transport.ca_file.c_str()) == CURLE_OK;
  }
  if (!ok) return std::nullopt;

  if (curl_easy_perform(h) != CURLE_OK || body.too_long) return std::nullopt;
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return std::nullopt;
  if (status < 200 || status > 299) return std::nullopt;
  return std::move(body.bytes);
}

}  // namespace

bool is_newer_version(std::string_view current, std::string_view latest) {
  const auto have = version_parts(current);
  const auto offered = version_parts(latest);
  for (std::size_t i = 0; i < have.size(); ++i) {
    if (have[i] != offered[i]) return offered[i] > have[i];
  }
  return false;
}

std::optional<Manifest> read_manifest(const json& value) {
  if (!value.is_object()) return std::nullopt;
  Manifest manifest;
  if (!read_text(value, "version", manifest.version) || !read_entry(value, "macOS", manifest.mac_os) ||
      !read_entry(value, "windows", manifest.windows)) {
    return std::nullopt;
  }
  return manifest;
}

UpdateCheckOutcome evaluate_manifest_body(std::string_view body) {
  // The manifest and its two platform entries; other keys' values may hold anything.
  auto parsed = parse_strict_json(body, std::vector<JsonObjectPath>{{}, {"macOS"}, {"windows"}});
  if (!parsed) {
    // A key given twice is valid JSON, only not a usable manifest.
    return parsed.error() == StrictJsonError::DuplicateKey ? UpdateCheckOutcome::none()
                                                            : UpdateCheckOutcome::failed();
  }
  const auto manifest = read_manifest(*parsed);
  if (!manifest || !is_newer_version(CURRENT_VERSION, manifest->version)) return UpdateCheckOutcome::none();
  std::string url(SITE_BASE_URL);
  url += manifest->windows.url;
  if (!is_trusted_url(url)) return UpdateCheckOutcome::none();
  return UpdateCheckOutcome::found(UpdateInfo{manifest->version, std::move(url)});
}

UpdateCheckOutcome check_for_update(const UpdateTransport& transport) {
  const auto body = fetch_manifest(transport);
  if (!body) return UpdateCheckOutcome::failed();
  return evaluate_manifest_body(*body);
}

}  // namespace twk_desktop
