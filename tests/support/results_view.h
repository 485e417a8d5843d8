#pragma once
// Helpers of the results view's tests: outcomes built from short lists,
// markup of a tree made by a function, and the results view mounted below a
// fresh AppState as the router would show it. Header only; needs twk_desktop.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/records/records.h"
#include "desktop/components/views/results/results_view.h"
#include "desktop/queued_file.h"
#include "desktop/state.h"
#include "tests/support/ui_fixture.h"
#include "ui/hooks.h"
#include "ui/test_dom.h"

namespace twk_test {

using twk_core::engine::EmailResult;
using twk_core::engine::RunOutcome;

// Kept addresses and (address, reason) pairs; total counts both.
inline RunOutcome outcome_of(std::vector<std::string> valid,
                             std::vector<std::pair<std::string, std::string>> invalid = {}) {
  RunOutcome o;
  o.valid = std::move(valid);
  for (auto& [email, reason] : invalid) o.invalid.push_back({std::move(email), std::move(reason), false});
  o.total = o.valid.size() + o.invalid.size();
  return o;
}

// n kept addresses "v{i}@example.com" and m invalid "i{i}@example.com".
inline RunOutcome generated(std::size_t n, std::size_t m, const std::string& reason = "Hard bounce - No MX records") {
  RunOutcome o;
  for (std::size_t i = 0; i < n; ++i) o.valid.push_back("v" + std::to_string(i) + "@example.com");
  for (std::size_t i = 0; i < m; ++i) o.invalid.push_back({"i" + std::to_string(i) + "@example.com", reason, false});
  o.total = n + m;
  return o;
}

// A queue entry at a stage, with an outcome when given.
inline twk_desktop::QueuedFile queued(std::string name, twk_desktop::FileStatus status,
                                       std::optional<RunOutcome> outcome = std::nullopt) {
  twk_desktop::QueuedFile f = twk_desktop::QueuedFile::make(std::filesystem::path("/data") / name);
  f.status = std::move(status);
  if (outcome) f.outcome = std::make_shared<const RunOutcome>(std::move(*outcome));
  return f;
}

struct MakeProps {
  std::function<twk_ui::Node()> make;
  friend bool operator==(const MakeProps&, const MakeProps&) { return true; }
};
inline twk_ui::Node Make(const MakeProps& p) { return p.make(); }

// The escaped markup of what `make` returns.
inline std::string markup(std::function<twk_ui::Node()> make) {
  return twk_ui::render_to_string(Make, MakeProps{std::move(make)});
}

// The results view while `view` is Results, as the router shows it.
inline twk_ui::Node ResultsRoute() {
  const auto state = twk_ui::use_context<twk_desktop::state::AppState>();
  if (state.view.get() != twk_desktop::state::View::Results) return twk_ui::empty();
  return twk_ui::component(twk_desktop::components::views::results::ResultsView);
}

// A mounted results view over a fresh AppState with the fixture's fake dialogs.
struct ResultsHarness {
  twk_test::UiFixture fx;
  twk_ui::TestDom dom;

  ResultsHarness() { dom.mount(twk_test::WithState, fx.props(ResultsRoute)); }

  const twk_desktop::state::AppState& state() const { return fx.state(); }

  // Stores the outcome and shows the results.
  void show(RunOutcome outcome) {
    state().run_result.set(std::move(outcome));
    state().view.set(twk_desktop::state::View::Results);
    dom.run_until_idle();
  }

  const twk_ui::DomNode& by_id(std::string_view id) const {
    const auto* n = dom.by_id(id);
    if (n == nullptr) throw std::runtime_error("no element with id " + std::string(id));
    return *n;
  }
  // The innermost element with exactly this text.
  const twk_ui::DomNode& by_text(std::string_view text) const {
    auto found = dom.by_text(text);
    if (found.empty()) throw std::runtime_error("no element reads " + std::string(text));
    return *found.front();
  }
  std::string text_of_class(std::string_view cls) const {
    auto found = dom.by_class(cls);
    return found.empty() ? std::string("<none>") : found.front()->text_content();
  }
};

}  // namespace twk_test
