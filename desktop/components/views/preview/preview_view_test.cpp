/*
 * Tests the preview view on real files, plus the column read on its own with a scripted job. The
 * fixture writes files into a temporary folder, analyses them as the app would and mounts the view
 * with shared state. WriteOrder records the order in which state signals are written. The second
 * part mounts a component with no output that only runs parse_selected_file, and drives it through
 * the coroutine handle.
 */
#include "desktop/components/views/preview/preview_view.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/fileparser/analysis.h"
#include "desktop/components/views/preview/column_read.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_fixture.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::views::preview {
namespace {

using twk_core::fileparser::ColumnCandidate;
using twk_core::fileparser::FileAnalysis;
using twk_core::fileparser::ParsedEmails;
using twk_core::fileparser::ParseOptions;

// Each test gets fresh app state, a fresh test DOM and its own temporary folder.
class PreviewViewTest : public ::testing::Test {
 protected:
  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
  twk_test::TempDir dir{"twk-preview"};

  const state::AppState& s() { return fx.state(); }

  std::filesystem::path write(const std::string& name, const std::string& content) {
    const auto path = dir / name;
    // The file is written in binary mode, so line endings are stored exactly as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Opens the file as the open-file task would, then shows the view.
  void open(const std::filesystem::path& path) {
    // The view is mounted before the state is filled, so the preset happens on a later render.
    dom.mount(twk_test::WithState, fx.props(PreviewView));
    s().file_path.set(path);
    s().analysis.set(twk_core::fileparser::analyze_file(path.string()));
    s().view.set(state::View::Preview);
    // Running until idle lets the one-time default and the redraw finish before the assertions.
    dom.run_until_idle();
  }

  std::string heading() { return dom.by_tag("h1").front()->text_content(); }
  // The Check button is the first element with the large-button class.
  const twk_ui::DomNode& check_button() { return *dom.by_class("btn--lg").front(); }
};

TEST_F(PreviewViewTest, WithoutAnAnalysisOnlyTheEmptyStateShows) {
  dom.mount(twk_test::WithState, fx.props(PreviewView));
  EXPECT_EQ(dom.html(),
            "<section class=\"view\"><div class=\"empty-state\" role=\"status\"><h2 class=\"empty-state__heading\">"
            "No file to preview</h2><p class=\"empty-state__body\">Choose a file first.</p></div></section>");
  // Without an analysis the view returns early, so nothing presets a choice.
  EXPECT_EQ(s().selected_column.peek(), std::nullopt);
}

TEST_F(PreviewViewTest, TheRecommendedColumnIsPreselectedOnceAndNeverOverridesTheUser) {
  // The header holds Name and Email separated by ';'. Email (column 1) is recommended and preset,
  // and the two data rows give "2 rows".
  open(write("list.csv", "Name;Email\nAnn;ann@example.com\nBob;bob@example.org\n"));
  EXPECT_EQ(s().selected_column.peek(), 1);
  EXPECT_EQ(heading(), "Found your email column");
  EXPECT_EQ(dom.by_class("type-caption").front()->text_content(), "2 rows \u00b7 CSV \u00b7 semicolon-separated");
  EXPECT_EQ(dom.by_class("type-caption").front()->attr("title"), "list.csv");
  EXPECT_EQ(check_button().text_content(), "Check 2 rows");
  EXPECT_EQ(dom.by_class("sr-only").back()->text_content(), "Column \"Email\" selected");

  // Clicking the Name header button replaces the preset choice.
  dom.click(*dom.by_role("columnheader").front()->elements().front());
  EXPECT_EQ(s().selected_column.peek(), 0);
  EXPECT_EQ(heading(), "Using column \"Name\"");
  // A new analysis while the view stays does not bring the preselection back.
  s().analysis.set(s().analysis.peek());
  dom.run_until_idle();
  EXPECT_EQ(s().selected_column.peek(), 0);
}

TEST_F(PreviewViewTest, AColumnChosenBeforeTheViewShowsStays) {
  dom.mount(twk_test::WithState, fx.props(PreviewView));
  // The choice is made before any analysis exists, and the later preset does not replace it.
  s().selected_column.set(0);
  s().file_path.set(write("list.csv", "Name,Email\nAnn,ann@example.com\n"));
  s().analysis.set(twk_core::fileparser::analyze_file((dir / "list.csv").string()));
  dom.run_until_idle();
  EXPECT_EQ(s().selected_column.peek(), 0);
}

TEST_F(PreviewViewTest, NoLikelyColumnLeavesNothingChosenAndTheButtonDisabled) {
  // No field looks like an address, so nothing is recommended, Check is disabled and no chips
  // show.
  open(write("plain.csv", "a,b\n1,2\n3,4\n"));
  EXPECT_EQ(s().selected_column.peek(), std::nullopt);
  EXPECT_EQ(heading(), "Which column has the email addresses?");
  EXPECT_TRUE(check_button().has_attr("disabled"));
  EXPECT_TRUE(dom.by_class("pick__alternatives").empty());
  // Clicking a body cell is enough to choose its column and enable Check.
  dom.click(*dom.by_class("preview-grid__row").front()->elements()[1]);
  EXPECT_FALSE(check_button().has_attr("disabled"));
  EXPECT_EQ(heading(), "Using column \"Column 2\"");  // no header found: the name the analysis gave
}

TEST_F(PreviewViewTest, TheHeaderSwitchRelabelsTheGridAndKeepsTheCount) {
  open(write("list.csv", "Email,Name\nann@example.com,Ann\nbob@example.org,Bob\n"));
  const auto* sw = dom.by_role("switch").front();
  EXPECT_EQ(sw->attr("aria-checked"), "true");
  // Turning the switch off stores false as the override. The chosen column 0 then shows as "✓ Col
  // 1".
  dom.click(*sw);
  EXPECT_EQ(s().header_override.peek(), false);
  EXPECT_EQ(dom.by_role("columnheader").front()->text_content(), "\u2713 Col 1");
  EXPECT_EQ(heading(), "Found your email column");  // the heading keeps the header text
  EXPECT_EQ(check_button().text_content(), "Check 2 rows");
  dom.click(*dom.by_role("switch").front());
  EXPECT_EQ(s().header_override.peek(), true);
}

TEST_F(PreviewViewTest, CheckReadsTheColumnThenStoresOptionsResultAndView) {
  // The fourth row repeats Ann's address in another case, and the stored result holds two
  // addresses.
  open(write("list.csv", "Name;Email\nAnn;ann@example.com\nBob;bob@example.org\nAnn;ANN@example.com\n"));
  twk_test::WriteOrder order;
  order.watch("parse_options", s().parse_options);
  order.watch("parse_result", s().parse_result);
  order.watch("view", s().view);
  order.watch("error", s().error);
  dom.click(check_button());
  // The read runs asynchronously, so the test waits until the view has moved to Processing.
  ASSERT_TRUE(dom.run_until([&] { return s().view.peek() == state::View::Processing; }));
  // The error signal is never written on success, and the others are written in this order.
  EXPECT_EQ(order.names(), (std::vector<std::string>{"parse_options", "parse_result", "view"}));
  ParseOptions want;
  want.email_column = 1;
  want.delimiter = ';';
  want.has_header = true;
  EXPECT_EQ(s().parse_options.peek(), want);
  EXPECT_EQ(s().parse_result.peek()->emails, (std::vector<std::string>{"ann@example.com", "bob@example.org"}));
}

TEST_F(PreviewViewTest, ReadFailuresStayOnThePreviewWithTheirMessage) {
  open(write("list.csv", "Email,Other\nann@example.com,\nbob@example.org,\n"));
  // A column without any address: the reader's own error.
  dom.click(*dom.by_role("columnheader").at(1)->elements().front());
  dom.click(check_button());
  ASSERT_TRUE(dom.run_until([&] { return s().error.peek().has_value(); }));
  EXPECT_EQ(s().error.peek()->message, "No emails found in the file");
  // On an error nothing is stored and the view stays on the preview.
  EXPECT_EQ(s().parse_result.peek(), std::nullopt);
  EXPECT_EQ(s().view.peek(), state::View::Preview);

  // No file selected any more.
  s().file_path.set(std::nullopt);
  dom.click(check_button());
  ASSERT_TRUE(dom.run_until([&] { return s().error.peek()->message == "no file is selected to parse"; }));
  EXPECT_EQ(s().error.peek()->kind, twk_core::error::ErrorKind::BadInput);
  EXPECT_EQ(s().selected_column.peek(), 1);
}

TEST_F(PreviewViewTest, ChooseAnotherFileClearsTheChoiceInOrder) {
  open(write("list.csv", "Email\nann@example.com\n"));
  // The override is given a value first, so the reset has something to clear.
  s().header_override.set(false);
  dom.run_until_idle();
  twk_test::WriteOrder order;
  order.watch("analysis", s().analysis);
  order.watch("file_path", s().file_path);
  order.watch("selected_column", s().selected_column);
  order.watch("header_override", s().header_override);
  order.watch("view", s().view);
  dom.click(*dom.by_text("Choose a different file").front());
  // Choosing another file writes the signals in this order, with the view last.
  EXPECT_EQ(order.names(),
            (std::vector<std::string>{"analysis", "file_path", "selected_column", "header_override", "view"}));
  EXPECT_EQ(s().view.peek(), state::View::Idle);
  EXPECT_EQ(s().header_override.peek(), std::nullopt);
}

// The column read on its own, with a scripted job: the test hands the
// coroutine's handle and notice signal out through this record.
struct ReadHarness {
  // The scripted job returns nullopt to stand for an abnormal end.
  std::function<std::optional<ParsedEmails>(std::string, ParseOptions)> job;
  twk_ui::Signal<bool> notice;
  twk_ui::Coroutine<std::int32_t> send;
};
// ReadRoot takes no props, so the test gives it its harness through this pointer before mounting.
ReadHarness* g_read = nullptr;

// Draws nothing. It only creates the notice signal and starts the coroutine with a minimal
// analysis and the scripted job.
twk_ui::Node ReadRoot() {
  ReadHarness& h = *g_read;
  h.notice = twk_ui::use_signal([] { return false; });
  const auto state = twk_ui::use_context<state::AppState>();
  FileAnalysis a;
  a.delimiter = "\xc2\xa7";  // more than one byte: no delimiter
  a.has_header = true;
  h.send = twk_ui::use_coroutine<std::int32_t>([&](twk_core::runtime::UnboundedReceiver<std::int32_t> rx) {
    return parse_selected_file(std::move(rx), a, state, h.notice,
                               [job = h.job](std::string path, ParseOptions o)
                                   -> twk_core::runtime::Task<twk_core::runtime::JobResult<ParsedEmails>> {
                                 // The job's answer is passed on unchanged, so nullopt reaches the
                                 // coroutine as an abnormal end.
                                 co_return job(std::move(path), o);
                               });
  });
  return twk_ui::empty();
}

TEST(ColumnRead, OptionsNoticeAndAnAbnormalEnd) {
  twk_test::UiFixture fx;
  std::vector<ParseOptions> seen;
  std::optional<ParsedEmails> answer;
  ReadHarness harness;
  harness.job = [&](std::string, ParseOptions o) {
    seen.push_back(o);
    return answer;
  };
  // The harness must be set before mount, because ReadRoot reads it during its first render.
  g_read = &harness;
  twk_ui::TestDom dom;
  dom.mount(twk_test::WithState, fx.props(ReadRoot));
  auto& notice = harness.notice;
  auto& send = harness.send;
  // The scripted job never opens this path, so it does not have to exist.
  fx.state().file_path.set(std::filesystem::path("/no/such.xlsx"));

  // Nothing and no error: the notice, nothing else.
  answer = ParsedEmails{};
  send.send(3);
  dom.run_until_idle();
  EXPECT_TRUE(notice.peek());
  EXPECT_EQ(fx.state().error.peek(), std::nullopt);
  ASSERT_EQ(seen.size(), 1u);
  // The options carry the sent column, no delimiter (the analysis's delimiter is more than one
  // byte) and the analysis's header flag.
  EXPECT_EQ(seen[0].email_column, 3);
  EXPECT_EQ(seen[0].delimiter, std::nullopt);
  EXPECT_TRUE(seen[0].has_header);

  // The override wins; the job ends abnormally.
  fx.state().header_override.set(false);
  answer = std::nullopt;
  send.send(0);
  dom.run_until_idle();
  EXPECT_FALSE(seen[1].has_header);
  EXPECT_EQ(fx.state().error.peek()->message, "parse task failed");
  // The view is left where the fixture put it, which is Idle here.
  EXPECT_EQ(fx.state().view.peek(), state::View::Idle);

  // An error with addresses still goes back to the preview with it.
  ParsedEmails both;
  both.emails = {"a@b.c"};
  both.error = twk_core::error::AppError("boom", twk_core::error::ErrorKind::FileAccess);
  answer = both;
  send.send(0);
  dom.run_until_idle();
  EXPECT_EQ(fx.state().error.peek()->message, "boom");
  EXPECT_EQ(fx.state().parse_result.peek(), std::nullopt);
}

}  // namespace
}  // namespace twk_desktop::components::views::preview
