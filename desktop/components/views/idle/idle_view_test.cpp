// The idle view inside the real application root: the drop well's states,
// where drops go, the two open dialogs, and the queue layout.
#include "desktop/components/views/idle/idle_view.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/components/app.h"
#include "desktop/components/views/idle/batch_queue.h"
#include "tests/support/ui_fixture.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::views::idle {
namespace {

namespace fs = std::filesystem;
using state::AppState;
using state::View;
using twk_core::error::AppError;
using twk_core::error::ErrorKind;
using twk_ui::EventKind;

// Joins the name onto TWK_FIXTURES_DIR with a slash, so fixture("csv/contacts.csv") gives
// TWK_FIXTURES_DIR + "/csv/contacts.csv".
std::string fixture(const char* name) { return std::string(TWK_FIXTURES_DIR) + "/" + name; }

// The tests compare state.error with these two messages. kNoneSupported is used when a drop or a
// queue addition leaves no supported file. kWrongType comes from the open-file task when it
// rejects one path by its type.
const AppError kNoneSupported("None of those files are supported. Use CSV, XLSX or XLS files.", ErrorKind::BadInput);
const AppError kWrongType("That file type isn't supported. Use a CSV, XLSX or XLS file.", ErrorKind::BadInput);

// Mounts the real App root with the test dependencies, so routing, state and the open-file task
// all run for real. fx supplies the app's props and exposes its state and the scripted file
// dialogs.
struct IdleOnApp : ::testing::Test {
  void SetUp() override { dom.mount(twk_test::WithDeps, fx.props(app::App)); }
  const AppState& s() const { return fx.state(); }
  // Every drag and drop below is dispatched on the view's root element, which is how a drop
  // anywhere in the window is modelled.
  const twk_ui::DomNode& view() const { return *dom.by_class("idle-view").front(); }
  std::string text_of(const char* cls) const { return dom.by_class(cls).front()->text_content(); }
  // Reads the queue with peek and keeps only the paths, so the comparisons ignore each entry's
  // status.
  std::vector<fs::path> queued_paths() const {
    std::vector<fs::path> out;
    for (const auto& e : s().batch_queue.peek()) out.push_back(e.path);
    return out;
  }
  void drop(std::vector<fs::path> paths) { dom.drag(EventKind::Drop, view(), std::move(paths)); }
  // Replaces the queue directly, without going through drop routing. It then runs until idle so
  // the view has re-rendered in the queue layout before anything is inspected.
  void queue(std::vector<fs::path> paths) {
    s().batch_queue.set(queue_items_from_paths(paths));
    dom.run_until_idle();
  }

  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
};

// Walks one drag through enter, over and leave, checking the well's class, heading, lead text and
// data-dragging after each step. Only the first listed file decides between the active look and
// the invalid one.
TEST_F(IdleOnApp, TheDropWellFollowsTheFirstDraggedFile) {
  // The expected appearance of one state: the well's class, heading, lead sentence and the view's
  // data-dragging value.
  struct Look {
    const char* well;
    const char* heading;
    const char* lead;
    const char* dragging;
  };
  const Look idle{"dropwell", "Check your list before you hit send.",
                  "Drop a spreadsheet anywhere in this window. Finds typos, dead domains and mailboxes that don't "
                  "exist.",
                  "false"};
  const Look active{"dropwell is-active", "Drop it to start", idle.lead, "true"};
  const Look invalid{"dropwell is-invalid", "That file type isn't supported", "Use a CSV, XLSX or XLS file.", "true"};
  // An ASSERT inside the lambda returns only from the lambda. A missing well therefore skips the
  // rest of that step's checks, but the test goes on.
  auto expect = [&](const Look& look, const char* when) {
    EXPECT_EQ(view().attr("data-dragging"), look.dragging) << when;
    ASSERT_EQ(dom.by_class("dropwell").size(), 1u) << when;
    EXPECT_EQ(dom.by_class("dropwell").front()->attr("class"), look.well) << when;
    EXPECT_EQ(text_of("dropwell__heading"), look.heading) << when;
    EXPECT_EQ(text_of("type-lead"), look.lead) << when;
  };
  expect(idle, "at rest");
  dom.drag(EventKind::DragEnter, view(), {"/d/list.CSV"});
  expect(active, "a csv enters");
  dom.drag(EventKind::DragOver, view(), {"/d/report.pdf"});
  expect(invalid, "over with a pdf");
  dom.drag(EventKind::DragLeave, view(), {});
  expect(idle, "left");
  // A drag that lists no files makes drag_state return nullopt, and the well shows the active
  // look, not the invalid one.
  dom.drag(EventKind::DragEnter, view(), {});
  expect(active, "a drag that lists no files");
  dom.drag(EventKind::DragOver, view(), {"/d/report.pdf", "/d/list.csv"});
  expect(invalid, "a pdf first");
  // Only DragOver has its default prevented; DragEnter is left alone even for a supported file.
  EXPECT_TRUE(dom.drag(EventKind::DragOver, view(), {"/d/a.csv"}).default_prevented);
  EXPECT_FALSE(dom.drag(EventKind::DragEnter, view(), {"/d/a.csv"}).default_prevented);

  // A drop ends the drag state too; the pdf is dropped, the csv queued.
  dom.drag(EventKind::DragOver, view(), {"/d/report.pdf", "/d/list.csv"});
  // Two files take the several-files path, where the unsupported pdf is skipped silently even
  // though it is listed first, and no error is set.
  drop({"/d/report.pdf", "/d/list.csv"});
  EXPECT_EQ(view().attr("data-dragging"), "false");
  EXPECT_EQ(queued_paths(), (std::vector<fs::path>{"/d/list.csv"}));
  EXPECT_EQ(s().error.peek(), std::nullopt);
}

// Checks the static markup: the column classes, the three-row glyph with its middle row struck and
// the check icon ending the last row, the button classes and the fixed captions.
TEST_F(IdleOnApp, TheDropWellsMarkup) {
  ASSERT_EQ(dom.by_class("idle-col").size(), 1u);
  EXPECT_EQ(dom.by_class("idle-col").front()->attr("class"), "view__col idle-col");
  const auto* glyph = dom.by_class("list-glyph").front();
  EXPECT_EQ(glyph->attr("aria-hidden"), "true");
  const auto rows = glyph->elements();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->attr("class"), "list-glyph__row");
  EXPECT_EQ(rows[1]->attr("class"), "list-glyph__row is-struck");
  EXPECT_EQ(rows[2]->attr("class"), "list-glyph__row");
  EXPECT_EQ(rows[2]->elements().size(), 3u);  // bar, strike, the check
  EXPECT_EQ(rows[2]->elements()[2]->attr("class"), "list-glyph__check");

  const auto* choose = dom.by_text("Choose file…").front();
  EXPECT_EQ(choose->attr("class"), "btn btn--primary btn--lg");
  // The single-file button has no id; only the batch picker is looked up by id.
  EXPECT_FALSE(choose->has_attr("id"));
  EXPECT_EQ(text_of("dropwell__caption"), "CSV, XLSX or XLS. Check several files at once");
  EXPECT_EQ(dom.by_id("batch-pick-trigger")->attr("class"), "link");
  EXPECT_EQ(text_of("privacy-note"), "Your list never leaves this computer.");
}

// One supported file on an empty queue goes to the open-file task, which reads the real fixture
// and moves the view to Preview while the queue stays empty.
TEST_F(IdleOnApp, OneSupportedFileOnAnEmptyQueueOpensIt) {
  const fs::path csv = fixture("csv/contacts.csv");
  drop({csv});
  EXPECT_EQ(s().view.peek(), View::Preview);
  EXPECT_EQ(s().file_path.peek(), csv);
  ASSERT_TRUE(s().analysis.peek());
  EXPECT_EQ(s().analysis.peek()->file_name, "contacts.csv");
  EXPECT_TRUE(s().batch_queue.peek().empty());
  // The title bar's step text confirms that the app root re-rendered for the preview.
  EXPECT_EQ(dom.by_class("titlebar__step").front()->text_content(), "Pick the email column");
}

// Each case starts from a given queue with the error cleared, then drops the paths and checks the
// queue and the error. No case opens a file, so view and file_path stay unchanged. Paths are
// compared after normalising, so dropping /d/./a.csv onto a queue holding /d/a.csv keeps one
// entry. /d/A.csv is still a second entry. A single unsupported file gives kWrongType on an empty
// queue but kNoneSupported when a queue exists.
TEST_F(IdleOnApp, DropRouting) {
  const struct {
    const char* name;
    std::vector<fs::path> queued_before;
    std::vector<fs::path> dropped;
    std::vector<fs::path> queued_after;
    std::optional<AppError> error;
  } cases[] = {
      {"one unsupported file goes to the open-file task", {}, {"/d/report.pdf"}, {}, kWrongType},
      {"two unsupported files", {}, {"/d/a.pdf", "/d/b.docx"}, {}, kNoneSupported},
      {"a drop that lists no files", {}, {}, {}, kNoneSupported},
      {"several files build a queue", {}, {"/d/a.csv", "/d/b.txt", "/d/c.XLSX"}, {"/d/a.csv", "/d/c.XLSX"}, {}},
      {"the same file twice is queued once", {}, {"/d/a.csv", "/d//./a.csv"}, {"/d/a.csv"}, {}},
      {"one supported file with a queue joins it", {"/d/a.csv"}, {"/d/b.xls"}, {"/d/a.csv", "/d/b.xls"}, {}},
      {"a queued file is not added again", {"/d/a.csv"}, {"/d/./a.csv"}, {"/d/a.csv"}, {}},
      {"names compare exactly", {"/d/a.csv"}, {"/d/A.csv"}, {"/d/a.csv", "/d/A.csv"}, {}},
      {"one unsupported file with a queue", {"/d/a.csv"}, {"/d/a.pdf"}, {"/d/a.csv"}, kNoneSupported},
  };
  for (const auto& c : cases) {
    // The extra run after clearing the error lets that cleared state render before the drop.
    queue(c.queued_before);
    s().error.set(std::nullopt);
    dom.run_until_idle();
    drop(c.dropped);
    EXPECT_EQ(queued_paths(), c.queued_after) << c.name;
    EXPECT_EQ(s().error.peek(), c.error) << c.name;
    EXPECT_EQ(s().view.peek(), View::Idle) << c.name;
    EXPECT_EQ(s().file_path.peek(), std::nullopt) << c.name;
  }
}

TEST_F(IdleOnApp, ChooseFileOpensTheSingleFileDialogAndOpensTheChoice) {
  dom.click(*dom.by_text("Choose file…").front());  // dismissed: nothing
  // Exactly one dialog opened: single selection, filtered to the three spreadsheet extensions.
  ASSERT_EQ(fx.dialogs->opens.size(), 1u);
  EXPECT_FALSE(fx.dialogs->opens[0].multiple);
  EXPECT_EQ(fx.dialogs->opens[0].filter, (platform::FileTypeFilter{"Spreadsheets", {"csv", "xlsx", "xls"}}));
  EXPECT_EQ(s().file_path.peek(), std::nullopt);
  EXPECT_EQ(s().error.peek(), std::nullopt);

  fx.dialogs->open_answers.push_back({"/d/notes.txt"});  // checked by the open-file task
  dom.click(*dom.by_text("Choose file…").front());
  // The txt path reaches the open-file task, which rejects it by its type.
  EXPECT_EQ(s().error.peek(), kWrongType);

  const fs::path xlsx = fixture("workbook/handmade.xlsx");
  fx.dialogs->open_answers.push_back({xlsx});
  dom.click(*dom.by_text("Choose file…").front());
  // The xlsx fixture is read for real and the view moves to Preview.
  EXPECT_EQ(s().view.peek(), View::Preview);
  EXPECT_EQ(s().file_path.peek(), xlsx);
  EXPECT_EQ(s().error.peek(), kWrongType);  // an earlier message stays
}

// The batch picker opens a multi-select dialog and queues the supported picks without opening any
// of them, skipping the txt with no error. In the queue layout, "Add files…" appends in the same
// way.
TEST_F(IdleOnApp, PickingSeveralFilesQueuesTheSupportedOnesSilently) {
  fx.dialogs->open_answers.push_back({"/d/a.csv", "/d/notes.txt", "/d/b.xls"});
  dom.click(*dom.by_id("batch-pick-trigger"));
  ASSERT_EQ(fx.dialogs->opens.size(), 1u);
  EXPECT_TRUE(fx.dialogs->opens[0].multiple);
  EXPECT_EQ(fx.dialogs->opens[0].filter, (platform::FileTypeFilter{"Spreadsheets", {"csv", "xlsx", "xls"}}));
  EXPECT_EQ(queued_paths(), (std::vector<fs::path>{"/d/a.csv", "/d/b.xls"}));

  // "Add files…" in the queue layout: only unsupported, then a dismissal, then one file.
  fx.dialogs->open_answers.push_back({"/d/x.pdf"});
  fx.dialogs->open_answers.push_back({});
  fx.dialogs->open_answers.push_back({"/d/c.csv"});
  // Each click uses up the next scripted answer in order: the pdf, the empty answer, then c.csv.
  // The first two leave the queue and the error as they were.
  for (int i = 0; i < 3; ++i) dom.click(*dom.by_text("Add files…").front());
  // Four dialogs in all: the batch pick plus the three "Add files…" clicks.
  EXPECT_EQ(fx.dialogs->opens.size(), 4u);
  EXPECT_EQ(queued_paths(), (std::vector<fs::path>{"/d/a.csv", "/d/b.xls", "/d/c.csv"}));
  EXPECT_EQ(s().error.peek(), std::nullopt);
  EXPECT_EQ(s().view.peek(), View::Idle);
}

// Unlike a single dropped file, a single file from the batch picker is queued even on an empty
// queue. The view stays Idle and file_path stays unset.
TEST_F(IdleOnApp, ASingleChosenFileOnAnEmptyQueueIsQueuedNotOpened) {
  fx.dialogs->open_answers.push_back({fixture("csv/contacts.csv")});
  dom.click(*dom.by_id("batch-pick-trigger"));
  EXPECT_EQ(queued_paths().size(), 1u);
  EXPECT_EQ(s().view.peek(), View::Idle);
  EXPECT_EQ(s().file_path.peek(), std::nullopt);
}

// In the queue layout the well is gone. The caption counts every entry with thousands separators,
// while the start button counts only pending entries, without separators. For example, 1200
// entries read "1,200 files" in the caption and "Check 1200 files" on the button.
TEST_F(IdleOnApp, TheQueueLayoutCountsEntriesAndPendingOnes) {
  queue({"/d/a.csv"});
  EXPECT_TRUE(dom.by_class("dropwell").empty());
  EXPECT_EQ(text_of("type-title"), "Files to check");
  EXPECT_EQ(text_of("type-caption"), "1 files. Drop more here or add them below.");
  EXPECT_EQ(dom.by_tag("ul").front()->attr("aria-label"), "Files to check");
  const auto* start = dom.by_id("start-batch-trigger");
  EXPECT_EQ(start->text_content(), "Check 1 file");
  EXPECT_EQ(start->attr("class"), "btn btn--primary btn--lg");
  EXPECT_FALSE(start->has_attr("disabled"));
  EXPECT_EQ(dom.by_text("Add files…").front()->attr("class"), "btn btn--ghost btn--md");

  std::vector<fs::path> many;
  for (int i = 0; i < 1200; ++i) many.push_back("/d/f" + std::to_string(i) + ".csv");
  queue(many);
  EXPECT_EQ(text_of("type-caption"), "1,200 files. Drop more here or add them below.");
  EXPECT_EQ(dom.by_id("start-batch-trigger")->text_content(), "Check 1200 files");

  // Nothing pending: "Check 0 files", disabled.
  auto done = queue_items_from_paths({"/d/a.csv", "/d/b.csv"});
  // With one entry Complete and the other skipped, nothing is pending, so the button shows zero
  // and is disabled while the caption still counts both.
  done[0].status = FileStatus(FileStatus::Kind::Complete);
  done[1].status = FileStatus::skipped("no email column");
  s().batch_queue.set(done);
  dom.run_until_idle();
  EXPECT_EQ(dom.by_id("start-batch-trigger")->text_content(), "Check 0 files");
  EXPECT_TRUE(dom.by_id("start-batch-trigger")->has_attr("disabled"));
  EXPECT_EQ(text_of("type-caption"), "2 files. Drop more here or add them below.");
}

// While a drag is over the queue layout a drop hint appears, using the same first-file rule as the
// well, and it is removed on leave.
TEST_F(IdleOnApp, TheQueueShowsTheDropHintWhileDragging) {
  queue({"/d/a.csv"});
  EXPECT_TRUE(dom.by_class("drop-hint").empty());
  dom.drag(EventKind::DragEnter, view(), {"/d/b.xlsx"});
  EXPECT_EQ(dom.by_class("drop-hint").front()->attr("class"), "drop-hint");
  EXPECT_EQ(text_of("drop-hint"), "Release to add to the list");
  dom.drag(EventKind::DragOver, view(), {"/d/b.pdf"});
  EXPECT_EQ(dom.by_class("drop-hint").front()->attr("class"), "drop-hint is-invalid");
  EXPECT_EQ(text_of("drop-hint"), "That file type isn't supported");
  dom.drag(EventKind::DragLeave, view(), {});
  EXPECT_TRUE(dom.by_class("drop-hint").empty());
}

}  // namespace
}  // namespace twk_desktop::components::views::idle
