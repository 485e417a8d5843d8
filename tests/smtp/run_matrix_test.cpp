// The evidence matrix through whole check runs: validate_batch with the real
// prober against the rule-driven server, each order on its own domain and
// mail host, and all orders' domains on one shared mail host; the run's
// verdicts judged by the oracle.
#include <gtest/gtest.h>

#include "core/engine/check_run.h"
#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/smtp/smtp_prober.h"
#include "core/util/unicode.h"
#include "tests/smtp/rule_matrix.h"
#include "tests/support/fake_resolver.h"
#include "tests/support/recording_prober.h"

namespace twk_core::smtp {
namespace {

using namespace std::chrono_literals;
using twk_test::RuleSmtpPeer;
namespace matrix = twk_test::matrix;
using Endpoint = boost::asio::ip::tcp::endpoint;

// Every mail host is the rule-driven server; the port-25 test hosts are an
// honest one of their own, so the test's sessions stay out of the logs.
SmtpProbeConfig run_config(const matrix::RuleSet& rules, std::uint16_t mx_port, std::uint16_t port25_port) {
  SmtpProbeConfig c;
  c.port = mx_port;
  c.allow_private_addresses = true;
  c.test_hosts = {"port25.test", "port25.test", "port25.test"};
  c.host_lookup = [mx_port, port25_port](std::string host, std::uint16_t) -> runtime::Task<std::vector<Endpoint>> {
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    co_return std::vector<Endpoint>{{loopback, host == "port25.test" ? port25_port : mx_port}};
  };
  c.connect_timeout = 2s;
  c.command_timeout = rules.reply_timeout;
  c.session_timeout = rules.session_deadline;
  c.mx_stagger = 100ms;
  c.requeue_delay = 200ms;
  c.retry_backoff = 50ms;
  c.reconnect_pause = 10ms;
  return c;
}

struct Group {
  std::string label;
  std::vector<matrix::MatrixJob> jobs;
};

// One run over every group's jobs; one outcome per group. With `shared_host`
// every domain names the same mail host, else each its own.
std::vector<matrix::CaseOutcome> run_groups(const matrix::RuleSet& rules, const std::vector<Group>& groups,
                                            bool shared_host) {
  std::vector<matrix::MatrixJob> all_jobs;
  for (const auto& g : groups) all_jobs.insert(all_jobs.end(), g.jobs.begin(), g.jobs.end());
  const auto list = matrix::list_of(all_jobs);
  twk_test::SmtpRules with_mailboxes = rules.rules;
  for (const auto& g : groups) with_mailboxes = matrix::rules_for(std::move(with_mailboxes), rules.shape, g.jobs);
  RuleSmtpPeer peer(with_mailboxes);
  RuleSmtpPeer port25(twk_test::SmtpRules{});

  auto resolver = twk_test::FakeResolver::create();
  for (const auto& g : groups) {
    for (const auto& j : g.jobs) resolver->answer(j.domain, twk_test::mx(shared_host ? "mx.shared.test." : "mx." + j.domain + "."));
  }
  std::vector<std::string> addresses;
  for (const auto& a : list) addresses.push_back(a.address);
  engine::RunOptions options;
  auto prober = std::make_shared<twk_test::RecordingProber>(new_prober(run_config(rules, peer.port(), port25.port())));
  options.prober = prober;
  options.worker_count = 4;
  engine::RunOutcome run;
  {
    runtime::Runtime rt(2);
    run = runtime::block_on(rt.executor(), engine::validate_batch(addresses, resolver, options));
  }

  std::map<std::string, twk_test::Verdict> verdicts;
  for (const auto& [address, status] : prober->last_statuses()) verdicts[address] = twk_test::verdict_of(status);
  for (const auto& r : run.invalid) verdicts[util::ascii_lower(r.email)].reason = r.reason;
  EXPECT_TRUE(peer.wait_until_idle());
  const auto sessions = peer.sessions();
  const auto vouched = twk_test::vouched_refusals(sessions);
  std::vector<matrix::CaseOutcome> out;
  for (const auto& g : groups) {
    out.push_back({g.label, twk_test::judge(matrix::list_of(g.jobs), vouched, verdicts), sessions, peer.counts().data});
  }
  return out;
}

class RunMatrix : public ::testing::TestWithParam<matrix::RuleSet> {};

TEST_P(RunMatrix, EachOrderOnItsOwnMailHost) {
  const auto& rules = GetParam();
  const auto cases = matrix::for_each_order(rules, [&](const std::string& order) {
    return run_groups(rules, {{order, matrix::jobs_for(order, rules.shape, "d")}}, false).front();
  });
  matrix::check_cases(matrix::Mode::RunOwnHost, rules, cases);
}

TEST_P(RunMatrix, AllOrdersOnOneMailHost) {
  const auto& rules = GetParam();
  std::vector<Group> groups;
  for (std::size_t i = 0; i < rules.orders.size(); ++i) {
    const auto& order = rules.orders[i];
    groups.push_back({"shared-" + order, matrix::jobs_for(order, rules.shape, "o" + std::to_string(i + 1) + "d")});
  }
  matrix::check_cases(matrix::Mode::RunOneHost, rules, run_groups(rules, groups, true));
}

INSTANTIATE_TEST_SUITE_P(RuleSets, RunMatrix, ::testing::ValuesIn(matrix::rule_sets()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace twk_core::smtp
