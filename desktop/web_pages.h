#pragma once
// Opening web pages of the product site in the default browser. Only https
// addresses on the site's own host are opened, and the address never passes
// through a shell: the opener program gets it as one argument.
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace twk_desktop {

// The product site's host, fixed at build time (CMake setting TWK_SITE_HOST).
inline constexpr std::string_view SITE_HOST = TWK_SITE_HOST;
// "https://" + SITE_HOST + "/": the home page and the prefix of every site address.
inline constexpr std::string_view SITE_BASE_URL = "https://" TWK_SITE_HOST "/";

// True for "https://" followed by exactly SITE_HOST, then the end, "/", "?" or "#".
bool is_trusted_url(std::string_view url);

// Starts the browser for an address; the one place that touches processes.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts the opener without waiting for it; an error only when it could not start.
  virtual std::error_code open(const std::string& url) const = 0;
};

// The program and its arguments that open `url`: {program, url}, the address one
// argument of its own whatever characters it holds.
std::vector<std::string> open_command(std::string_view program, std::string_view url);

struct SpawnedChild {
  pid_t pid = -1;
  std::error_code error;  // set when the start failed (pid stays -1)
};

// Starts `program url` (found on PATH) with the standard streams inherited and
// without waiting. The caller owns the child and must reap it.
SpawnedChild spawn_shell_open(std::string_view url, std::string_view program = "xdg-open");

// Opens through `program` (xdg-open by default) and reaps the child on a thread
// of its own, so no zombie is left and SIGCHLD keeps its default handling.
class SystemUrlOpener final : public UrlOpener {
 public:
  explicit SystemUrlOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
  std::error_code open(const std::string& url) const override;

 private:
  std::string program_;
};

std::shared_ptr<const UrlOpener> system_url_opener();

// Does nothing (success) for an untrusted address or one holding & | < > ^ or a
// double quote; otherwise starts the opener and gives only a failure to start it.
std::error_code open_url(std::string_view url, const UrlOpener& opener);
std::error_code open_url(std::string_view url);

}  // namespace twk_desktop
