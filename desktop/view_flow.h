#pragma once
// Which view follows a finished stage of work.
#include <optional>
#include <utility>
#include <variant>

#include "core/error/app_error.h"
#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"
#include "desktop/state.h"

namespace twk_desktop {

// What a finished stage hands over: a file's first read, an extraction, or
// the marker that a check run delivered its outcome.
struct StageResult {
  struct Validated {};
  std::variant<twk_core::fileparser::FileAnalysis, twk_core::fileparser::ParsedEmails, Validated> value;

  static StageResult analyzed(twk_core::fileparser::FileAnalysis a) { return {std::move(a)}; }
  static StageResult extracted(twk_core::fileparser::ParsedEmails p) { return {std::move(p)}; }
  static StageResult validated() { return {Validated{}}; }
};

struct NextView {
  state::View view;
  std::optional<twk_core::error::AppError> error;  // for the caller to show
};

// The view after `stage` ended with `result`; a result that does not belong to
// the stage leaves the view as it is and reports nothing.
NextView next_view(state::View stage, StageResult result);

}  // namespace twk_desktop
