// connect_mx against loopback hosts: which addresses are tried, in which
// order and when, and how failures are told apart.
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/runtime/spawn.h"
#include "core/smtp/connect.h"
#include "core/smtp/smtp_prober.h"
#include "tests/smtp/connect_peers.h"
#include "tests/support/gate.h"

namespace twk_core::smtp {
namespace {

using namespace std::chrono_literals;
using namespace twk_test::connect_peers;
using Clock = std::chrono::steady_clock;

class ConnectMx : public ::testing::Test {
 protected:
  ConnectMx()
      : hosts_({{"127.0.0.2", Mode::Hanging},
                {"127.0.0.3", Mode::Greeter},
                {"127.0.0.4", Mode::Greeter},
                {"127.0.0.7", Mode::Hanging},
                {"::1", Mode::Hanging}}) {
    config_.port = hosts_.port();
    config_.allow_private_addresses = true;
    config_.connect_timeout = 5s;
    config_.address_stagger = 200ms;
    // 127.0.0.5 and 127.0.0.6 have no listener: they refuse.
    config_.host_lookup = table_lookup({
        {"ordered.test", {"::1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}},
        {"refuses-first.test", {"127.0.0.5", "127.0.0.3"}},
        {"refuses.test", {"127.0.0.5", "127.0.0.6"}},
        {"hangs.test", {"127.0.0.2", "127.0.0.7"}},
        {"private.test", {"10.1.2.3"}},
    });
  }

  ConnectResult connect(const std::string& host) {
    start_ = Clock::now();
    auto r = runtime::block_on(rt_.executor(), connect_mx(config_, host));
    elapsed_ = Clock::now() - start_;
    return r;
  }

  static std::string peer_of(const ConnectResult& r) {
    if (r) return r->remote_endpoint().address().to_string();
    return r.error() == ConnectFailure::Unresolved ? "Unresolved" : "Unreachable";
  }

  Hosts hosts_;
  SmtpProbeConfig config_;
  runtime::Runtime rt_{2};
  Clock::time_point start_;
  Clock::duration elapsed_{};
};

TEST_F(ConnectMx, ReachesAListeningHost) {
  EXPECT_EQ(peer_of(connect("127.0.0.3")), "127.0.0.3");
}

TEST_F(ConnectMx, TriesFirstV4ThenV6ThenSecondV4AStaggerApart) {
  // W = 127.0.0.2 hangs, V = ::1 hangs, X = 127.0.0.3 answers; Y = 127.0.0.4 is never tried.
  EXPECT_EQ(peer_of(connect("ordered.test")), "127.0.0.3");
  EXPECT_GE(elapsed_, 400ms);
  EXPECT_LT(elapsed_, 4s);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(hosts_.at("127.0.0.4").accepted(), 0);
}

TEST_F(ConnectMx, ARefusalStartsTheNextAttemptAtOnce) {
  config_.address_stagger = 3s;
  EXPECT_EQ(peer_of(connect("refuses-first.test")), "127.0.0.3");
  EXPECT_LT(elapsed_, 2s);
}

TEST_F(ConnectMx, FailuresAreToldApart) {
  config_.connect_timeout = 300ms;
  config_.address_stagger = 100ms;
  struct Case {
    std::string host;
    std::string outcome;
    Clock::duration at_least;
  };
  const Case cases[] = {
      {"refuses.test", "Unreachable", 0ms},
      // Both time out: the second starts at 100 ms and gives up 300 ms later.
      {"hangs.test", "Unreachable", 400ms},
      {"nowhere.test", "Unresolved", 0ms},
      {"slow.test", "Unresolved", 300ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(peer_of(connect(c.host)), c.outcome) << c.host;
    EXPECT_GE(elapsed_, c.at_least) << c.host;
    EXPECT_LT(elapsed_, 3s) << c.host;
  }
}

TEST_F(ConnectMx, PrivateAddressesAreFilteredUnlessAllowed) {
  config_.allow_private_addresses = false;
  EXPECT_EQ(peer_of(connect("127.0.0.3")), "Unresolved");
  EXPECT_EQ(peer_of(connect("private.test")), "Unresolved");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(hosts_.at("127.0.0.3").accepted(), 0);
}

TEST_F(ConnectMx, UsesTheProbersConfiguration) {
  auto prober = new_prober(config_);
  auto r = runtime::block_on(rt_.executor(), connect_mx(*prober, "127.0.0.4"));
  EXPECT_EQ(peer_of(r), "127.0.0.4");
}

// A lookup through `table` that is counted and answers once `answer` opens.
runtime::Task<std::vector<Endpoint>> held_lookup(twk_test::Gate answer, std::shared_ptr<std::atomic<int>> count,
                                                 HostLookup table, std::string host, std::uint16_t port) {
  ++*count;
  co_await answer.wait();
  co_return co_await table(std::move(host), port);
}

// What awaiting the task threw, if anything.
std::exception_ptr thrown_by(runtime::Runtime& rt, runtime::JoinHandle<ConnectResult> task) {
  try {
    (void)runtime::block_on(rt.executor(), task.join());
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The run's abort asked for while a host's lookup is under way, and before a
// call starts: the answer that comes back starts no connection attempt, the
// later call looks nothing up, and both end as an aborted wait does.
TEST_F(ConnectMx, NothingStartsOnceTheProbersRunIsAborted) {
  twk_test::Gate answer;
  auto lookups = std::make_shared<std::atomic<int>>(0);
  config_.host_lookup = [answer, lookups, table = config_.host_lookup](std::string host, std::uint16_t port) {
    return held_lookup(answer, lookups, table, std::move(host), port);
  };
  auto prober = new_prober(config_);
  const auto run = runtime::AbortHandle::before_spawn(rt_.executor());
  prober->stop_on(run.flag());
  auto under_way = runtime::spawn(rt_.executor(), connect_mx(*prober, "127.0.0.3"));
  ASSERT_TRUE(twk_test::eventually([&] { return answer.waiting() == 1; }));
  run.abort();
  answer.open();
  EXPECT_TRUE(runtime::is_cancellation(thrown_by(rt_, std::move(under_way))));
  auto later = runtime::spawn(rt_.executor(), connect_mx(*prober, "127.0.0.4"));
  EXPECT_TRUE(runtime::is_cancellation(thrown_by(rt_, std::move(later))));
  EXPECT_EQ(*lookups, 1);
  EXPECT_EQ(hosts_.at("127.0.0.3").accepted(), 0);
}

std::size_t open_fds() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(ConnectMx, AbandoningTheRaceClosesEverySocket) {
  config_.address_stagger = 50ms;
  // The runtime opens its reactor's descriptors on first use: count after that.
  runtime::block_on(rt_.executor(), runtime::sleep_for(1ms));
  const std::size_t before = open_fds();
  // Both attempts to the hanging hosts are under way when the caller gives up.
  auto boxed = [](SmtpProbeConfig config) -> runtime::Task<int> {
    (void)co_await connect_mx(config, "hangs.test");  // never returns: the deadline drops it
    co_return 0;
  };
  const auto got = runtime::block_on(rt_.executor(), runtime::with_deadline(boxed(config_), 300ms));
  EXPECT_FALSE(got.has_value());
  // Well before the 5 s connect time-out would close them anyway.
  const auto until = Clock::now() + 3s;
  while (open_fds() > before && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(open_fds(), before);
}

TEST_F(ConnectMx, SystemLookupServesManyHostsAtOnce) {
  // No lookup of the test's own: the system's, for address literals only (no
  // DNS traffic). Many at once, each on its own thread, all connect.
  config_.host_lookup = nullptr;
  auto many = [](SmtpProbeConfig config) -> runtime::Task<int> {
    std::vector<runtime::JoinHandle<ConnectResult>> handles;
    auto ex = co_await boost::asio::this_coro::executor;
    for (int i = 0; i < 40; ++i) handles.push_back(runtime::spawn(ex, connect_mx(config, i % 2 ? "127.0.0.3" : "127.0.0.4")));
    int connected = 0;
    for (auto& h : handles) connected += (co_await h.join()).ok() ? 1 : 0;
    co_return connected;
  };
  EXPECT_EQ(runtime::block_on(rt_.executor(), many(config_)), 40);
}

TEST(ConnectWithTimeout, RefusedAndTimedOutAreTheSameFailure) {
  runtime::Runtime rt(2);
  Hosts hosts({{"127.0.0.2", Mode::Hanging}});
  const Endpoint hanging(boost::asio::ip::make_address("127.0.0.2"), hosts.port());
  const Endpoint refusing(boost::asio::ip::make_address("127.0.0.5"), hosts.port());
  EXPECT_FALSE(runtime::block_on(rt.executor(), connect_with_timeout(refusing, 5s)));
  const auto start = Clock::now();
  EXPECT_FALSE(runtime::block_on(rt.executor(), connect_with_timeout(hanging, 200ms)));
  EXPECT_GE(Clock::now() - start, 200ms);
}

}  // namespace
}  // namespace twk_core::smtp
