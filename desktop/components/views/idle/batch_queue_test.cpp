// The multi-file queue: entries from paths, duplicates, the rows and their
// statuses, removal while idle only, and the start.
#include "desktop/components/views/idle/batch_queue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/components/app.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/ui_fixture.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::views::idle {
namespace {

namespace fs = std::filesystem;
using state::AppState;
using Stage = FileStatus::Kind;

// Each case pairs two paths with the expected verdict. Repeated separators, "." steps and a
// trailing separator are ignored, while case, ".." and relative versus absolute paths are not.
TEST(SameFilePath, ComponentByComponentWithExactNames) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/d/list.csv", "/d/list.csv", true},   {"/d//list.csv", "/d/list.csv", true},
      {"/d/./list.csv", "/d/list.csv", true}, {"/d/list.csv/", "/d/list.csv", true},
      {"/d/List.csv", "/d/list.csv", false},  {"/d/../d/list.csv", "/d/list.csv", false},  // no resolving of ".."
      {"/e/list.csv", "/d/list.csv", false},  {"d/list.csv", "/d/list.csv", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_file_path(c.a, c.b), c.same) << c.a << " ~ " << c.b;
}

// Of the four paths, notes.txt and x.csv.bak are dropped and uppercase A.CSV is kept. The
// survivors keep their input order as Pending entries with no outcome.
TEST(QueueItemsFromPaths, KeepsSupportedPathsInOrderAsPendingEntries) {
  const auto items = queue_items_from_paths({"/d/b.xls", "/d/notes.txt", "/e/A.CSV", "/d/x.csv.bak"});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], QueuedFile::make("/d/b.xls"));
  EXPECT_EQ(items[1].path, fs::path("/e/A.CSV"));
  EXPECT_EQ(items[1].name, "A.CSV");
  EXPECT_EQ(items[1].status, FileStatus(Stage::Pending));
  EXPECT_EQ(items[1].outcome, nullptr);
}

// Mounts the whole App with its deps, so the queue is seen through the idle view's real rendering.
// set_queue writes the signal and runs until idle before any DOM check.
struct QueueOnApp : ::testing::Test {
  void SetUp() override { dom.mount(twk_test::WithDeps, fx.props(app::App)); }
  const AppState& s() const { return fx.state(); }
  void set_queue(std::vector<QueuedFile> q) {
    s().batch_queue.set(std::move(q));
    dom.run_until_idle();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto* n : dom.by_class("group-list__name")) out.push_back(n->text_content());
    return out;
  }
  // The Remove buttons, one per row while they are shown.
  std::vector<const twk_ui::DomNode*> remove_buttons() const {
    std::vector<const twk_ui::DomNode*> out;
    // Only buttons that are direct child elements of an li count, which are the per-row Remove
    // buttons.
    for (const auto* li : dom.by_tag("li")) {
      for (const auto* child : li->elements()) {
        if (child->tag == "button") out.push_back(child);
      }
    }
    return out;
  }

  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
};

TEST_F(QueueOnApp, EnqueueWritesOnlyWhenGivenEntriesAndSkipsQueuedPaths) {
  // The recorder captures each write to batch_queue, so a skipped write can be told apart from a
  // write that changes nothing.
  twk_test::SignalRecorder recorder(s().batch_queue);
  enqueue_files(s(), {});
  EXPECT_TRUE(recorder.writes().empty());

  // The third path repeats the first with a doubled separator, leaving two entries.
  enqueue_files(s(), queue_items_from_paths({"/a/list.csv", "/b/list.csv", "/a//list.csv"}));
  enqueue_files(s(), queue_items_from_paths({"/a/./list.csv"}));  // every entry a duplicate: written all the same
  // There are two writes, not three: the empty call wrote nothing, and the all-duplicate call
  // wrote the same two entries again.
  ASSERT_EQ(recorder.writes().size(), 2u);
  EXPECT_EQ(recorder.writes()[1], recorder.writes()[0]);
  dom.run_until_idle();
  // Two files of the same name from different folders: both listed, keys stay unique.
  EXPECT_EQ(names(), (std::vector<std::string>{"list.csv", "list.csv"}));
  // The rows are built directly so their keys can be read.
  const auto rows = queue_rows(s().batch_queue.peek(), false, s());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].key_value(), "0-list.csv");
  EXPECT_EQ(rows[1].key_value(), "1-list.csv");
}

// One row per status, checked for the badge label, the badge tone class and the row class. Only
// Skipped mutes its row and appends its reason to the label.
TEST_F(QueueOnApp, EachStatusHasItsLabelToneAndRowClass) {
  const struct {
    FileStatus status;
    const char* label;
    const char* badge;
    const char* row;
  } cases[] = {
      {Stage::Pending, "Pending", "badge badge--neutral", "group-list__row"},
      {Stage::Analyzing, "Analyzing", "badge badge--neutral", "group-list__row"},
      {Stage::Parsing, "Parsing", "badge badge--neutral", "group-list__row"},
      {Stage::Validating, "Validating", "badge badge--accent", "group-list__row"},
      {Stage::Complete, "Complete", "badge badge--valid", "group-list__row"},
      {FileStatus::skipped("no email column"), "Skipped: no email column", "badge badge--neutral",
       "group-list__row is-muted"},
      {Stage::Error, "Error", "badge badge--invalid", "group-list__row"},
  };
  std::vector<QueuedFile> q;
  for (const auto& c : cases) {
    // Names f0.csv, f1.csv and so on follow the case index, which the title and aria-label checks
    // below rely on.
    q.push_back(QueuedFile::make("/d/f" + std::to_string(q.size()) + ".csv"));
    q.back().status = c.status;
  }
  set_queue(q);
  const auto rows = dom.by_tag("li");
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto parts = rows[i]->elements();
    // There are four parts because no run is under way here, so every row carries its Remove
    // button.
    ASSERT_EQ(parts.size(), 4u) << i;  // glyph, name, badge, remove
    EXPECT_EQ(rows[i]->attr("class"), cases[i].row) << i;
    EXPECT_EQ(parts[0]->attr("class"), "group-list__glyph") << i;
    // The row glyph is given no size and renders 16 wide.
    EXPECT_EQ(parts[0]->attr("width"), "16") << i;
    EXPECT_EQ(parts[1]->attr("class"), "group-list__name") << i;
    EXPECT_EQ(parts[1]->attr("title"), "f" + std::to_string(i) + ".csv") << i;
    EXPECT_EQ(parts[2]->attr("class"), cases[i].badge) << i;
    EXPECT_EQ(parts[2]->text_content(), cases[i].label) << i;
    EXPECT_EQ(parts[3]->attr("aria-label"), "Remove f" + std::to_string(i) + ".csv") << i;
    EXPECT_EQ(parts[3]->attr("title"), "Remove") << i;
    EXPECT_EQ(parts[3]->attr("class"), "icon-btn") << i;
  }
}

TEST_F(QueueOnApp, RemovingTakesTheClickedEntryAndTheLastOneBringsBackTheDropWell) {
  set_queue(queue_items_from_paths({"/d/a.csv", "/d/b.csv", "/d/c.csv"}));
  // Clicking the second row's Remove leaves the first and the third.
  dom.click(*remove_buttons()[1]);
  EXPECT_EQ(names(), (std::vector<std::string>{"a.csv", "c.csv"}));

  twk_test::SignalRecorder recorder(s().batch_queue);
  // Index 5 is past the two remaining entries, yet the queue is still written once, with both
  // entries.
  remove_queue_item(s(), 5);  // gone already: nothing removed, written back
  ASSERT_EQ(recorder.writes().size(), 1u);
  EXPECT_EQ(recorder.writes()[0].size(), 2u);

  // Removing the last two in turn empties the queue, and the idle view swaps back to the drop
  // well.
  dom.click(*remove_buttons()[1]);
  dom.click(*remove_buttons()[0]);
  EXPECT_TRUE(s().batch_queue.peek().empty());
  EXPECT_EQ(dom.by_class("dropwell").size(), 1u);
}

// While batch_running is true, the rows lose their Remove buttons and the start trigger is
// disabled, though its label still counts the two Pending entries.
TEST_F(QueueOnApp, WhileARunIsUnderWayNothingCanBeRemovedOrStarted) {
  set_queue(queue_items_from_paths({"/d/a.csv", "/d/b.csv"}));
  s().batch_running.set(true);
  dom.run_until_idle();
  EXPECT_TRUE(remove_buttons().empty());
  EXPECT_TRUE(dom.by_id("start-batch-trigger")->has_attr("disabled"));
  EXPECT_EQ(dom.by_id("start-batch-trigger")->text_content(), "Check 2 files");

  // The handle wraps the sending end of a fresh channel, so any message start_batch sends can be
  // read back from rx.
  auto [tx, rx] = twk_core::runtime::unbounded_channel<batch_driver::BatchMsg>();
  const twk_ui::Coroutine<batch_driver::BatchMsg> handle(std::move(tx));
  start_batch(s(), handle);
  // Nothing is sent while a run is under way.
  EXPECT_FALSE(rx.try_recv());
  s().batch_running.set(false);
  start_batch(s(), handle);
  start_batch(s(), handle);  // a second quick click
  // The first call set the flag, so the second returned early, and exactly one message arrives.
  EXPECT_TRUE(s().batch_running.peek());
  EXPECT_TRUE(rx.try_recv());
  EXPECT_FALSE(rx.try_recv());
}

}  // namespace
}  // namespace twk_desktop::components::views::idle
