// The port-25 test against loopback "test hosts" named by their address
// literals; names that are not literals do not resolve.
#include <chrono>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/smtp/port25.h"
#include "core/smtp/smtp_prober.h"
#include "tests/smtp/connect_peers.h"

namespace twk_core::smtp {
namespace {

using namespace std::chrono_literals;
using namespace twk_test::connect_peers;
using Clock = std::chrono::steady_clock;

// 127.0.0.5 and 127.0.0.6 refuse; *.invalid names do not resolve.
constexpr const char* kGreeter = "127.0.0.2";
constexpr const char* kGreeter554 = "127.0.0.3";
constexpr const char* kSilent = "127.0.0.4";
constexpr const char* kHanging = "127.0.0.7";
constexpr const char* kMalformed = "127.0.0.8";
constexpr const char* kMuteOnQuit = "127.0.0.9";
constexpr const char* kRefused1 = "127.0.0.5";
constexpr const char* kRefused2 = "127.0.0.6";
constexpr const char* kUnresolved1 = "gone-1.invalid";
constexpr const char* kUnresolved2 = "gone-2.invalid";
constexpr const char* kUnresolved3 = "gone-3.invalid";

class Port25 : public ::testing::Test {
 protected:
  Port25()
      : hosts_({{kGreeter, Mode::Greeter, "220 mx ready\r\n"},
                {kGreeter554, Mode::Greeter, "554 no service here\r\n"},
                {kSilent, Mode::Silent},
                {kHanging, Mode::Hanging},
                {kMalformed, Mode::Greeter, "hello there\r\n"},
                {kMuteOnQuit, Mode::Greeter, "220 mx ready\r\n", false}}) {}

  SharedSmtpProber prober(std::vector<std::string> test_hosts, Duration connect_timeout = 400ms) {
    SmtpProbeConfig c;
    c.port = hosts_.port();
    c.allow_private_addresses = true;
    c.connect_timeout = connect_timeout;
    c.host_lookup = table_lookup();
    c.test_hosts = std::move(test_hosts);
    return new_prober(std::move(c));
  }

  Hosts hosts_;
  runtime::Runtime rt_{2};
};

TEST_F(Port25, EachTestHostIsJudgedByHowItFails) {
  const std::pair<std::string, TestHostResult> cases[] = {
      {kGreeter, TestHostResult::Reachable},
      {kGreeter554, TestHostResult::Reachable},
      {" 127.0.0.2. ", TestHostResult::Reachable},  // normalised first
      {kRefused1, TestHostResult::Unreachable},
      {kSilent, TestHostResult::Unreachable},
      {kHanging, TestHostResult::Unreachable},
      {kMalformed, TestHostResult::Unreachable},
      {kUnresolved1, TestHostResult::Unresolved},
  };
  auto p = prober({});
  for (const auto& [host, expected] : cases)
    EXPECT_EQ(runtime::block_on(rt_.executor(), probe_test_host(p, host)), expected) << host;
  // A greeted host gets QUIT.
  EXPECT_EQ(hosts_.at(kGreeter554).lines(), std::vector<std::string>{"QUIT"});
  EXPECT_FALSE(p->port25_reachable());  // probing one host does not judge the port
}

TEST_F(Port25, BlockedOnlyOnTwoUnreachableHostsAndNoReachableOne) {
  struct Case {
    std::vector<std::string> hosts;
    bool blocked;
    bool port25_ok;
  };
  const Case cases[] = {
      {{kRefused1, kRefused2}, true, false},
      {{kUnresolved1, kUnresolved2, kUnresolved3}, false, false},
      {{kUnresolved1, kRefused1, kRefused2}, true, false},
      {{kUnresolved1, kRefused1, kSilent}, true, false},
      {{kHanging, kSilent, kRefused1}, true, false},
      {{kSilent, kUnresolved1}, false, false},
      {{kGreeter554, kRefused1, kRefused2}, false, true},
      {{}, false, false},
  };
  for (const auto& c : cases) {
    auto p = prober(c.hosts);
    EXPECT_EQ(runtime::block_on(rt_.executor(), p->check_port25()), c.blocked) << ::testing::PrintToString(c.hosts);
    EXPECT_EQ(p->port25_reachable(), c.port25_ok) << ::testing::PrintToString(c.hosts);
  }
}

TEST_F(Port25, AReachableHostEndsTheTestAtOnce) {
  // The others would take the whole 5 s connect time-out.
  auto p = prober({kHanging, kSilent, kGreeter}, 5s);
  const auto start = Clock::now();
  EXPECT_FALSE(runtime::block_on(rt_.executor(), check_port25_body(p)));
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_TRUE(p->port25_reachable());
  EXPECT_EQ(hosts_.at(kGreeter).lines(), std::vector<std::string>{"QUIT"});
}

TEST_F(Port25, QuitGetsTwoSecondsWhateverTheConnectTimeOut) {
  // The host greets, then never answers QUIT: it is reachable all the same,
  // and the wait for the QUIT reply ends after 2 s, not after the 5 s of the
  // connect time-out.
  auto p = prober({}, 5s);
  const auto start = Clock::now();
  EXPECT_EQ(runtime::block_on(rt_.executor(), probe_test_host(p, kMuteOnQuit)), TestHostResult::Reachable);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 4s);
  EXPECT_EQ(hosts_.at(kMuteOnQuit).lines(), std::vector<std::string>{"QUIT"});
}

}  // namespace
}  // namespace twk_core::smtp
