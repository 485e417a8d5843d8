/*
 * Checks the batch result helpers on queues and outcomes made with the test support builders. It
 * covers which entries count as finished, how counts, reasons and mailbox stats combine, the mini
 * bar's percentages and markup, the file rows and their keys, and how the batch start over resets
 * state. It also verifies that the combined file summaries line up with the queue when fed back
 * into file_rows.
 */
#include "desktop/components/views/results/batch_results.h"

#include <gtest/gtest.h>

#include "tests/support/results_view.h"

namespace twk_desktop::components::views::results {
namespace {

using twk_test::generated;
using twk_test::queued;
using twk_test::markup;
using twk_core::engine::MailboxStats;
using twk_core::engine::RunOutcome;


// Takes the outcome by value and returns the copy with its mailbox stats replaced.
RunOutcome with_mailbox(RunOutcome o, std::optional<MailboxStats> m) {
  o.mailbox = m;
  return o;
}

// The middle entry is skipped and has no outcome, so only the first and third are kept, in queue
// order.
TEST(FinishedFiles, TheEntriesWithAnOutcomeSharedNotCopied) {
  const std::vector<QueuedFile> queue{queued("a.csv", FileStatus::Kind::Complete, generated(1, 0)),
                                      queued("b.csv", FileStatus::skipped("no email column")),
                                      queued("c.csv", FileStatus::Kind::Complete, generated(2, 0))};
  const auto files = finished_files(queue);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].first, "a.csv");
  // Pointer equality shows the finished entry shares the queue's outcome instead of holding a
  // copy.
  EXPECT_EQ(files[0].second.get(), queue[0].outcome.get());
  EXPECT_EQ(files[1].first, "c.csv");
}

// a has 10 valid and 2 invalid rows, both "No MX records". b has 5 valid and 3 invalid, one of
// which is relabelled "No MX records". That gives 3 of 5 invalid for that reason (60%) and 2 of 5
// for "Invalid format" (40%).
TEST(CombineBatchResults, SumsReasonsAndMailboxCounts) {
  RunOutcome a = generated(10, 2, "Hard bounce - No MX records");
  a.dns_failed = 3;
  RunOutcome b = generated(5, 3, "Hard bounce - Invalid format");
  b.invalid[0].reason = "Hard bounce - No MX records";
  b.total = 9;  // one address more than its lists: totals are summed as given
  const auto combined = combine_batch_results({{"a.csv", std::make_shared<RunOutcome>(a)},
                                               {"b.csv", std::make_shared<RunOutcome>(b)}});
  EXPECT_EQ(combined.files, (std::vector<FileSummary>{{"a.csv", 10, 2}, {"b.csv", 5, 3}}));
  EXPECT_EQ(combined.file_count, 2u);
  EXPECT_EQ(combined.valid, 15u);
  EXPECT_EQ(combined.invalid, 5u);
  // 21 is a's reported total of 12 plus b's deliberately uneven 9.
  EXPECT_EQ(combined.total, 21u);
  EXPECT_EQ(combined.dns_failed, 3u);
  // Neither outcome carries mailbox stats, so the combined record has none.
  EXPECT_EQ(combined.mailbox, std::nullopt);
  EXPECT_EQ(combined.reasons, (std::vector<ReasonLine>{{"Hard bounce - No MX records", 3, 60},
                                                       {"Hard bounce - Invalid format", 2, 40}}));

  // An empty file list yields a record equal to the default one, with no mailbox and no rows.
  const BatchResults none = combine_batch_results({});
  EXPECT_EQ(none, BatchResults{});
}

// Each case lists per-file mailbox stats, where an empty optional means that file has none,
// together with the combined result expected.
TEST(CombineBatchResults, MailboxCountsOfTheFilesThatHaveThem) {
  const MailboxStats open{1, 2, 3, 4, 5, false};
  const MailboxStats blocked{10, 0, 0, 0, 1, true};
  struct Case {
    std::vector<std::optional<MailboxStats>> files;
    std::optional<MailboxStats> want;
  };
  const Case cases[] = {
      {{open, std::nullopt}, open},
      {{std::nullopt, open}, open},
      {{blocked, blocked}, MailboxStats{20, 0, 0, 0, 2, true}},
      {{blocked, open}, MailboxStats{11, 2, 3, 4, 6, false}},
      {{std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<FinishedFile> files;
    for (const auto& m : c.files) files.emplace_back("f", std::make_shared<RunOutcome>(with_mailbox(generated(1, 0), m)));
    EXPECT_EQ(combine_batch_results(files).mailbox, c.want);
  }
}

// Each case gives valid, invalid and the expected flex-basis percentage, including the zero-total
// case.
TEST(MiniSplit, SharesAndMarkup) {
  const std::tuple<std::uint64_t, std::uint64_t, const char*> cases[] = {
      {0, 0, "0"}, {1, 2, "33"}, {2, 1, "66"}, {5, 0, "100"}, {0, 5, "0"}};
  for (const auto& [valid, invalid, pct] : cases) {
    EXPECT_EQ(markup([v = valid, i = invalid] { return mini_split(v, i); }),
              std::string("<div class=\"split split--mini\" aria-hidden=\"true\"><div class=\"split__valid\" "
                          "style=\"flex-basis: ") +
                  pct + "%;\"></div><div class=\"split__invalid\"></div></div>");
  }
}

// Runs the real pipeline: finished_files, then combine_batch_results, then file_rows on the same
// queue.
TEST(FileRows, CountsFollowTheFilesWithAnOutcomeInOrder) {
  const std::vector<QueuedFile> queue{queued("a.csv", FileStatus::Kind::Complete, generated(1234, 56)),
                                      queued("b.csv", FileStatus::skipped("no email column")),
                                      queued("c.csv", FileStatus::Kind::Complete, generated(7, 1))};
  const auto combined = combine_batch_results(finished_files(queue));
  const auto rows = file_rows(queue, combined.files);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].counts, std::make_pair(std::uint64_t{1234}, std::uint64_t{56}));
  EXPECT_EQ(rows[0].badge, std::nullopt);
  // The skipped entry consumes no summary, so c.csv still gets the second summary (7, 1).
  EXPECT_EQ(rows[1].counts, std::nullopt);
  EXPECT_EQ(rows[1].badge, std::make_pair(badge::BadgeKind::Neutral, std::string("Skipped: no email column")));
  EXPECT_EQ(rows[2].counts, std::make_pair(std::uint64_t{7}, std::uint64_t{1}));

  twk_ui::TestDom dom;
  // Renders the rows inside a list so the markup can be queried.
  dom.mount(twk_test::Make, twk_test::MakeProps{[&] { return twk_ui::h("ul").children(file_result_rows(rows)); }});
  const auto items = dom.by_class("group-list__row");
  ASSERT_EQ(items.size(), 3u);
  const auto* stat = dom.by_class("group-list__stat").front();
  // Counts are formatted with thousands separators: 1234 becomes "1,234".
  EXPECT_EQ(stat->html(),
            "<span class=\"group-list__stat\"><span class=\"is-valid\">1,234</span> valid, <span "
            "class=\"is-invalid\">56</span> invalid</span>");
  const auto* name = dom.by_class("group-list__name").front();
  EXPECT_EQ(name->attr("title"), "a.csv");
  EXPECT_EQ(name->text_content(), "a.csv");
  EXPECT_EQ(dom.by_tag("svg").front()->attr("class"), "group-list__glyph");
  // Only the two rows with counts get a mini bar; the badge row has none.
  EXPECT_EQ(dom.by_class("split--mini").size(), 2u);
}

// Both rows share a name, so only the index prefix keeps their keys apart.
TEST(FileRows, KeysStartWithThePositionSoSameNamesDiffer) {
  const std::vector<FileRow> rows{{std::nullopt, "same.csv", std::make_pair(badge::BadgeKind::Neutral, "Pending")},
                                  {std::nullopt, "same.csv", std::make_pair(badge::BadgeKind::Invalid, "Error")}};
  const auto nodes = file_result_rows(rows);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].key_value(), "0-same.csv");
  EXPECT_EQ(nodes[1].key_value(), "1-same.csv");
}

// Fills the queue, a non-zero active index, a result and the Results view. It then checks that the
// batch start over clears all of them.
TEST(StartOverBatch, EmptiesTheQueueThenStartsOver) {
  twk_test::ResultsHarness t;
  t.state().batch_queue.set({queued("a.csv", FileStatus::Kind::Complete, generated(1, 0))});
  t.state().batch_active_index.set(3);
  t.state().run_result.set(generated(1, 0));
  t.state().view.set(state::View::Results);
  t.dom.run_until_idle();
  start_over_batch(t.state());
  t.dom.run_until_idle();
  EXPECT_TRUE(t.state().batch_queue.peek().empty());
  EXPECT_EQ(t.state().batch_active_index.peek(), 0u);
  EXPECT_EQ(t.state().run_result.peek(), std::nullopt);
  EXPECT_EQ(t.state().view.peek(), state::View::Idle);
}

}  // namespace
}  // namespace twk_desktop::components::views::results
