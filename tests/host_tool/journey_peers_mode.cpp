// Loopback peers for the browser and window tests, which cannot start them the
// way C++ tests do. Each mode prints one JSON line once its servers answer and
// stops them when stdin ends:
//   journey-peers [--smtp]   dnsmasq with the journeys' zone and, with --smtp,
//                            the aiosmtpd mail server:
//                            {"dns":"127.0.0.1:PORT","smtp":PORT} (smtp 0 without it)
//   dnsmasq [OPTION...]      dnsmasq with the caller's records, e.g.
//                            --mx-host=a.test,mx.a.test,10: {"dns":"127.0.0.1:PORT"}
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/host_tool/modes.h"
#include "tests/support/dns_peer.h"
#include "tests/support/journey_peers.h"

namespace twk_host_tool {

namespace {

// Starts the servers (`make` builds them, `describe` says where they listen),
// then keeps them until stdin ends.
template <typename Make, typename Describe>
int serve_until_stdin_ends(const char* what, Make make, Describe describe) {
  try {
    auto servers = make();
    std::cout << describe(servers) << std::endl;
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << what << ": " << e.what() << "\n";
    return 1;
  }
}

std::string dns_json(const std::string& address, std::uint16_t port) {
  return "\"dns\":\"" + address + ':' + std::to_string(port) + "\"";
}

}  // namespace

int run_journey_peers(bool with_mail_server) {
  return serve_until_stdin_ends(
      "journey peers", [&] { return std::make_unique<twk_test::JourneyPeers>(with_mail_server); },
      [](const auto& peers) {
        return "{" + dns_json(peers->dns_address(), peers->dns_port()) +
               ",\"smtp\":" + std::to_string(peers->smtp_port()) + "}";
      });
}

int run_dnsmasq(std::vector<std::string> options) {
  return serve_until_stdin_ends(
      "dnsmasq", [&] { return std::make_unique<twk_test::DnsmasqServer>(std::move(options)); },
      [](const auto& dns) { return "{" + dns_json(dns->address(), dns->port()) + "}"; });
}

}  // namespace twk_host_tool
