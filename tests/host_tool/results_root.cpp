#include "tests/host_tool/results_root.h"

#include <cstdlib>
#include <string>

#include "desktop/components/views/results/results_view.h"
#include "desktop/settings.h"
#include "desktop/state.h"
#include "ui/hooks.h"

namespace twk_host_tool {

namespace {

using twk_core::engine::RunOutcome;

std::size_t row_count() {
  const char* text = std::getenv("TWK_RESULTS_ROWS");
  if (text == nullptr || *text == '\0') return 100'000;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

// Row i (from 0) of the table reads "user{i+1}@example.com": the invalid half
// first, as the table lists them.
RunOutcome generated_outcome(std::size_t rows) {
  RunOutcome o;
  const std::size_t invalid = rows / 2;
  o.invalid.reserve(invalid);
  o.valid.reserve(rows - invalid);
  for (std::size_t i = 0; i < rows; ++i) {
    std::string email = "user" + std::to_string(i + 1) + "@example.com";
    if (i < invalid) {
      o.invalid.push_back({std::move(email), i % 3 ? "Hard bounce - No MX records" : "Soft bounce - Mailbox full",
                           false});
    } else {
      o.valid.push_back(std::move(email));
    }
  }
  o.total = rows;
  return o;
}

// Enough of the look for the table to scroll inside a window-high view.
constexpr const char* kTableStyle = R"(
html, body { margin: 0; font: 13px sans-serif; }
.results-view { display: flex; flex-direction: column; height: 100vh; }
.view__col { display: flex; flex-direction: column; flex: 1 1 auto; min-height: 0; gap: 8px; padding: 0 16px; }
.summary { display: grid; grid-template-columns: 1fr 1fr; }
.reasons__list { display: grid; grid-template-columns: auto auto auto 40px; margin: 0; }
.reasons__row { display: contents; }
.toolbar, .action-bar, .legend { display: flex; gap: 8px; align-items: center; margin: 0; }
.results-table { position: relative; flex: 1 1 22rem; min-height: 14rem; overflow: auto; }
.results-table__head, .results-table__row {
  display: grid; grid-template-columns: 64px minmax(0, 1.25fr) 92px minmax(0, 1fr); align-items: center;
}
.results-table__head { position: sticky; top: 0; z-index: 1; height: 32px; background: #fff; }
.results-table__body { position: relative; }
.results-table__row { position: absolute; top: 0; left: 0; right: 0; height: 36px; }
.cell { padding: 0 12px; overflow: hidden; white-space: nowrap; text-overflow: ellipsis; }
svg { width: 13px; height: 13px; }
)";

}  // namespace

twk_ui::Node ResultsRoot() {
  auto& state = twk_ui::use_hook([] {
    auto s = twk_desktop::state::AppState::from_settings(twk_desktop::SettingsData::defaults());
    s.run_result.set(generated_outcome(row_count()));
    s.view.set(twk_desktop::state::View::Results);
    return s;
  });
  twk_ui::provide_context<twk_desktop::state::AppState>(state);
  return twk_ui::h("div")
      .id("results-root")
      .child(twk_ui::h("style").text(kTableStyle))
      .child(twk_ui::component(twk_desktop::components::views::results::ResultsView));
}

}  // namespace twk_host_tool
