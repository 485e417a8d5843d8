#pragma once
// The outside world of the end-to-end journeys, on loopback: a real dnsmasq
// serving the journeys' zone and, when asked for, the real aiosmtpd mail server
// of smtp_peer.h. The fixtures in tests/fixtures/journeys/ use these names:
//   good.test, catchall.test   mail exchangers (every mail host is this machine)
//   nowhere.test               does not exist (NXDOMAIN)
//   bare.test                  exists, without any mail or address record
// The mail server refuses local parts that start with "unknown" (550 5.1.1)
// and accepts any name on catchall.test.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/dns_peer.h"
#include "tests/support/smtp_peer.h"

namespace twk_test {

// dnsmasq's options for the journeys' zone.
std::vector<std::string> journey_dns_options();

class JourneyPeers {
 public:
  // Throws std::runtime_error when a server does not come up.
  explicit JourneyPeers(bool with_mail_server);

  std::string dns_address() const { return dns_.address(); }
  std::uint16_t dns_port() const { return dns_.port(); }
  // 0 without the mail server.
  std::uint16_t smtp_port() const { return smtp_ ? smtp_->port() : 0; }
  AiosmtpdServer* mail_server() { return smtp_ ? &*smtp_ : nullptr; }

 private:
  DnsmasqServer dns_;
  std::optional<AiosmtpdServer> smtp_;
};

}  // namespace twk_test
