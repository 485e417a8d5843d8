// The results view over a run of 1,000,000 addresses (half of them invalid,
// twenty reasons) on the test DOM: the first render of the view, one scroll
// step of one row, one search keystroke, one filter change, and the memory the
// view keeps beside the outcome. Goals: first render <= 300 ms, scroll step <=
// 2 ms, keystroke or filter change <= 60 ms, view memory <= 2x the outcome's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "desktop/components/views/results/results_view.h"
#include "desktop/components/views/results/table.h"
#include "desktop/state.h"
#include "tests/support/ui_fixture.h"
#include "ui/hooks.h"
#include "ui/test_dom.h"

namespace {

using twk_core::engine::RunOutcome;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kAddresses = 1'000'000;
constexpr int kReasons = 20;

// The resident size now (VmRSS) in KiB.
long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

RunOutcome make_outcome() {
  RunOutcome o;
  o.valid.reserve(kAddresses / 2);
  o.invalid.reserve(kAddresses / 2);
  for (std::size_t i = 0; i < kAddresses; ++i) {
    std::string email = "Customer." + std::to_string(i) + "@Example" + std::to_string(i % 97) + ".com";
    if (i % 2 == 0) {
      o.valid.push_back(std::move(email));
    } else {
      const int r = static_cast<int>((i / 2) % kReasons);
      o.invalid.push_back({std::move(email),
                           (r % 2 ? "Soft bounce - Reason number " : "Hard bounce - Reason number ") + std::to_string(r),
                           false});
    }
  }
  o.total = kAddresses;
  o.dns_failed = 1234;
  return o;
}

twk_ui::Node Route() {
  const auto state = twk_ui::use_context<twk_desktop::state::AppState>();
  if (state.view.get() != twk_desktop::state::View::Results) return twk_ui::empty();
  return twk_ui::component(twk_desktop::components::views::results::ResultsView);
}

struct Figures {
  double first_render = 0;
  double scroll_step = 0;
  double scroll_worst = 0;
  double keystroke_first = 0;
  double keystroke_worst = 0;
  std::vector<double> keystrokes;  // "9", "99", "99.", "99.9"
  double filter_change = 0;
  long outcome_kib = 0;
  long view_kib = 0;
  long view_peak_kib = 0;
};

Figures run() {
  Figures f;
  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
  dom.mount(twk_test::WithState, fx.props(Route));
  const auto& state = fx.state();

  const long before_outcome = rss_kib();
  RunOutcome outcome = make_outcome();
  f.outcome_kib = rss_kib() - before_outcome;
  state.run_result.set(std::move(outcome));
  dom.run_until_idle();
  const long before_view = rss_kib();

  twk_bench::reset_peak();
  auto t0 = Clock::now();
  state.view.set(twk_desktop::state::View::Results);
  dom.run_until_idle();
  f.first_render = ms_since(t0);
  f.view_peak_kib = twk_bench::peak_kib() - before_view;

  // One row at a time, down the list (this long a list is drawn compressed:
  // one row is a few pixels of scroll).
  const auto* table = dom.by_id("results-table");
  constexpr int kSteps = 400;
  const double pitch = (static_cast<double>(twk_desktop::components::views::results::kMaxBodyHeight) - 720.0) /
                       static_cast<double>(kAddresses - 20);
  t0 = Clock::now();
  for (int k = 1; k <= kSteps; ++k) {
    const auto s0 = Clock::now();
    dom.scroll(*table, 250'000.0 * pitch + k * pitch + 1, 720);
    f.scroll_worst = std::max(f.scroll_worst, ms_since(s0));
  }
  f.scroll_step = ms_since(t0) / kSteps;

  // Typing "99.9": every keystroke searches a million addresses (the first
  // from the whole list).
  const auto* field = dom.by_id("results-filter");
  std::string typed;
  for (char c : std::string("99.9")) {
    typed.push_back(c);
    t0 = Clock::now();
    dom.input(*field, typed);
    const double ms = ms_since(t0);
    f.keystrokes.push_back(ms);
    if (typed.size() == 1) f.keystroke_first = ms;
    f.keystroke_worst = std::max(f.keystroke_worst, ms);
  }
  dom.input(*field, "");

  // The filter: Valid, Invalid, All.
  double filter_total = 0;
  for (std::size_t i : {1, 2, 0, 1, 2, 0}) {
    t0 = Clock::now();
    dom.click(*dom.by_role("radio")[i]);
    filter_total += ms_since(t0);
  }
  f.filter_change = filter_total / 6;
  f.view_kib = rss_kib() - before_view;
  f.view_peak_kib = std::max(f.view_peak_kib, twk_bench::peak_kib() - before_view);
  return f;
}

}  // namespace

int main() {
  const Figures f = run();
  const double ratio = static_cast<double>(std::max(f.view_kib, f.view_peak_kib)) / static_cast<double>(f.outcome_kib);
  auto verdict = [](bool ok) { return ok ? "meets" : "MISSES"; };
  std::printf("results view, %zu addresses (half invalid, %d reasons), test DOM\n", kAddresses, kReasons);
  std::printf("  first render        %8.2f ms   (goal <= 300 ms: %s)\n", f.first_render,
              verdict(f.first_render <= 300));
  std::printf("  scroll step, 1 row  %8.3f ms   worst %.3f ms (goal <= 2 ms: %s)\n", f.scroll_step, f.scroll_worst,
              verdict(f.scroll_step <= 2));
  std::printf("  search keystroke    %8.2f ms   first, worst %.2f ms (goal <= 60 ms: %s)\n", f.keystroke_first,
              f.keystroke_worst, verdict(f.keystroke_worst <= 60));
  std::printf("  keystrokes \"9\" \"99\" \"99.\" \"99.9\": %.2f %.2f %.2f %.2f ms\n", f.keystrokes[0], f.keystrokes[1],
              f.keystrokes[2], f.keystrokes[3]);
  std::printf("  filter change       %8.2f ms   (goal <= 60 ms: %s)\n", f.filter_change, verdict(f.filter_change <= 60));
  std::printf("  outcome memory      %8.1f MiB\n", static_cast<double>(f.outcome_kib) / 1024);
  std::printf("  view memory         %8.1f MiB kept, %.1f MiB at peak: %.2fx the outcome (goal <= 2x: %s)\n",
              static_cast<double>(f.view_kib) / 1024, static_cast<double>(f.view_peak_kib) / 1024, ratio,
              verdict(ratio <= 2));
  return 0;
}
