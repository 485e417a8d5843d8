/*
 * Checks the connect helpers that choose where to dial: is_public_ip on addresses just inside and
 * just outside each non-public range, pick_candidates' order and cap of three, and
 * collect_public_addrs with and without allow_private_addresses.
 */
#include "core/smtp/connect.h"

#include <gtest/gtest.h>

namespace twk_core::smtp {
namespace {

namespace ip = boost::asio::ip;

TEST(IsPublicIp, TheRangesThatAreNotPublic) {
  struct Case {
    const char* address;
    bool is_public;
  };
  const Case cases[] = {
      {"0.0.0.0", false},          {"0.0.0.1", true},           {"255.255.255.255", false},
      {"255.255.255.254", true},   {"10.0.0.0", false},         {"10.255.255.255", false},
      {"11.0.0.1", true},          {"172.15.0.1", true},        {"172.16.0.1", false},
      {"172.31.255.255", false},   {"172.32.0.1", true},        {"192.168.0.1", false},
      {"192.169.0.1", true},       {"127.0.0.1", false},        {"127.255.255.254", false},
      {"169.254.1.1", false},      {"169.253.1.1", true},       {"100.63.255.255", true},
      {"100.64.0.0", false},       {"100.127.255.255", false},  {"100.128.0.0", true},
      {"192.0.2.1", false},        {"198.51.100.1", false},     {"203.0.113.255", false},
      {"192.0.0.1", true},         {"198.18.0.1", true},        {"224.0.0.1", true},
      {"240.0.0.1", true},         {"8.8.8.8", true},           {"::", false},
      {"::1", false},              {"fc00::1", false},          {"fdff::1", false},
      {"fe80::1", false},          {"febf::1", false},          {"fec0::1", true},
      {"ff02::1", true},           {"2001:db8::1", true},       {"64:ff9b::1.2.3.4", true},
      {"::1.2.3.4", true},         {"::ffff:192.168.1.1", false}, {"::ffff:1.2.3.4", true},
      {"::ffff:127.0.0.1", false}, {"2a00:1450::1", true},
  };
  // Streaming the address makes a failing case name itself.
  for (const auto& c : cases) EXPECT_EQ(is_public_ip(ip::make_address(c.address)), c.is_public) << c.address;
}

// A fixed port 25 leaves the address as the only thing the comparisons tell apart.
Endpoint ep(const char* a) { return Endpoint(ip::make_address(a), 25); }

TEST(ConnectCandidates, FirstV4ThenFirstV6ThenSecondV4AndNoMore) {
  const std::vector<Endpoint> v{ep("2001:db8::5"), ep("1.1.1.1"), ep("2.2.2.2"), ep("3.3.3.3"), ep("2001:db8::6")};
  EXPECT_EQ(pick_candidates(v), (std::vector<Endpoint>{ep("1.1.1.1"), ep("2001:db8::5"), ep("2.2.2.2")}));
  EXPECT_EQ(pick_candidates({ep("2001:db8::5"), ep("2001:db8::6")}), std::vector<Endpoint>{ep("2001:db8::5")});
  EXPECT_EQ(pick_candidates({ep("1.1.1.1"), ep("2.2.2.2")}), (std::vector<Endpoint>{ep("1.1.1.1"), ep("2.2.2.2")}));
  EXPECT_TRUE(pick_candidates({}).empty());
}

TEST(ConnectCandidates, PrivateAddressesOnlyWhenAllowed) {
  const std::vector<Endpoint> v{ep("10.1.2.3"), ep("8.8.8.8"), ep("::1"), ep("9.9.9.9")};
  SmtpProbeConfig config;
  EXPECT_EQ(collect_public_addrs(v, config), (std::vector<Endpoint>{ep("8.8.8.8"), ep("9.9.9.9")}));
  EXPECT_TRUE(collect_public_addrs({ep("10.1.2.3")}, config).empty());
  config.allow_private_addresses = true;
  EXPECT_EQ(collect_public_addrs(v, config), v);
}

}  // namespace
}  // namespace twk_core::smtp
