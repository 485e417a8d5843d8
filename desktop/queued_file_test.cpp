/*
 * Checks how queue entries are named, which stages count as final, and that copies of a queue
 * share one outcome while equality compares outcomes by value.
 */
#include "desktop/queued_file.h"

#include <gtest/gtest.h>

namespace twk_desktop {
namespace {

TEST(QueuedFile, NameIsTheLastComponent) {
  struct Case {
    std::string path;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"/home/u/report.csv", "report.csv"},
      {"report.csv", "report.csv"},
      {"/home/u/lists/", "lists"},
      {"/home/u/./report.xlsx/.", "report.xlsx"},
      {"/", ""},
      {"", ""},
      {"/home/u/..", ""},
      {"/home/u/r\xFFp\xC3.csv", "r\xEF\xBF\xBDp\xEF\xBF\xBD.csv"},
  };
  for (const auto& c : cases) {
    const QueuedFile entry = QueuedFile::make(c.path);
    EXPECT_EQ(entry.name, c.name) << c.path;
    EXPECT_EQ(entry.path.native(), c.path);  // the bytes stay as given
    EXPECT_EQ(entry.status, FileStatus(FileStatus::Kind::Pending));
    EXPECT_EQ(entry.outcome, nullptr);
  }
}

TEST(QueuedFile, OnlySkippedCarriesAReasonAndFinalStagesAreFinal) {
  using K = FileStatus::Kind;
  EXPECT_EQ(FileStatus::skipped("no email column").reason, "no email column");
  EXPECT_NE(FileStatus::skipped("a"), FileStatus::skipped("b"));
  for (K k : {K::Pending, K::Analyzing, K::Parsing, K::Validating}) EXPECT_FALSE(FileStatus(k).is_final());
  for (K k : {K::Complete, K::Error}) EXPECT_TRUE(FileStatus(k).is_final());
  EXPECT_TRUE(FileStatus::skipped("x").is_final());
}

TEST(QueuedFile, CopiesShareTheOutcome) {
  QueuedFile entry = QueuedFile::make("/a.csv");
  auto outcome = std::make_shared<twk_core::engine::RunOutcome>();
  outcome->total = 3;
  entry.outcome = outcome;
  const std::vector<QueuedFile> queue{entry, entry};
  const std::vector<QueuedFile> copy = queue;
  EXPECT_EQ(copy[0].outcome.get(), outcome.get());
  EXPECT_EQ(copy, queue);
  // other starts by sharing the outcome pointer, then gets a separate outcome with the same
  // content, so equality must look through the pointers.
  QueuedFile other = entry;
  auto different = std::make_shared<twk_core::engine::RunOutcome>(*outcome);
  other.outcome = different;
  EXPECT_EQ(other, entry);  // equal outcomes compare equal
  // Changing only the separate copy makes the entries differ, since outcomes are compared by
  // value.
  different->total = 4;
  EXPECT_NE(other, entry);
}

}  // namespace
}  // namespace twk_desktop
