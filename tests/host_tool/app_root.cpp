#include "tests/host_tool/app_root.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/resolver/system_resolver.h"
#include "core/smtp/smtp_prober.h"
#include "desktop/components/app.h"
#include "desktop/components/app_deps.h"
#include "desktop/web_pages.h"
#include "ui/tasks.h"

namespace twk_host_tool {

namespace {

namespace rt = twk_core::runtime;
using twk_core::AppError;
using twk_core::error::ErrorKind;
using twk_core::resolver::MxLookup;
using twk_core::resolver::MxLookupError;
using twk_core::resolver::ResolverContext;
using twk_core::resolver::SharedResolver;
using twk_desktop::UpdateCheckOutcome;
using twk_desktop::components::app::AppDeps;

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// A decimal number from 1 to `most`.
std::optional<std::uint32_t> number_of(std::string_view text, std::uint32_t most) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0 || n > most) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

std::optional<std::uint16_t> port_of(std::string_view text) {
  const auto n = number_of(text, 65535);
  if (!n) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

// Every lookup fails at once: the state of a machine without DNS.
class FailingResolver final : public twk_core::resolver::MxResolver {
 public:
  rt::Task<MxLookup> lookup_mx(std::string) override { co_return MxLookup(MxLookupError::LookupFailed); }
};

constexpr std::uint32_t kDefaultDnsWaitMs = 60 * 1000;

// "ADDRESS:PORT" of a loopback server; anything else is refused, so a test
// cannot send a query off this machine.
ResolverContext make_resolver() {
  const auto dns = env("TWK_TEST_DNS");
  if (!dns) return SharedResolver(std::make_shared<FailingResolver>());
  const std::size_t colon = dns->rfind(':');
  const auto port = colon == std::string::npos ? std::nullopt : port_of(std::string_view(*dns).substr(colon + 1));
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(dns->substr(0, colon == std::string::npos ? 0 : colon), ec);
  if (!port || ec || !address.is_loopback()) {
    return AppError("failed to init system resolver: TWK_TEST_DNS must be a loopback ADDRESS:PORT", ErrorKind::System);
  }
  // A loopback server answers at once, however busy the machine: the default
  // wait is only a guard against a server that died, never a time a test's
  // result hangs on. A test that needs a check to stay running waits longer
  // than it can last for a server that never answers.
  const auto wait = env("TWK_TEST_DNS_TIMEOUT_MS");
  const auto timeout_ms = wait ? number_of(*wait, INT_MAX) : std::optional<std::uint32_t>(kDefaultDnsWaitMs);
  if (!timeout_ms) {
    return AppError("failed to init system resolver: TWK_TEST_DNS_TIMEOUT_MS must be a number of milliseconds",
                    ErrorKind::System);
  }
  twk_core::resolver::ResolverConfig config;
  config.servers = {{address.to_string(), *port}};
  config.timeout = std::chrono::milliseconds(*timeout_ms);
  config.tries = 1;
  return twk_core::resolver::new_resolver(config);
}

UpdateCheckOutcome update_answer(const std::optional<std::string>& answer) {
  if (!answer || *answer == "none") return UpdateCheckOutcome::none();
  if (*answer == "failed") return UpdateCheckOutcome::failed();
  return UpdateCheckOutcome::found(
      {*answer, std::string(twk_desktop::SITE_BASE_URL) + "downloads/tarnwick-" + *answer});
}

// A loopback port that refuses connections: bound for the life of the
// process and never listened on.
std::uint16_t closed_loopback_port() {
  static boost::asio::io_context io;
  static boost::asio::ip::tcp::socket held(io);
  static const std::uint16_t port = [] {
    held.open(boost::asio::ip::tcp::v4());
    held.bind({boost::asio::ip::address_v4::loopback(), 0});
    return held.local_endpoint().port();
  }();
  return port;
}

// Every mail host is this machine.
rt::Task<std::vector<boost::asio::ip::tcp::endpoint>> loopback_lookup(std::string, std::uint16_t port) {
  co_return std::vector<boost::asio::ip::tcp::endpoint>{{boost::asio::ip::address_v4::loopback(), port}};
}

twk_desktop::components::views::processing::ProberFactory make_prober_factory() {
  const auto port = port_of(env("TWK_TEST_SMTP_PORT").value_or(""));
  return [port] {
    twk_core::smtp::SmtpProbeConfig c;
    c.host_lookup = loopback_lookup;
    c.allow_private_addresses = true;
    if (port) {
      c.port = *port;
      c.test_hosts = {"127.0.0.1", "127.0.0.1", "127.0.0.1"};
    } else {
      c.port = closed_loopback_port();
    }
    // Short pauses, so a run against a local server is quick.
    c.mx_stagger = std::chrono::milliseconds(100);
    c.requeue_delay = std::chrono::milliseconds(100);
    c.retry_backoff = std::chrono::milliseconds(50);
    c.reconnect_pause = std::chrono::milliseconds(10);
    return twk_core::smtp::SharedProber(twk_core::smtp::new_prober(std::move(c)));
  };
}

// Never starts a browser; appends each address to TWK_TEST_OPENED when set.
class RecordingOpener final : public twk_desktop::UrlOpener {
 public:
  explicit RecordingOpener(std::optional<std::string> log) : log_(std::move(log)) {}
  std::error_code open(const std::string& url) const override {
    if (!log_) return {};
    std::lock_guard lock(mutex_);
    std::ofstream(*log_, std::ios::app) << url << '\n';
    return {};
  }

 private:
  std::optional<std::string> log_;
  mutable std::mutex mutex_;
};

AppDeps deps_from_environment() {
  AppDeps deps;
  deps.make_resolver = make_resolver;
  deps.check_for_update = [answer = env("TWK_TEST_UPDATE")] { return update_answer(answer); };
  deps.make_prober = make_prober_factory();
  deps.url_opener = std::make_shared<RecordingOpener>(env("TWK_TEST_OPENED"));
  return deps;
}

}  // namespace

twk_ui::Node AppRoot() {
  twk_ui::provide_context<AppDeps>(twk_ui::use_hook(deps_from_environment));
  return twk_ui::component(twk_desktop::components::app::App);
}

}  // namespace twk_host_tool
