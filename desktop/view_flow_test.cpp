/*
 * Checks next_view against a table of stage and result pairs that gives every view each kind of
 * result. The helpers build an analysis or an extraction, with or without the shared error, and
 * with a chosen count of addresses. Each case states the expected view and whether kError comes
 * back.
 */
#include "desktop/view_flow.h"

#include <gtest/gtest.h>

namespace twk_desktop {
namespace {

using state::View;
using twk_core::error::AppError;
using twk_core::error::ErrorKind;
using twk_core::fileparser::FileAnalysis;
using twk_core::fileparser::ParsedEmails;

// One shared error, so that a returned error can be compared by value with the one that went in.
const AppError kError("No data found in file", ErrorKind::NoData);

StageResult analysis(bool with_error) {
  FileAnalysis a;
  if (with_error) a.error = kError;
  return StageResult::analyzed(std::move(a));
}

StageResult extraction(bool with_error, std::size_t addresses) {
  ParsedEmails p;
  if (with_error) p.error = kError;
  for (std::size_t i = 0; i < addresses; ++i) p.emails.push_back("a" + std::to_string(i) + "@example.com");
  return StageResult::extracted(std::move(p));
}

TEST(NextView, EveryStageAndResult) {
  struct Case {
    View stage;
    StageResult result;
    View next;
    bool error;
  };
  std::vector<Case> cases;
  cases.push_back({View::Idle, analysis(false), View::Preview, false});
  cases.push_back({View::Idle, analysis(true), View::Idle, true});
  cases.push_back({View::Idle, extraction(false, 3), View::Idle, false});
  cases.push_back({View::Idle, StageResult::validated(), View::Idle, false});
  // 500 addresses with an error still stay on Preview, because the error is checked before the
  // count.
  cases.push_back({View::Preview, extraction(true, 500), View::Preview, true});
  cases.push_back({View::Preview, extraction(false, 1), View::Processing, false});
  cases.push_back({View::Preview, extraction(false, 0), View::Preview, false});
  cases.push_back({View::Preview, analysis(true), View::Preview, false});
  cases.push_back({View::Preview, StageResult::validated(), View::Preview, false});
  cases.push_back({View::Processing, StageResult::validated(), View::Results, false});
  cases.push_back({View::Processing, analysis(true), View::Processing, false});
  cases.push_back({View::Processing, extraction(true, 1), View::Processing, false});
  cases.push_back({View::Results, analysis(true), View::Results, false});
  cases.push_back({View::Results, extraction(true, 1), View::Results, false});
  cases.push_back({View::Results, StageResult::validated(), View::Results, false});
  for (auto& c : cases) {
    // The variant index is read before the result is moved away. Failure messages then print
    // stage/index, where index 0 is an analysis, 1 an extraction and 2 the validated marker.
    const auto index = c.result.value.index();
    NextView next = next_view(c.stage, std::move(c.result));
    EXPECT_EQ(next.view, c.next) << int(c.stage) << "/" << index;
    // Cases that expect no error compare against nullopt, so an error reported for a mismatched
    // result fails the test.
    EXPECT_EQ(next.error, c.error ? std::optional<AppError>(kError) : std::nullopt) << int(c.stage) << "/" << index;
  }
}

}  // namespace
}  // namespace twk_desktop
