// The journeys' loopback peers for the browser and window tests, which cannot
// start them the way C++ tests do: dnsmasq with the journeys' zone and, with
// --smtp, the aiosmtpd mail server. Prints one JSON line once both answer,
//   {"dns":"127.0.0.1:PORT","smtp":PORT}      (smtp 0 without the server)
// and stops them when stdin ends.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "tests/host_tool/modes.h"
#include "tests/support/journey_peers.h"

namespace twk_host_tool {

int run_journey_peers(bool with_mail_server) {
  try {
    twk_test::JourneyPeers peers(with_mail_server);
    std::cout << "{\"dns\":\"" << peers.dns_address() << ':' << peers.dns_port() << "\",\"smtp\":"
              << peers.smtp_port() << "}" << std::endl;
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "journey peers: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace twk_host_tool
