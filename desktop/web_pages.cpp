/*
 * Opens product-site pages in the browser without going through a shell. open_url accepts only
 * https addresses whose host equals SITE_HOST exactly, drops any address holding a refused
 * character, and passes the rest to a UrlOpener. A dropped address yields an empty error code.
 * SystemUrlOpener starts the program through posix_spawnp with the address as one argv entry, then
 * reaps the child on a detached thread. The job functions run open_url on a blocking pool.
 */
#include "desktop/web_pages.h"
#include "desktop/web_pages_job.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <utility>

// The parent's environment is passed to the child unchanged.
extern char** environ;

namespace twk_desktop {

namespace {

constexpr std::string_view kScheme = "https://";
constexpr std::string_view kRefusedCharacters = "&|<>^\"";

// Waits for the child on a detached thread: the browser may outlive the job by
// far, and a process-wide SIGCHLD setting would break the web view's own children.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    // Only an interrupted wait is retried; the child's exit or any other failure ends the thread.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

bool is_trusted_url(std::string_view url) {
  if (url.size() < kScheme.size() || !url.starts_with(kScheme)) return false;
  const std::string_view rest = url.substr(kScheme.size());
  // The host runs up to the first '/', '?' or '#'. A port, a user part or a trailing dot stays
  // inside it, so the exact match fails.
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  return host == SITE_HOST;
}

std::vector<std::string> open_command(std::string_view program, std::string_view url) {
  return {std::string(program), std::string(url)};
}

SpawnedChild spawn_shell_open(std::string_view url, std::string_view program) {
  std::vector<std::string> args = open_command(program, url);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  SpawnedChild child;
  // posix_spawnp returns its error number rather than setting errno, so rc becomes the error code.
  const int rc = ::posix_spawnp(&child.pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    child.pid = -1;
    child.error = std::error_code(rc, std::system_category());
  }
  return child;
}

std::error_code SystemUrlOpener::open(const std::string& url) const {
  SpawnedChild child = spawn_shell_open(url, program_);
  if (child.error) return child.error;
  reap_in_background(child.pid);
  return {};
}

std::shared_ptr<const UrlOpener> system_url_opener() {
  static const auto opener = std::make_shared<const SystemUrlOpener>();
  return opener;
}

std::error_code open_url(std::string_view url, const UrlOpener& opener) {
  if (!is_trusted_url(url)) return {};
  if (url.find_first_of(kRefusedCharacters) != std::string_view::npos) return {};
  return opener.open(std::string(url));
}

std::error_code open_url(std::string_view url) { return open_url(url, *system_url_opener()); }

twk_core::runtime::Task<twk_core::runtime::JobResult<std::error_code>> open_url_job(
    twk_core::runtime::Executor pool, std::string url, std::shared_ptr<const UrlOpener> opener) {
  return twk_core::runtime::spawn_blocking(
      std::move(pool), [url = std::move(url), opener = std::move(opener)] { return open_url(url, *opener); });
}

twk_core::runtime::Task<twk_core::runtime::JobResult<std::error_code>> open_home_page_job(
    twk_core::runtime::Executor pool, std::shared_ptr<const UrlOpener> opener) {
  return open_url_job(std::move(pool), std::string(SITE_BASE_URL), std::move(opener));
}

}  // namespace twk_desktop
