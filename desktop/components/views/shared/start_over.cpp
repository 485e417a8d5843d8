#include "desktop/components/views/shared/start_over.h"

namespace twk_desktop::components::views::shared {

void start_over(const state::AppState& s) {
  // Reset in place: g++ 12 warns falsely about a moved-in empty outcome.
  s.run_result.update([](std::optional<twk_core::engine::RunOutcome>& r) { r.reset(); });
  s.parse_result.set(std::nullopt);
  s.parse_options.set(std::nullopt);
  s.file_path.set(std::nullopt);
  s.analysis.set(std::nullopt);
  s.selected_column.set(std::nullopt);
  s.header_override.set(std::nullopt);
  s.progress.set(state::Progress{0, 0});
  s.view.set(state::View::Idle);
}

}  // namespace twk_desktop::components::views::shared
