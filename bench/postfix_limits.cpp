// The mailbox check against real Postfix on loopback, under the error limits a
// mail host may set against address harvesting. Each set-up is a private
// Postfix instance (postfix_instance.h); against it, whole check runs
// (validate_batch with the SMTP prober, its requeue included, one prober per
// run as the application makes one per check) over six orders of existing
// ("good") and unknown ("bad") mailboxes, each on one domain and spread over
// three domains of the one host. The twelve runs of a set-up go side by side,
// each to a listener of its own (Postfix counts errors per session, so they
// do not meet). Prints per run, per set-up and in total: bad caught, good
// marked invalid, good and bad left unchecked, with the SMTP sessions, the
// 421s and the RCPT commands Postfix logged. Exits non-zero when a good
// address was marked invalid, a session sent DATA, or a run hung; the share
// of bad caught on the error-limit set-ups is reported beside its goal.
//
// Needs root (Postfix's master runs as root) and the postfix package;
// scripts/bench.sh installs it without starting the system's own instance.
// Arguments: names of set-ups to run (default all). TWK_BENCH_POSTFIX_TRACE=1
// prints each run's SMTP sessions as Postfix logged them. TWK_BENCH_POSTFIX_ROOT
// names the folder for the instances (scripts/bench.sh stops what is left in
// it); otherwise a temporary folder is used.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/instant_resolver.h"
#include "bench/postfix_instance.h"
#include "core/engine/check_run.h"
#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/smtp/smtp_prober.h"
#include "tests/support/fake_resolver.h"
#include "tests/support/recording_prober.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace twk_core;
using namespace std::chrono_literals;
using Endpoint = boost::asio::ip::tcp::endpoint;
using twk_bench::PostfixInstance;
using twk_bench::PostfixSettings;

const std::vector<std::string> kDomains{"a.test", "b.test", "c.test"};
constexpr std::size_t kMaxIndex = 30;  // local parts user0..user29 exist on every domain
constexpr auto kRunLimit = 180s;       // a set-up's runs taking longer is a hang
// The goal on Postfix's error-limit set-ups: at least 150 of 186 bad caught.
constexpr double kGoalShare = 150.0 / 186.0;

struct SetUp {
  std::string name;
  PostfixSettings settings;
  bool error_limit;  // counts toward the goal
};

std::vector<SetUp> set_ups() {
  const auto no_sleep = [](PostfixSettings s) {
    s["smtpd_error_sleep_time"] = "0";
    return s;
  };
  return {
      {"defaults", {}, false},  // Postfix's own: soft 10, hard 20, 1 s sleep
      {"hard3", no_sleep({{"smtpd_hard_error_limit", "3"}}), true},
      {"hard4", no_sleep({{"smtpd_hard_error_limit", "4"}}), true},
      {"hard5", no_sleep({{"smtpd_hard_error_limit", "5"}}), true},
      {"hard8", no_sleep({{"smtpd_hard_error_limit", "8"}}), true},
      {"soft2-hard5-sleep1", {{"smtpd_soft_error_limit", "2"}, {"smtpd_hard_error_limit", "5"},
                              {"smtpd_error_sleep_time", "1s"}}, true},
      {"soft1-hard3-sleep1", {{"smtpd_soft_error_limit", "1"}, {"smtpd_hard_error_limit", "3"},
                              {"smtpd_error_sleep_time", "1s"}}, true},
      {"junk1-hard5", no_sleep({{"smtpd_junk_command_limit", "1"}, {"smtpd_hard_error_limit", "5"}}), true},
      {"junk1-hard10", no_sleep({{"smtpd_junk_command_limit", "1"}, {"smtpd_hard_error_limit", "10"}}), true},
      {"rcpt5", no_sleep({{"smtpd_recipient_limit", "5"}}), false},
      {"rcpt5-hard4", no_sleep({{"smtpd_recipient_limit", "5"}, {"smtpd_hard_error_limit", "4"}}), true},
  };
}

struct Order {
  std::string name;
  std::string pattern;  // G an existing mailbox, B an unknown one
};

std::vector<Order> orders() {
  std::string random = "BBBBBBBBBBGGGGGGGGGGGGGG";
  // A fixed seed and our own shuffle: the same order on every machine.
  std::mt19937 gen(46);
  for (std::size_t i = random.size() - 1; i > 0; --i) std::swap(random[i], random[gen() % (i + 1)]);
  return {
      {"bad-first", "BBBBBBBBBBGGGGGGGGGGGGGG"},   {"good-first", "GBBBBBBBBBBGGGGGGGGGGGGG"},
      {"alternating", "BGBGBGBGBGBGBGBGBGBGGGGG"}, {"bad-middle", "GGGGGGGBBBBBBBBBBGGGGGGG"},
      {"bad-end", "GGGGGGGGGGGGGGBBBBBBBBBB"},     {"random", random},
  };
}

struct Listed {
  std::string address;
  bool good;
};

// Address i of the pattern goes to domain i mod `domains`.
std::vector<Listed> list_for(const std::string& pattern, std::size_t domains) {
  std::vector<Listed> out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool good = pattern[i] == 'G';
    out.push_back({(good ? "user" : "gone") + std::to_string(i) + "@" + kDomains[i % domains], good});
  }
  return out;
}

std::vector<std::string> mailboxes() {
  std::vector<std::string> out;
  for (const auto& d : kDomains) {
    for (std::size_t i = 0; i < kMaxIndex; ++i) out.push_back("user" + std::to_string(i) + "@" + d);
  }
  return out;
}

struct Tally {
  std::size_t runs = 0, bad = 0, caught = 0, bad_unchecked = 0, good = 0, good_invalid = 0, good_unchecked = 0;
  std::size_t sessions = 0, too_many_errors = 0, rcpts = 0, data = 0;
  double seconds = 0;
  // One letter per address of a run, in list order: C bad caught, b bad left
  // unchecked, A good confirmed, u good left unchecked, X good marked invalid.
  std::string marks;

  void add(const Tally& t) {
    runs += t.runs, bad += t.bad, caught += t.caught, bad_unchecked += t.bad_unchecked, good += t.good;
    good_invalid += t.good_invalid, good_unchecked += t.good_unchecked, sessions += t.sessions;
    too_many_errors += t.too_many_errors, rcpts += t.rcpts, data += t.data, seconds += t.seconds;
  }
};

// The lines of `log` that hold `tag`.
std::vector<std::string> lines_with(const std::string& log, const std::string& tag) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < log.size()) {
    auto end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    if (line.find(tag) != std::string::npos) out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

std::size_t count_with(const std::vector<std::string>& lines, const std::string& what) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; }));
}

// What Postfix logged of one listener's sessions (the port-25 test and the
// start-up probe send no RCPT and are left out).
void count_log(const std::vector<std::string>& lines, Tally& t) {
  static const std::regex rcpt(R"( rcpt=\d+/(\d+))");
  for (const auto& line : lines) {
    if (line.find("too many errors after") != std::string::npos) ++t.too_many_errors;
    if (line.find("]: disconnect from ") == std::string::npos) continue;
    if (line.find(" data=") != std::string::npos || line.find(" bdat=") != std::string::npos) ++t.data;
    std::smatch m;
    if (std::regex_search(line, m, rcpt)) {
      ++t.sessions;
      t.rcpts += std::stoul(m[1]);
    } else if (line.find(" rcpt=") != std::string::npos) {
      ++t.sessions;  // "rcpt=N": all N accepted
      t.rcpts += std::stoul(line.substr(line.find(" rcpt=") + 6));
    }
  }
}

// Each session of one listener that asked RCPT, as "name+" (accepted) or
// "name-" (refused) per RCPT in order and "421" where Postfix ended it for too
// many errors; the catch-all test name is shown as "test". A RCPT refused
// before the restrictions (Postfix's "452 too many recipients") is not in
// the log and so not shown.
std::vector<std::string> trace_sessions(const std::vector<std::string>& lines) {
  static const std::regex pid_re(R"(/smtpd\[(\d+)\]: )");
  static const std::regex to_re(R"( to=<([^>]*)>)");
  const auto short_name = [](const std::string& address) {
    const auto at = address.find('@');
    const std::string local = address.substr(0, at);
    const std::string domain = at == std::string::npos ? "" : address.substr(at + 1, 1);
    return (local.rfind("tw-verify-", 0) == 0 ? std::string("test") : local) + "@" + domain;
  };
  std::map<std::string, std::vector<std::string>> open;
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::smatch pid, to;
    if (!std::regex_search(line, pid, pid_re)) continue;
    auto& tokens = open[pid[1]];
    if (line.find("]: connect from ") != std::string::npos) {
      tokens.clear();
    } else if (line.find(": info: RCPT from ") != std::string::npos && std::regex_search(line, to, to_re)) {
      tokens.push_back(short_name(to[1]) + "+");
    } else if (line.find(": reject: RCPT from ") != std::string::npos && std::regex_search(line, to, to_re)) {
      const std::string name = short_name(to[1]);
      if (!tokens.empty() && tokens.back() == name + "+") tokens.back() = name + "-";
      else tokens.push_back(name + "-");
    } else if (line.find("too many errors after") != std::string::npos) {
      tokens.push_back("421");
    } else if (line.find("]: disconnect from ") != std::string::npos) {
      if (!tokens.empty()) {
        std::string session;
        for (const auto& t : tokens) session += (session.empty() ? "" : " ") + t;
        out.push_back(session);
      }
      open.erase(pid[1]);
    }
  }
  return out;
}

runtime::Task<std::vector<Endpoint>> loopback_lookup(std::uint16_t port) {
  co_return std::vector<Endpoint>{{boost::asio::ip::make_address("127.0.0.1"), port}};
}

smtp::SmtpProbeConfig probe_config(std::uint16_t port) {
  smtp::SmtpProbeConfig c;
  c.port = port;
  c.allow_private_addresses = true;
  // The port-25 test asks the same Postfix (a greeting and QUIT).
  c.test_hosts = {"127.0.0.1"};
  c.host_lookup = [port](std::string, std::uint16_t) { return loopback_lookup(port); };
  // Only the pauses are shortened; every limit is the product's own.
  c.requeue_delay = 500ms;
  c.retry_backoff = 200ms;
  c.reconnect_pause = 100ms;
  c.mx_stagger = 100ms;
  return c;
}

// A run still going after kRunLimit is reported and the program ends; the
// instances left are stopped by scripts/bench.sh.
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          while (!done_) {
            if (armed_ && std::chrono::steady_clock::now() > deadline_) {
              std::fprintf(stderr, "HANG: %s still running after %lld s\n", label_.c_str(),
                           static_cast<long long>(kRunLimit.count()));
              std::fflush(stderr);
              ::_exit(3);
            }
            cv_.wait_for(lock, 1s);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void arm(std::string label) {
    std::lock_guard lock(mutex_);
    label_ = std::move(label);
    deadline_ = std::chrono::steady_clock::now() + kRunLimit;
    armed_ = true;
  }
  void disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false, armed_ = false;
  std::string label_;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

// One whole check run of `list` against Postfix on `port`, judged.
Tally run_once(std::uint16_t port, const std::vector<Listed>& list, std::vector<std::string>& wrong) {
  auto prober = std::make_shared<twk_test::RecordingProber>(smtp::new_prober(probe_config(port)));
  auto resolver = std::make_shared<twk_bench::InstantResolver>(twk_test::mx("mx.postfix.test."));
  engine::RunOptions options;
  options.prober = prober;
  std::vector<std::string> addresses;
  for (const auto& a : list) addresses.push_back(a.address);

  Tally t;
  t.runs = 1;
  const auto start = std::chrono::steady_clock::now();
  engine::RunOutcome out;
  {
    runtime::Runtime rt(2);
    out = runtime::block_on(rt.executor(), engine::validate_batch(addresses, resolver, options));
  }
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::map<std::string, std::string> invalid;
  for (const auto& r : out.invalid) invalid[r.email] = r.reason;
  const auto statuses = prober->last_statuses();
  for (const auto& a : list) {
    const auto bad_reason = invalid.find(a.address);
    const auto status = statuses.find(a.address);
    const bool confirmed = status != statuses.end() && (status->second == engine::MailboxStatus::Accepted ||
                                                        status->second == engine::MailboxStatus::CatchAll);
    if (a.good) {
      ++t.good;
      if (bad_reason != invalid.end()) {
        ++t.good_invalid;
        t.marks += 'X';
        wrong.push_back(a.address + " marked \"" + bad_reason->second + "\"");
      } else if (!confirmed) {
        ++t.good_unchecked;
        t.marks += 'u';
      } else {
        t.marks += 'A';
      }
    } else {
      ++t.bad;
      if (bad_reason != invalid.end() && bad_reason->second == engine::reason::kMailboxDoesNotExist) {
        ++t.caught;
        t.marks += 'C';
      } else {
        ++t.bad_unchecked;
        t.marks += 'b';
      }
    }
  }
  return t;
}

// Postfix writes its log through postlogd: the log once every session of the
// listeners has its "disconnect from" line (or after 10 s).
std::string complete_log(const PostfixInstance& pf, std::size_t listeners) {
  std::string log;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    log = pf.log();
    bool complete = true;
    for (std::size_t i = 0; i < listeners; ++i) {
      const auto lines = lines_with(log, PostfixInstance::log_tag(i));
      complete = complete && count_with(lines, "]: connect from ") == count_with(lines, "]: disconnect from ");
    }
    if (complete || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(50ms);
  }
  return log;
}

void print_header() {
  std::printf("  %-12s %4s  %4s %6s %9s  %4s %7s %9s  %8s %4s %9s %6s  %s\n", "order", "doms", "bad", "caught",
              "unchecked", "good", "invalid", "unchecked", "sessions", "421s", "rcpt/addr", "time",
              "each address (C caught, b bad unchecked, A confirmed, u good unchecked, X good invalid)");
}

void print_row(const std::string& label, const std::string& doms, const Tally& t) {
  std::printf("  %-12s %4s  %4zu %6zu %9zu  %4zu %7zu %9zu  %8zu %4zu %9.2f %5.1fs  %s\n", label.c_str(),
              doms.c_str(), t.bad, t.caught, t.bad_unchecked, t.good, t.good_invalid, t.good_unchecked, t.sessions,
              t.too_many_errors, static_cast<double>(t.rcpts) / static_cast<double>(t.bad + t.good), t.seconds,
              t.marks.c_str());
}

std::string describe(const PostfixSettings& s) {
  if (s.empty()) return "Postfix's defaults";
  std::string out;
  for (const auto& [k, v] : s) out += (out.empty() ? "" : ", ") + k + " = " + v;
  return out;
}

}  // namespace

namespace {

int run_bench(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::fprintf(stderr, "postfix_limits needs root: Postfix's master runs as root\n");
    return 2;
  }
  if (::access(twk_bench::kPostfix, X_OK) != 0) {
    std::fprintf(stderr, "postfix_limits needs the postfix package (%s)\n", twk_bench::kPostfix);
    return 2;
  }
  const std::set<std::string> only(argv + 1, argv + argc);
  std::optional<twk_test::TempDir> own_root;
  std::filesystem::path root;
  if (const char* r = std::getenv("TWK_BENCH_POSTFIX_ROOT"); r != nullptr && *r != '\0') {
    root = r;
  } else {
    own_root.emplace("twk-bench-postfix");
    root = own_root->path();
  }

  std::printf("orders (G an existing mailbox, B an unknown one; over 3 domains address i is on domain i mod 3):\n");
  for (const auto& o : orders()) std::printf("  %-12s %s\n", o.name.c_str(), o.pattern.c_str());
  std::printf("\n");
  const char* trace_env = std::getenv("TWK_BENCH_POSTFIX_TRACE");
  const bool trace = trace_env != nullptr && std::string(trace_env) == "1";
  Watchdog watchdog;
  std::vector<std::pair<SetUp, Tally>> results;
  std::vector<std::string> wrong_all;
  for (const auto& setup : set_ups()) {
    if (!only.empty() && only.count(setup.name) == 0) continue;
    std::printf("== %s (%s) ==\n", setup.name.c_str(), describe(setup.settings).c_str());
    print_header();
    std::fflush(stdout);
    struct Run {
      const Order* order;
      std::size_t domains;
      Tally tally;
      std::vector<std::string> wrong;
      std::string error;
      std::vector<std::string> sessions;
    };
    std::vector<Run> runs;
    const auto all_orders = orders();
    for (const auto& order : all_orders) {
      for (const std::size_t doms : {std::size_t{1}, std::size_t{3}}) runs.push_back({&order, doms, {}, {}, {}, {}});
    }
    {
      PostfixInstance pf(root / setup.name, kDomains, mailboxes(), setup.settings, runs.size());
      watchdog.arm(setup.name);
      std::vector<std::thread> threads;
      for (std::size_t i = 0; i < runs.size(); ++i) {
        threads.emplace_back([&pf, &r = runs[i], i] {
          try {
            r.tally = run_once(pf.port(i), list_for(r.order->pattern, r.domains), r.wrong);
          } catch (const std::exception& e) {
            r.error = e.what();
          }
        });
      }
      for (auto& th : threads) th.join();
      watchdog.disarm();
      for (const auto& r : runs) {
        if (!r.error.empty()) throw std::runtime_error(r.order->name + ": " + r.error);
      }
      const std::string log = complete_log(pf, runs.size());
      for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto lines = lines_with(log, PostfixInstance::log_tag(i));
        Tally logged;
        count_log(lines, logged);
        runs[i].tally.add(logged);
        if (trace) runs[i].sessions = trace_sessions(lines);
      }
    }
    Tally sum;
    for (const auto& r : runs) {
      print_row(r.order->name, std::to_string(r.domains), r.tally);
      for (const auto& w : r.wrong) {
        const std::string line = setup.name + " " + r.order->name + " (" + r.order->pattern + ") over " +
                                 std::to_string(r.domains) + " domain(s): " + w;
        std::printf("    GOOD INVALID: %s\n", line.c_str());
        wrong_all.push_back(line);
      }
      for (std::size_t k = 0; k < r.sessions.size(); ++k) std::printf("      session %zu: %s\n", k + 1, r.sessions[k].c_str());
      sum.add(r.tally);
    }
    // The runs went side by side: the set-up took as long as its longest.
    sum.seconds = 0;
    for (const auto& r : runs) sum.seconds = std::max(sum.seconds, r.tally.seconds);
    print_row("set-up", "", sum);
    std::printf("\n");
    results.emplace_back(setup, sum);
  }

  std::printf("== summary: bad caught / bad, good marked invalid, good left unchecked, bad left unchecked ==\n");
  std::printf("  %-20s %12s %8s %10s %10s %8s %6s\n", "set-up", "caught", "good inv", "good unch", "bad unch",
              "sessions", "time");
  Tally all, limits;
  for (const auto& [setup, t] : results) {
    std::printf("  %-20s %5zu / %-4zu %8zu %10zu %10zu %8zu %5.0fs\n", setup.name.c_str(), t.caught, t.bad,
                t.good_invalid, t.good_unchecked, t.bad_unchecked, t.sessions, t.seconds);
    all.add(t);
    if (setup.error_limit) limits.add(t);
  }
  std::printf("  %-20s %5zu / %-4zu %8zu %10zu %10zu %8zu %5.0fs\n", "all", all.caught, all.bad, all.good_invalid,
              all.good_unchecked, all.bad_unchecked, all.sessions, all.seconds);
  if (limits.bad > 0) {
    const double share = static_cast<double>(limits.caught) / static_cast<double>(limits.bad);
    std::printf("error-limit set-ups: %zu of %zu bad caught (%.2f); goal at least %.2f (150 of 186): %s\n",
                limits.caught, limits.bad, share, kGoalShare, share >= kGoalShare ? "met" : "NOT MET");
  }

  int rc = 0;
  if (all.good_invalid > 0) {
    std::printf("FAIL: %zu existing mailboxes marked invalid\n", all.good_invalid);
    for (const auto& w : wrong_all) std::printf("  %s\n", w.c_str());
    rc = 1;
  }
  if (all.data > 0) {
    std::printf("FAIL: %zu sessions sent DATA\n", all.data);
    rc = 1;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // Caught here so that every instance is stopped on the way out.
  try {
    return run_bench(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "postfix_limits failed: %s\n", e.what());
    return 2;
  }
}
