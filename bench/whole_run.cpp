// The whole single-file run through the real application root on the test DOM:
// a 100,000-row CSV dropped on the idle view, its preview, "Check 100,000 rows"
// (mailbox check off) against a real dnsmasq on loopback that serves the 1,000
// domains of the list, and the results. Prints the time of each stage and the
// longest gap between two turns of the interface thread's loop in each: a
// repeating 5 ms timer on the interface io_context records when it fires, so a
// gap longer than 5 ms is time the interface thread spent on one piece of
// work. Goal: no gap above 50 ms while the check runs.
//
// Stages, from the writes of AppState's view (timed as they happen):
//   preview   the drop until the preview is shown (reading the file's head)
//   column    "Check" until Processing is shown (reading the whole column)
//   check     Processing until the outcome is in and Results is asked for
//   results   from then until the results view has rendered
// Needs dnsmasq (dnsmasq-base); talks to loopback only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "bench/bench_support.h"
#include "core/resolver/system_resolver.h"
#include "core/util/text.h"
#include "desktop/components/app.h"
#include "desktop/settings.h"
#include "desktop/stored_settings.h"
#include "tests/support/dns_peer.h"
#include "tests/support/env_var.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_fixture.h"
#include "ui/scope.h"
#include "ui/test_dom.h"

namespace {

using Clock = std::chrono::steady_clock;
using twk_desktop::state::View;

constexpr std::size_t kRows = 100'000;
constexpr std::size_t kDomains = 1'000;
constexpr auto kTick = std::chrono::milliseconds(5);

std::string domain(std::size_t i) { return "d" + std::to_string(i) + ".bench.test"; }

// Name, e-mail, city; every 50th address is not one, so the check has both kinds.
void write_csv(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "Name,Email,City\n";
  for (std::size_t i = 0; i < kRows; ++i) {
    out << "Person " << i << ',';
    if (i % 50 == 7) {
      out << "person" << i << ".at." << domain(i % kDomains);
    } else {
      out << "person" << i << '@' << domain(i % kDomains);
    }
    out << ",City " << i % 97 << '\n';
  }
}

std::vector<std::string> dnsmasq_zone() {
  std::vector<std::string> options;
  options.reserve(kDomains);
  for (std::size_t i = 0; i < kDomains; ++i) {
    options.push_back("--mx-host=" + domain(i) + ",mx." + domain(i) + ",10");
  }
  return options;
}

// When each write of the view signal happened, as it happened.
struct ViewWrites final : twk_ui::detail::Observer, std::enable_shared_from_this<ViewWrites> {
  explicit ViewWrites(twk_ui::Signal<View> s) : signal(std::move(s)) {}
  void notify() override {
    writes.push_back({signal.peek(), Clock::now()});
    subscribe();
  }
  void subscribe() {
    ++epoch;
    twk_ui::detail::CurrentGuard guard(twk_ui::detail::current().ui, nullptr, this->shared_from_this());
    (void)signal.get();
  }
  Clock::time_point first(View v) const {
    for (const auto& w : writes) {
      if (w.view == v) return w.at;
    }
    return Clock::time_point::max();
  }
  struct Write {
    View view;
    Clock::time_point at;
  };
  twk_ui::Signal<View> signal;
  std::vector<Write> writes;
};

// The interface loop's heartbeat: the time of every fire of a 5 ms timer.
struct Heartbeat {
  explicit Heartbeat(boost::asio::io_context& io) : timer(io) { arm(); }
  void arm() {
    timer.expires_after(kTick);
    timer.async_wait([this](const boost::system::error_code& ec) {
      if (ec) return;
      beats.push_back(Clock::now());
      arm();
    });
  }
  // The longest time between two turns of the loop within [from, to]: gaps
  // that cross a bound count only their part inside.
  double longest_ms(Clock::time_point from, Clock::time_point to) const {
    double longest = 0;
    Clock::time_point prev = from;
    for (const auto& b : beats) {
      if (b <= from) continue;
      const auto end = std::min(b, to);
      longest = std::max(longest, std::chrono::duration<double, std::milli>(end - prev).count());
      if (b >= to) break;
      prev = b;
    }
    return longest;
  }
  boost::asio::steady_timer timer;
  std::vector<Clock::time_point> beats;
};

const twk_ui::DomNode* button_labelled(const twk_ui::TestDom& dom, const std::string& label) {
  for (const auto* b : dom.by_tag("button")) {
    if (b->text_content() == label) return b;
  }
  return nullptr;
}

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

}  // namespace

int main() {
  if (twk_test::DnsmasqServer::program().empty()) {
    std::printf("whole_run needs dnsmasq (package dnsmasq-base)\n");
    return 1;
  }
  twk_test::TempDir home("twk-bench-home");
  twk_test::ScopedEnv home_env("HOME", home.path().c_str());
  twk_test::TempDir files("twk-bench-run");
  const auto csv = files / "contacts.csv";
  write_csv(csv);
  twk_test::DnsmasqServer dns(dnsmasq_zone());

  // As the entry does: the settings the state starts from. Mailbox check off.
  twk_desktop::STORED_SETTINGS.set(twk_desktop::SettingsData{"light", std::nullopt, false});
  twk_test::UiFixture fx;
  fx.deps.make_resolver = [port = dns.port()] {
    twk_core::resolver::ResolverConfig config;
    config.servers = {{"127.0.0.1", port}};
    return twk_core::resolver::new_resolver(config);
  };
  twk_ui::TestDom dom;
  dom.mount(twk_test::WithDeps, fx.props(twk_desktop::components::app::App));
  auto views = std::make_shared<ViewWrites>(fx.state().view);
  views->subscribe();
  Heartbeat heart(dom.io());

  const auto dropped = Clock::now();
  dom.drag(twk_ui::EventKind::Drop, *dom.by_class("idle-view").front(), {csv});
  if (!dom.run_until([&] { return !dom.by_class("preview-view").empty(); }, std::chrono::seconds(60))) {
    std::printf("the preview did not open\n");
    return 1;
  }
  const std::string label = "Check " + twk_core::util::format_count(kRows) + " rows";
  const auto* check = button_labelled(dom, label);
  if (check == nullptr) {
    std::printf("no \"%s\" button\n", label.c_str());
    return 1;
  }
  const auto clicked = Clock::now();
  twk_test::click_while_jobs_run(dom, *check);
  const bool finished = dom.run_until([&] { return views->first(View::Results) != Clock::time_point::max(); },
                                      std::chrono::minutes(5));
  if (!finished) {
    std::printf("the check did not finish\n");
    return 1;
  }
  dom.run_until_idle();
  // The results view's first render ends with the first turn of the loop after it.
  const auto asked = views->first(View::Results);
  dom.run_until([&] { return !heart.beats.empty() && heart.beats.back() > asked; });
  const auto shown = *std::find_if(heart.beats.begin(), heart.beats.end(), [&](auto b) { return b > asked; });

  const auto previewed = views->first(View::Preview);
  const auto processing = views->first(View::Processing);
  struct Counts {
    std::size_t valid, invalid;
    std::uint64_t dns_failed;
  };
  const Counts counts = fx.state().run_result.with_peek([](const auto& o) {
    return o ? Counts{o->valid.size(), o->invalid.size(), o->dns_failed} : Counts{0, 0, 0};
  });
  std::printf("whole run: %zu rows over %zu domains, dnsmasq on 127.0.0.1:%u, mailbox check off\n", kRows, kDomains,
              dns.port());
  std::printf("  %-9s %9s %14s\n", "stage", "time", "longest gap");
  const auto row = [&](const char* name, Clock::time_point a, Clock::time_point b) {
    std::printf("  %-9s %7.0f ms %11.1f ms\n", name, ms(a, b), heart.longest_ms(a, b));
  };
  row("preview", dropped, previewed);
  row("column", clicked, processing);
  row("check", processing, asked);
  row("results", asked, shown);
  std::printf("  outcome: %zu valid, %zu invalid, %llu lookups failed; results view %s\n", counts.valid,
              counts.invalid, static_cast<unsigned long long>(counts.dns_failed),
              dom.by_class("results-view").empty() ? "rendered nothing" : "shown");
  if (std::getenv("TWK_BENCH_GAPS")) {
    Clock::time_point prev = processing;
    for (const auto& b : heart.beats) {
      if (b <= processing) continue;
      if (ms(prev, b) > 8) {
        std::printf("    gap %.1f ms ending at +%.1f ms (monotonic %.6f s)\n", ms(prev, b), ms(processing, b),
                    std::chrono::duration<double>(b.time_since_epoch()).count());
      }
      prev = b;
      if (b > asked) break;
    }
    std::printf("    asked at +%.1f\n", ms(processing, asked));
  }
  const double stall = heart.longest_ms(processing, asked);
  std::printf("  goal: no gap above 50 ms while the check runs: %s (%.1f ms)\n", stall <= 50 ? "met" : "MISSED",
              stall);
  std::printf("  peak memory %.0f MiB\n", static_cast<double>(twk_bench::peak_kib()) / 1024.0);
  return 0;
}
