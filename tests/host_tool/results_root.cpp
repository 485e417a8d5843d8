/*
 * Shows the results view alone, over an AppState made from default settings. At first render its
 * run result is generated from TWK_RESULTS_ROWS and its view is set to results. The theme comes
 * from TWK_RESULTS_THEME on each render.
 */
#include "tests/host_tool/results_root.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/stylesheet.h"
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
  // strtoull reads the leading digits, so text with no leading digits gives 0 rows.
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

// Row i (from 0) of the table reads "user{i+1}@example.com": the invalid half
// first, as the table lists them.
RunOutcome generated_outcome(std::size_t rows) {
  RunOutcome o;
  // For an odd count the extra row is valid: 5 rows give 2 invalid and 3 valid.
  const std::size_t invalid = rows / 2;
  o.invalid.reserve(invalid);
  o.valid.reserve(rows - invalid);
  for (std::size_t i = 0; i < rows; ++i) {
    std::string email = "user" + std::to_string(i + 1) + "@example.com";
    if (i < invalid) {
      // Indexes that are multiples of 3 get the soft bounce and the rest a hard bounce: rows 0 and
      // 3 are soft, rows 1 and 2 are hard.
      o.invalid.push_back({std::move(email), i % 3 ? "Hard bounce - No MX records" : "Soft bounce - Mailbox full",
                           false});
    } else {
      o.valid.push_back(std::move(email));
    }
  }
  o.total = rows;
  return o;
}

bool dark_theme() {
  const char* theme = std::getenv("TWK_RESULTS_THEME");
  // Only the exact text "dark" selects the dark theme; anything else, including "Dark", gives
  // light.
  return theme != nullptr && std::string_view(theme) == "dark";
}

}  // namespace

twk_ui::Node ResultsRoot() {
  // The outcome is generated only once per mount, which matters at the default of 100,000 rows.
  auto& state = twk_ui::use_hook([] {
    auto s = twk_desktop::state::AppState::from_settings(twk_desktop::SettingsData::defaults());
    s.run_result.set(generated_outcome(row_count()));
    s.view.set(twk_desktop::state::View::Results);
    return s;
  });
  twk_ui::provide_context<twk_desktop::state::AppState>(state);
  return twk_ui::h("div")
      .cls("app-root")
      .attr("data-theme", dark_theme() ? "dark" : "light")
      .child(twk_ui::h("style").text(std::string(twk_desktop::assets::stylesheet())))
      .child(twk_ui::component(twk_desktop::components::views::results::ResultsView));
}

}  // namespace twk_host_tool
