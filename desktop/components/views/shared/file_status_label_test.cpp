/*
 * Checks the label and tone of every stage in one table, so a changed stage fails as its own row.
 */
#include "desktop/components/views/shared/file_status_label.h"

#include <gtest/gtest.h>

namespace twk_desktop::components::views::shared {
namespace {

TEST(FileStatusLabel, EveryStageHasItsLabelAndTone) {
  using badge::BadgeKind;
  using Kind = FileStatus::Kind;
  // The skipped row is built through FileStatus::skipped so that its reason reaches the label; the
  // other rows convert from a bare kind.
  const std::tuple<FileStatus, std::string, BadgeKind> cases[] = {
      {Kind::Pending, "Pending", BadgeKind::Neutral},
      {Kind::Analyzing, "Analyzing", BadgeKind::Neutral},
      {Kind::Parsing, "Parsing", BadgeKind::Neutral},
      {Kind::Validating, "Validating", BadgeKind::Accent},
      {Kind::Complete, "Complete", BadgeKind::Valid},
      {FileStatus::skipped("no email column"), "Skipped: no email column", BadgeKind::Neutral},
      {Kind::Error, "Error", BadgeKind::Invalid},
  };
  for (const auto& [status, label, kind] : cases) {
    // Streaming the label names the failing row in the test output.
    EXPECT_EQ(file_status_label(status), std::make_pair(label, kind)) << label;
  }
}

}  // namespace
}  // namespace twk_desktop::components::views::shared
