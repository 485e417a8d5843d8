/*
 * Drives the export handlers through a test DOM with a scripted file dialog that records each save
 * request and answers from a queue. The list exports run from a probe that mounts only the choice
 * rows, while the cleaned copy runs through the full results view. The tests cover the written
 * bytes, the status line and error banner, the focus scripts, the busy flag that allows one export
 * at a time, cancellation by starting over, and the text helpers for the saved file's name. Each
 * export is awaited by running the DOM until export_in_flight clears.
 */
#include "desktop/components/views/results/exports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/export/builders.h"
#include "core/export/results_csv.h"
#include "desktop/components/focus.h"
#include "tests/support/results_view.h"
#include "desktop/platform/platform.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace twk_desktop::components::views::results {
namespace {

using state::View;
using twk_test::generated;
using twk_test::outcome_of;
using twk_test::ResultsHarness;
using twk_core::engine::RunOutcome;
using twk_core::error::ErrorKind;
using twk_core::export_::ExportKind;
using twk_core::fileparser::FileAnalysis;
using twk_core::fileparser::ParseOptions;

// Writes in binary mode so the source file holds exactly the given bytes, with no newline
// translation.
void write(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Builds an analysis with the email in column 0. The delimiter and header flag are set per test.
FileAnalysis csv_analysis(std::string delimiter = ",", bool has_header = true) {
  FileAnalysis a;
  a.delimiter = std::move(delimiter);
  a.has_header = has_header;
  a.email_column = 0;
  return a;
}

// The choice rows alone, with a status line of their own, so the list exports
// can be driven without the dialog around them.
twk_ui::Node ChoicesProbe() {
  // Reads the shared state and platform from context, so the probe uses the harness's fake dialogs
  // and blocking pool.
  const auto state = twk_ui::use_context<state::AppState>();
  const auto platform = twk_ui::use_context<platform::Platform>();
  auto status = twk_ui::use_signal(std::optional<std::string>());
  const ExportContext ctx{state, status, platform.dialogs, twk_ui::blocking_executor()};
  return twk_ui::h("div")
      .child(twk_ui::h("p").id("status").text(status.get().value_or("<none>")))
      .child(twk_ui::h("div").cls("choice-list").children(export_choices(ctx, state.export_in_flight.get())));
}

struct ChoicesHarness {
  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
  ChoicesHarness() { dom.mount(twk_test::WithState, fx.props(ChoicesProbe)); }
  const state::AppState& state() const { return fx.state(); }
  std::string status() const { return dom.by_id("status")->text_content(); }
  // Clicks the row-th choice button, in the order of export_choice_list.
  void choose(std::size_t row) { dom.click(*dom.by_class("choice-list__item")[row]); }
};

TEST(ExportChoices, ThreeRowsDisabledWhileBusy) {
  // Runs once idle and once busy; the rows and their texts must be the same, with only `disabled`
  // differing.
  for (bool busy : {false, true}) {
    ChoicesHarness t;
    t.state().export_in_flight.set(busy);
    t.dom.run_until_idle();
    const auto rows = t.dom.by_class("choice-list__item");
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::string> texts;
    for (const auto* r : rows) {
      EXPECT_EQ(r->tag, "button");
      // The buttons carry no type attribute.
      EXPECT_FALSE(r->has_attr("type"));
      EXPECT_EQ(r->has_attr("disabled"), busy);
      texts.push_back(r->elements()[0]->text_content() + "|" + r->elements()[1]->text_content());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Valid addresses|One column: email",
                                               "Invalid addresses|Columns: email, reason",
                                               "Everything|Columns: email, status, reason"}));
  }
}

TEST(ListExports, EachKindWritesItsBytesUnderTheChosenName) {
  const RunOutcome outcome = outcome_of({"a@x.org", "b@x.org"}, {{"=bad", "Hard bounce - Invalid format"}});
  struct Case {
    std::size_t row;
    ExportKind kind;
    const char* proposed;
    const char* chosen;
    const char* status;
  };
  // The Invalid case saves under "mine.csv", so the status must name the chosen file, not the
  // proposed one.
  const Case cases[] = {
      {0, ExportKind::Valid, "valid-emails.csv", "valid-emails.csv", "Saved 2 addresses to valid-emails.csv."},
      {1, ExportKind::Invalid, "invalid-emails.csv", "mine.csv", "Saved 1 address to mine.csv."},
      {2, ExportKind::All, "all-emails.csv", "all-emails.csv", "Saved 3 addresses to all-emails.csv."},
  };
  for (const auto& c : cases) {
    ChoicesHarness t;
    twk_test::TempDir dir;
    t.state().run_result.set(outcome);
    t.state().export_modal_open.set(true);
    // The answer is queued before the click, and the dialog consumes it when the export asks where
    // to save.
    t.fx.dialogs->save_answers.push_back(dir / c.chosen);
    t.dom.run_until_idle();
    t.choose(c.row);
    ASSERT_TRUE(t.dom.run_until([&] { return !t.state().export_in_flight.peek(); }));
    t.dom.run_until_idle();
    ASSERT_EQ(t.fx.dialogs->saves.size(), 1u);
    EXPECT_EQ(t.fx.dialogs->saves[0].proposed_name, c.proposed);
    EXPECT_EQ(t.fx.dialogs->saves[0].filter, (platform::FileTypeFilter{"CSV", {"csv"}}));
    EXPECT_EQ(twk_test::read_file(dir / c.chosen), twk_core::export_::export_results_csv(outcome, c.kind));
    EXPECT_EQ(t.status(), c.status);
    EXPECT_FALSE(t.state().export_modal_open.peek());
    EXPECT_EQ(t.state().error.peek(), std::nullopt);
    // Two scripts run: focus returns to "Other exports…" when a choice closes the dialog, then the
    // refocus script runs once the export ends.
    ASSERT_EQ(t.dom.scripts().size(), 2u);
    EXPECT_EQ(t.dom.scripts().front(), "document.getElementById(\"export-more-trigger\")?.focus();");
    // When the export ends the focus that its disabled button lost comes back to it.
    EXPECT_EQ(t.dom.scripts().back(), focus::refocus_script("export-more-trigger"));
  }
  // The bytes as the lists are written (the builders have their own tests).
  EXPECT_EQ(twk_core::export_::export_results_csv(outcome, ExportKind::Valid), "email\na@x.org\nb@x.org\n");
}

// With no queued answer the dialog counts as dismissed: one save request, then no status, no error
// and a cleared flag.
TEST(ListExports, DismissingTheSaveDialogShowsNothing) {
  ChoicesHarness t;
  t.state().run_result.set(generated(2, 0));
  t.dom.run_until_idle();
  t.choose(0);  // no answer queued: dismissed
  t.dom.run_until_idle();
  EXPECT_EQ(t.fx.dialogs->saves.size(), 1u);
  EXPECT_EQ(t.status(), "<none>");
  EXPECT_EQ(t.state().error.peek(), std::nullopt);
  EXPECT_FALSE(t.state().export_in_flight.peek());
}

// With no run result the export stops before building or asking anything, and still clears the
// busy flag.
TEST(ListExports, NoOutcomeEndsQuietly) {
  ChoicesHarness t;
  t.choose(2);
  t.dom.run_until_idle();
  EXPECT_TRUE(t.fx.dialogs->saves.empty());
  EXPECT_EQ(t.state().error.peek(), std::nullopt);
  EXPECT_FALSE(t.state().export_in_flight.peek());
}

// The second answer points into a directory that does not exist, so the first export succeeds and
// the second write fails.
TEST(ListExports, AWriteThatFailsIsReportedAndTheStatusStaysEmpty) {
  ChoicesHarness t;
  twk_test::TempDir dir;
  t.state().run_result.set(generated(1, 0));
  t.fx.dialogs->save_answers.push_back(dir / "out.csv");
  t.fx.dialogs->save_answers.push_back(dir / "missing" / "out.csv");
  t.dom.run_until_idle();
  t.choose(0);
  t.dom.run_until_idle();
  EXPECT_EQ(t.status(), "Saved 1 address to out.csv.");
  // The next export starts with an empty status, and a failure never fills it.
  t.choose(0);
  t.dom.run_until_idle();
  EXPECT_EQ(t.status(), "<none>");
  ASSERT_TRUE(t.state().error.peek().has_value());
  // The failure message carries the operating system's error text after a fixed prefix.
  EXPECT_EQ(t.state().error.peek()->message, "could not save the file: No such file or directory");
  EXPECT_EQ(t.state().error.peek()->kind, ErrorKind::BadInput);
  EXPECT_FALSE(t.state().export_in_flight.peek());
}

// Writes a two-row source CSV, selects it with column 0, and shows an outcome with one valid and
// one invalid address.
struct CleanedFixture {
  ResultsHarness t;
  twk_test::TempDir dir;
  std::filesystem::path source = dir / "list.csv";

  explicit CleanedFixture(std::string_view csv = "Email,Name\na@x.org,A\nbad@x.org,B\n") {
    write(source, csv);
    t.state().file_path.set(source);
    t.state().analysis.set(csv_analysis());
    t.state().selected_column.set(0);
    t.show(outcome_of({"a@x.org"}, {{"bad@x.org", "Hard bounce - No MX records"}}));
  }
  // Starts the cleaned export and waits until its save dialog is open and held.
  void start_held_export() {
    // Holding saves keeps the dialog request open until release_saves, so the export stays in
    // flight.
    t.fx.dialogs->hold_saves = true;
    t.fx.dialogs->save_answers.push_back(dir / "out.csv");
    t.dom.click(t.by_id(kExportCleanedTriggerId));
    ASSERT_TRUE(t.dom.run_until([&] { return t.fx.dialogs->saves.size() == 1; }));
    EXPECT_TRUE(t.state().export_in_flight.peek());
  }
  // Clicks the cleaned export button and waits until the busy flag clears and the DOM settles.
  void export_now() {
    t.dom.click(t.by_id(kExportCleanedTriggerId));
    ASSERT_TRUE(t.dom.run_until([&] { return !t.state().export_in_flight.peek(); }));
    t.dom.run_until_idle();
  }
  std::string status() const { return t.text_of_class("action-bar__status"); }
};

TEST(CleanedExport, SavesTheCopyAndSaysWhatItRemoved) {
  CleanedFixture f;
  f.t.fx.dialogs->save_answers.push_back(f.dir / "list-cleaned.csv");
  f.export_now();
  ASSERT_EQ(f.t.fx.dialogs->saves.size(), 1u);
  EXPECT_EQ(f.t.fx.dialogs->saves[0].proposed_name, "list-cleaned.csv");
  EXPECT_EQ(f.t.fx.dialogs->saves[0].filter, (platform::FileTypeFilter{"CSV", {"csv"}}));
  EXPECT_EQ(twk_test::read_file(f.dir / "list-cleaned.csv"), "Email,Name\na@x.org,A\n");
  // The status joins the file's summary, the chosen name and the builder's note about removed
  // rows.
  EXPECT_EQ(f.status(), "Saved 1 row to list-cleaned.csv. Removed 1 invalid row.");
  EXPECT_EQ(f.t.by_text("Saved 1 row to list-cleaned.csv. Removed 1 invalid row.").attr("role"), "status");
  EXPECT_FALSE(f.t.state().export_modal_open.peek());  // the cleaned export leaves the dialog alone
}

// Kept parse options win over the analysis: column 1 with ';' is used even though the analysis
// says ',' and column 0.
TEST(CleanedExport, ReadsTheFileWithTheChoicesTheCheckUsed) {
  // The analysis points elsewhere; the column read kept what it used.
  CleanedFixture f("Name;Email\nA;a@x.org\nB;bad@x.org\n");
  f.t.state().analysis.set(csv_analysis(","));
  f.t.state().parse_options.set(ParseOptions{1, ';', true});
  f.t.fx.dialogs->save_answers.push_back(f.dir / "out.csv");
  f.export_now();
  EXPECT_EQ(f.t.state().error.peek(), std::nullopt);
  EXPECT_EQ(twk_test::read_file(f.dir / "out.csv"), "Name;Email\nA;a@x.org\n");
}

// No parse options are kept, so the read choices are formed from the column, the analysis and the
// header override. With the header turned off, the first line is data and only the second, invalid
// line is removed.
TEST(CleanedExport, ReadChoicesFormedFromTheSelectionWhenNoneWereKept) {
  CleanedFixture f("a@x.org|1\nbad@x.org|2\n");
  f.t.state().analysis.set(csv_analysis("|", true));
  f.t.state().header_override.set(false);  // the user said: no header row
  f.t.fx.dialogs->save_answers.push_back(f.dir / "out.csv");
  f.export_now();
  EXPECT_EQ(f.t.state().error.peek(), std::nullopt);
  EXPECT_EQ(twk_test::read_file(f.dir / "out.csv"), "a@x.org|1\n");
  EXPECT_EQ(f.status(), "Saved 1 row to out.csv. Removed 1 invalid row.");
}

// Each case breaks one step and expects an error banner, an empty status, a cleared flag and an
// untouched outcome. `dialogs` counts how far the export got before failing.
TEST(CleanedExport, FailuresGoToTheErrorBannerNotTheStatus) {
  struct Case {
    const char* name;
    std::function<void(CleanedFixture&)> arrange;
    std::string message;
    std::size_t dialogs;
  };
  const Case cases[] = {
      {"no file", [](CleanedFixture& f) { f.t.state().file_path.set(std::nullopt); },
       "the checked file is no longer selected", 0},
      {"no analysis", [](CleanedFixture& f) { f.t.state().analysis.set(std::nullopt); },
       "the checked file is no longer selected", 0},
      {"no column", [](CleanedFixture& f) { f.t.state().selected_column.set(std::nullopt); },
       "the checked file is no longer selected", 0},
      {"changed since the check", [](CleanedFixture& f) { write(f.source, "Email\na@x.org\nnew@x.org\n"); },
       "This file changed after it was checked. Check it again, then export.", 0},
      {"write fails",
       [](CleanedFixture& f) { f.t.fx.dialogs->save_answers.push_back(f.dir / "gone" / "out.csv"); },
       "could not save the file: No such file or directory", 1},
  };
  for (const auto& c : cases) {
    CleanedFixture f;
    c.arrange(f);
    f.export_now();
    ASSERT_TRUE(f.t.state().error.peek().has_value()) << c.name;
    EXPECT_EQ(f.t.state().error.peek()->message, c.message) << c.name;
    EXPECT_EQ(f.t.state().error.peek()->kind, ErrorKind::BadInput) << c.name;
    EXPECT_EQ(f.t.fx.dialogs->saves.size(), c.dialogs) << c.name;
    EXPECT_EQ(f.status(), "<none>") << c.name;
    EXPECT_FALSE(f.t.state().export_in_flight.peek()) << c.name;
    // The cleaned builder works on its own copy, so the shown outcome keeps its valid list.
    EXPECT_EQ(f.t.state().run_result.peek()->valid.size(), 1u) << "the outcome stays";
  }
}

TEST(ExportBusy, OneExportAtATimeAndTheControlsWait) {
  CleanedFixture f;
  f.start_held_export();
  EXPECT_TRUE(f.t.by_id(kExportCleanedTriggerId).has_attr("disabled"));
  EXPECT_TRUE(f.t.by_id(kExportMoreTriggerId).has_attr("disabled"));

  // A second start is refused while the first waits in its dialog.
  launch_export(ExportContext{f.t.state(), {}, f.t.fx.dialogs, f.t.dom.blocking()}, 0);
  f.t.dom.click(f.t.by_id(kExportCleanedTriggerId));
  f.t.dom.run_until_idle();
  EXPECT_EQ(f.t.fx.dialogs->saves.size(), 1u);

  // Once the held dialog answers, the first export completes normally and the controls are enabled
  // again.
  f.t.fx.dialogs->release_saves();
  ASSERT_TRUE(f.t.dom.run_until([&] { return !f.t.state().export_in_flight.peek(); }));
  f.t.dom.run_until_idle();
  EXPECT_EQ(f.status(), "Saved 1 row to out.csv. Removed 1 invalid row.");
  EXPECT_FALSE(f.t.by_id(kExportCleanedTriggerId).has_attr("disabled"));
}

TEST(ExportBusy, StartOverDuringTheSaveDialogCancelsTheExport) {
  CleanedFixture f;
  f.start_held_export();

  // Starting over leaves the results view. The export task ends with it, and its BusyFlag clears
  // the flag as its frame goes.
  f.t.dom.click(f.t.by_text("Start over"));
  ASSERT_TRUE(f.t.dom.run_until([&] { return !f.t.state().export_in_flight.peek(); }));
  EXPECT_EQ(f.t.state().view.peek(), View::Idle);
  // An answer that arrives after cancellation writes nothing and raises no error.
  f.t.fx.dialogs->release_saves();  // the dialog answers after all: nothing is written
  f.t.dom.run_until_idle();
  EXPECT_FALSE(std::filesystem::exists(f.dir / "out.csv"));
  EXPECT_EQ(f.t.state().error.peek(), std::nullopt);

  // The next results are not refused as busy.
  f.t.fx.dialogs->hold_saves = false;
  // Shows fresh results to check that the earlier cancellation left no busy state behind.
  f.t.state().file_path.set(f.source);
  f.t.state().analysis.set(csv_analysis());
  f.t.state().selected_column.set(0);
  f.t.show(outcome_of({"a@x.org"}, {{"bad@x.org", "Hard bounce - No MX records"}}));
  EXPECT_FALSE(f.t.by_id(kExportCleanedTriggerId).has_attr("disabled"));
  EXPECT_EQ(f.t.fx.dialogs->save_answers.size(), 1u);  // the cancelled dialog took no answer
  f.t.fx.dialogs->save_answers.clear();
  f.t.fx.dialogs->save_answers.push_back(f.dir / "again.csv");
  f.export_now();
  EXPECT_EQ(f.status(), "Saved 1 row to again.csv. Removed 1 invalid row.");
}

// The panel is absent until "Other exports…" opens it, and choosing a row closes it before the
// export starts.
TEST(ExportDialog, OpensFromOtherExportsAndAChoiceClosesItAndExports) {
  ResultsHarness t;
  twk_test::TempDir dir;
  t.show(outcome_of({"a@x.org"}, {{"bad@x.org", "Hard bounce - No MX records"}}));
  EXPECT_TRUE(t.dom.by_id("export-options-panel") == nullptr);
  t.dom.click(t.by_id(kExportMoreTriggerId));
  EXPECT_TRUE(t.state().export_modal_open.peek());
  ASSERT_NE(t.dom.by_id("export-options-panel"), nullptr);
  EXPECT_EQ(t.by_id("export-options-title").text_content(), "Export");
  EXPECT_EQ(t.dom.by_class("choice-list__item").size(), 3u);

  // Escape closes it and the focus goes back to the button that opened it.
  t.dom.keydown(t.by_id("export-options-panel"), "Escape");
  EXPECT_FALSE(t.state().export_modal_open.peek());
  EXPECT_TRUE(t.dom.by_id("export-options-panel") == nullptr);
  EXPECT_EQ(t.dom.scripts().back(), "document.getElementById(\"export-more-trigger\")?.focus();");
  EXPECT_TRUE(t.fx.dialogs->saves.empty());

  // The trigger says it opens a dialog.
  EXPECT_EQ(t.by_id(kExportMoreTriggerId).attr("aria-haspopup"), "dialog");
  t.dom.click(t.by_id(kExportMoreTriggerId));
  t.fx.dialogs->save_answers.push_back(dir / "everything.csv");
  t.dom.click(t.by_text("Everything"));
  ASSERT_TRUE(t.dom.run_until([&] { return !t.state().export_in_flight.peek(); }));
  t.dom.run_until_idle();
  EXPECT_FALSE(t.state().export_modal_open.peek());
  EXPECT_TRUE(t.dom.by_id("export-options-panel") == nullptr);
  EXPECT_EQ(t.text_of_class("action-bar__status"), "Saved 2 addresses to everything.csv.");
  // The Everything choice proposes the all-addresses file name.
  EXPECT_EQ(t.fx.dialogs->saves.at(0).proposed_name, "all-emails.csv");
}

// Root, empty and ".." paths have no usable last component and fall back to "the file". An invalid
// byte in the name comes back replaced, as utf8_lossy does.
TEST(SavedFileName, TheLastComponentOrTheFile) {
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {"/home/u/valid-emails.csv", "valid-emails.csv"},
      {"/home/u/mine", "mine"},
      {"/", "the file"},
      {"", "the file"},
      {"/home/u/..", "the file"},
      {"/home/u/bad\xff.csv", "bad\xef\xbf\xbd.csv"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(saved_file_name(path), name) << path;
  twk_core::export_::ExportFile file;
  file.summary = "980 rows";
  file.note = " Removed 24 invalid rows.";
  // The note brings its own leading space, so saved_status joins the parts without adding one.
  EXPECT_EQ(saved_status(file, "/tmp/list-cleaned.csv"), "Saved 980 rows to list-cleaned.csv. Removed 24 invalid rows.");
}

}  // namespace
}  // namespace twk_desktop::components::views::results
