/*
 * Turns a text/uri-list body into local file paths. paths_from_uri_list splits the body at LF,
 * trims the ends of each line, drops blank lines, '#' comments and lines holding a NUL, and passes
 * the rest to local_path_of. local_path_of accepts only file: URIs with no host or "localhost",
 * refuses a query or fragment, and percent-decodes strictly.
 */
#include "desktop/host/file_drop.h"

#include <optional>
#include <string>

#include "core/util/percent.h"

namespace twk_desktop::host {

namespace {

// Only `s` is lowered, so `prefix` must be given in lower case.
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// "file:///a%20b" or "file://localhost/a" -> "/a b"; none for anything else.
std::optional<std::string> local_path_of(std::string_view uri) {
  if (!starts_with_ascii_ci(uri, "file:")) return std::nullopt;
  // Drops "file:", five characters; "file:/tmp/z" becomes "/tmp/z".
  uri.remove_prefix(5);
  if (uri.starts_with("//")) {
    uri.remove_prefix(2);
    auto slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = uri.substr(0, slash);
    // The size check makes this an exact match, so "localhostx" is refused.
    bool local = host.empty() || (host.size() == 9 && starts_with_ascii_ci(host, "localhost"));
    if (!local) return std::nullopt;
    uri.remove_prefix(slash);
  }
  if (!uri.starts_with('/')) return std::nullopt;
  // A query or fragment has no place in a dropped file's URI.
  if (uri.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto path = twk_core::util::percent_decode(uri, twk_core::util::MalformedEscape::Reject);
  if (path && path->find('\0') != std::string::npos) return std::nullopt;  // no path holds a NUL
  return path;
}

}  // namespace

std::vector<std::filesystem::path> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::filesystem::path> out;
  while (!uri_list.empty()) {
    auto end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    // With no LF left, this line takes the rest and the loop ends.
    uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // A raw NUL is dropped before decoding.
    if (line.empty() || line.front() == '#' || line.find('\0') != std::string_view::npos) continue;
    if (auto p = local_path_of(line)) out.emplace_back(std::move(*p));
  }
  return out;
}

}  // namespace twk_desktop::host
