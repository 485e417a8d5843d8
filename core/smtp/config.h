#pragma once
// The mailbox probe's configuration with all its defaults, and the catch-all
// state recorded per domain.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "core/runtime/asio.h"
#include "core/smtp/prober.h"

namespace twk_core::smtp {

// Resolves a host name to the addresses to connect to on `port`. An empty
// result means the name did not resolve. The default (an empty function) is
// the system's host-name lookup; tests plug in a table of loopback addresses.
using HostLookup = std::function<runtime::Task<std::vector<boost::asio::ip::tcp::endpoint>>(
    std::string host, std::uint16_t port)>;

struct SmtpProbeConfig {
  // Sender of MAIL FROM; empty (or unsafe) gives the empty reverse path.
  std::string mail_from;
  // Hosts of the port-25 test. Left empty here so that a hand-built
  // configuration never reaches the outside by accident; defaults() names the
  // inbound mail exchangers of three large providers.
  std::vector<std::string> test_hosts;
  // Name offered in EHLO and HELO; none means the local address literal.
  std::optional<std::string> helo_name;
  Duration connect_timeout = std::chrono::seconds(5);
  Duration command_timeout = std::chrono::seconds(15);
  Duration session_timeout = std::chrono::seconds(90);
  Duration reconnect_pause = std::chrono::seconds(1);
  Duration address_stagger = std::chrono::milliseconds(300);
  Duration mx_stagger = std::chrono::milliseconds(1500);
  Duration retry_backoff = std::chrono::seconds(3);
  std::optional<Duration> requeue_delay = std::chrono::seconds(30);
  std::size_t per_host_concurrency = 3;  // clamped to 1..64 where used
  std::size_t max_mx_hosts = 2;          // at least 1 where used
  std::size_t max_rejections = 10;       // at least 1 where used
  std::uint16_t port = 25;
  // When false only public addresses of a mail host are connected to.
  bool allow_private_addresses = false;
  // Host-name lookup; empty means the system's.
  HostLookup host_lookup;

  // The configuration that default_prober uses.
  static SmtpProbeConfig defaults();
};

inline SmtpProbeConfig SmtpProbeConfig::defaults() {
  SmtpProbeConfig c;
  c.test_hosts = {"gmail-smtp-in.l.google.com", "hotmail-com.olc.protection.outlook.com",
                  "mta5.am0.yahoodns.net"};
  return c;
}

// What a domain's catch-all test found; a domain with no entry is untested.
enum class DomainState : std::uint8_t {
  RejectsUnknown = 0,  // the test recipient was refused: the domain's answers mean something
  AcceptsAll = 1,      // the test recipient was accepted: the domain takes any mailbox
  Untestable = 2,      // neither: the domain's remaining addresses are not probed
};

}  // namespace twk_core::smtp
