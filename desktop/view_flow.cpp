/*
 * Maps a finished stage and its result to the next view. An analysis without error moves Idle to
 * Preview, an extraction with at least one address and no error moves Preview to Processing, and
 * the validated marker moves Processing to Results. A carried error keeps the view and is moved
 * out for the caller. A result that does not belong to the stage changes nothing.
 */
#include "desktop/view_flow.h"

namespace twk_desktop {

using state::View;
using twk_core::fileparser::FileAnalysis;
using twk_core::fileparser::ParsedEmails;

NextView next_view(View stage, StageResult result) {
  switch (stage) {
    case View::Idle:
      if (auto* a = std::get_if<FileAnalysis>(&result.value)) {
        if (a->error) return {View::Idle, std::move(a->error)};
        return {View::Preview, std::nullopt};
      }
      return {View::Idle, std::nullopt};
    case View::Preview:
      if (auto* p = std::get_if<ParsedEmails>(&result.value)) {
        // An error wins even when addresses came with it.
        if (p->error) return {View::Preview, std::move(p->error)};
        // Zero addresses without an error stay on Preview and report nothing.
        return {p->emails.empty() ? View::Preview : View::Processing, std::nullopt};
      }
      return {View::Preview, std::nullopt};
    case View::Processing:
      if (std::holds_alternative<StageResult::Validated>(result.value)) return {View::Results, std::nullopt};
      return {View::Processing, std::nullopt};
    case View::Results:
      return {View::Results, std::nullopt};
  }
  // A stage outside the four views: nothing to move to.
  return {stage, std::nullopt};
}

}  // namespace twk_desktop
