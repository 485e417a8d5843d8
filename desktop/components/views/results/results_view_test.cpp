/*
 * Tests the results view through ResultsHarness. Each test sets the shared state signals
 * (run_result, batch_queue, parse_result, view) or calls show, lets the DOM settle, then reads
 * back classes, attributes, text and page scripts. The single-run tests cover the summary box, the
 * windowed table of 36 px rows and its compressed mode, and filter and search with their reset of
 * the scroll place. The multi tests cover the combined summary and the per-file list. The "Choose
 * a file…" and "Start over" buttons are checked by which signals they clear and which they leave
 * as they were.
 */
#include "desktop/components/views/results/results_view.h"

#include <gtest/gtest.h>

#include "desktop/components/focus.h"
#include "desktop/components/views/results/table.h"
#include "tests/support/results_view.h"

namespace twk_desktop::components::views::results {
namespace {

using state::View;
using twk_test::generated;
using twk_test::queued;
using twk_test::outcome_of;
using twk_test::ResultsHarness;
using twk_core::engine::MailboxStats;
using twk_core::engine::RunOutcome;
using twk_ui::DomNode;

// The numbers of the rows in the page, in order.
std::vector<std::string> row_numbers(const twk_ui::TestDom& dom) {
  std::vector<std::string> out;
  // aria-rowindex holds the row's number in the whole run, starting at 1, so these are the numbers
  // the page shows and not positions inside the drawn window.
  for (const auto* r : dom.by_class("results-table__row")) out.push_back(*r->attr("aria-rowindex"));
  return out;
}

// Gives an empty string when no row is drawn, so a comparison against a real number fails instead
// of throwing on front().
std::string first_row(const twk_ui::TestDom& dom) {
  auto rows = row_numbers(dom);
  return rows.empty() ? "" : rows.front();
}

// Counts the page scripts that set the table's scrollTop to 0. The view adds one each time a
// search or filter change sends the window to the top, so the count grows by one per reset.
std::size_t scroll_scripts(const twk_ui::TestDom& dom) {
  const std::string want = "const t = document.getElementById(\"results-table\"); if (t) t.scrollTop = 0;";
  return static_cast<std::size_t>(std::count(dom.scripts().begin(), dom.scripts().end(), want));
}


// Three ways of having nothing checked all draw the same empty state with no toolbar. Its button
// returns to Idle and drops the outcome but leaves any queue as it was.
TEST(ResultsViewLayout, NoResultsWhenNothingWasChecked) {
  struct Case {
    const char* name;
    std::optional<RunOutcome> outcome;
    std::vector<QueuedFile> queue;
  };
  const Case cases[] = {
      {"no outcome, empty queue", std::nullopt, {}},
      {"an outcome of nothing", outcome_of({}), {}},
      {"a queue still pending", std::nullopt, {queued("a.csv", FileStatus())}},
  };
  for (const auto& c : cases) {
    ResultsHarness t;
    t.state().batch_queue.set(c.queue);
    t.state().run_result.set(c.outcome);
    t.state().view.set(View::Results);
    t.dom.run_until_idle();
    EXPECT_EQ(t.text_of_class("empty-state__heading"), "No results to show") << c.name;
    EXPECT_EQ(t.text_of_class("empty-state__body"), "This run didn't check any addresses.") << c.name;
    EXPECT_TRUE(t.dom.by_class("toolbar").empty());
    t.dom.click(t.by_text("Choose a file…"));
    EXPECT_EQ(t.state().view.peek(), View::Idle) << c.name;
    EXPECT_EQ(t.state().run_result.peek(), std::nullopt);
    EXPECT_EQ(t.state().batch_queue.peek().size(), c.queue.size()) << "the queue stays";
  }
}

// With a run_result set, the single-run layout is drawn for it (a toolbar and a count of 3) and no
// per-file list, even though a completed queue entry exists.
TEST(ResultsViewLayout, AnOutcomeWinsOverAFinishedQueue) {
  ResultsHarness t;
  t.state().batch_queue.set({queued("a.csv", FileStatus::Kind::Complete, generated(1, 1))});
  t.show(generated(3, 0));
  EXPECT_EQ(t.dom.by_class("toolbar").size(), 1u);
  EXPECT_TRUE(t.dom.by_class("group-list").empty());
  EXPECT_EQ(t.text_of_class("toolbar__count"), "3 addresses");
}

// 199 valid of 200 gives 19,900 / 200 = 99, never rounded up. The DNS failure adds a warning note
// first and the mailbox stats add a plain note second; the duplicates item comes from
// parse_result.
TEST(ResultsViewSingle, SummaryReasonsAndNotes) {
  ResultsHarness t;
  RunOutcome o = generated(199, 1, "Hard bounce - Mailbox disabled");
  o.dns_failed = 1;
  o.mailbox = MailboxStats{150, 0, 1, 0, 48, false};
  twk_core::fileparser::ParsedEmails parsed;
  parsed.duplicates = 12;
  t.state().parse_result.set(parsed);
  t.show(o);
  EXPECT_EQ(t.text_of_class("ruling__pct"), "99%");
  EXPECT_EQ(t.text_of_class("ruling__caption"), "deliverable");
  std::vector<std::string> legend;
  for (const auto* n : t.dom.by_class("legend__item")) legend.push_back(n->text_content());
  EXPECT_EQ(legend, (std::vector<std::string>{"199 valid", "1 invalid", "12 duplicates removed"}));
  const auto notes = t.dom.by_class("smtp-note");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0]->text_content().substr(0, 38), "1 address was kept without a check: th");
  EXPECT_TRUE(notes[0]->has_class("is-warning"));
  EXPECT_EQ(notes[1]->text_content(), "Mailbox check: 150 confirmed, 1 rejected, 48 couldn't be checked.");
  // The label drops the "Hard bounce - " prefix, and the single invalid address makes this reason
  // 100% of the bounces.
  EXPECT_EQ(t.text_of_class("reasons__label"), "Mailbox disabled");
  EXPECT_EQ(t.text_of_class("reasons__pct"), "100%");
}

// With the DNS server down every address is kept unchecked: nothing may say
// that every address passed.
TEST(ResultsViewSingle, LookupFailuresAreNeverReportedAsPassing) {
  ResultsHarness t;
  RunOutcome o = generated(3, 0);
  o.dns_failed = 3;
  t.show(o);
  EXPECT_EQ(t.dom.by_class("reasons").front()->text_content(),
            "Why addresses bouncedNothing bounced. The domain lookup failed for 3 addresses.");
  EXPECT_TRUE(t.dom.by_class("smtp-note").front()->has_class("is-warning"));
}

// Two rows at 36 px give a body of 72 px and put the second row at translateY(36px). A count of 2
// needs one index digit.
TEST(ResultsViewSingle, TableRowsAndTheirMarkup) {
  ResultsHarness t;
  t.show(outcome_of({"kept@x.org"}, {{"bad@x.org", "Hard bounce - No MX records"}}));
  const DomNode& table = t.by_id("results-table");
  EXPECT_EQ(table.attr("role"), "table");
  EXPECT_EQ(table.attr("aria-label"), "Results");
  EXPECT_EQ(table.attr("aria-rowcount"), "2");
  EXPECT_EQ(table.attr("tabindex"), "0");
  EXPECT_EQ(table.attr("style"), "--index-digits: 1;");
  std::vector<std::string> head;
  for (const auto* c : t.dom.by_role("columnheader")) head.push_back(c->text_content());
  EXPECT_EQ(head, (std::vector<std::string>{"#", "Address", "Status", "Reason"}));
  EXPECT_EQ(t.dom.by_class("results-table__body").front()->attr("style"), "height: 72px;");

  const auto rows = t.dom.by_class("results-table__row");
  ASSERT_EQ(rows.size(), 2u);
  // The rejected address gets number 1 and the is-rejected class; the kept row has only the plain
  // class.
  EXPECT_EQ(rows[0]->attr("class"), "results-table__row is-rejected");
  EXPECT_EQ(rows[0]->attr("role"), "row");
  EXPECT_EQ(rows[0]->attr("aria-rowindex"), "1");
  EXPECT_EQ(rows[0]->attr("style"), "transform: translateY(0px);");
  EXPECT_EQ(rows[1]->attr("class"), "results-table__row");
  EXPECT_EQ(rows[1]->attr("style"), "transform: translateY(36px);");
  std::vector<std::string> cells;
  for (const auto* c : rows[0]->elements()) {
    EXPECT_EQ(c->attr("role"), "cell");
    cells.push_back(c->attr("class").value_or("") + "=" + c->text_content());
  }
  EXPECT_EQ(cells, (std::vector<std::string>{"cell cell--index=1", "cell cell--email=bad@x.org",
                                             "cell cell--status=Invalid", "cell cell--reason=No MX records"}));
  EXPECT_EQ(rows[0]->elements()[1]->attr("title"), "bad@x.org");
  // The kept row's status cell wraps a status element whose first child is an svg icon, and its
  // reason cell is empty.
  const auto* status = rows[1]->elements()[2]->elements().front();
  EXPECT_EQ(status->attr("class"), "status is-valid");
  EXPECT_EQ(status->elements().front()->tag, "svg");
  EXPECT_EQ(rows[1]->elements()[3]->text_content(), "");
}

// 10,000 rows at 36 px make a body of 360,000 px. The expected windows fit this rule: with r =
// floor(scrollTop / 36), rows r - 8 through r + viewport / 36 + 8 are drawn, clamped at 0. At 3600
// and 720 that is 92 to 128, 37 rows; before any scroll, with 1080, it is 0 to 38, 39 rows.
TEST(ResultsViewSingle, OnlyTheWindowIsInThePage) {
  ResultsHarness t;
  t.show(generated(5000, 5000));
  EXPECT_EQ(t.dom.by_class("results-table__row").size(), 39u);  // 1080 px until the first scroll
  EXPECT_EQ(t.dom.by_class("results-table__body").front()->attr("style"), "height: 360000px;");
  t.dom.scroll(t.by_id("results-table"), 3600, 720);
  const auto rows = row_numbers(t.dom);
  ASSERT_EQ(rows.size(), 37u);  // indexes 92 to 128
  EXPECT_EQ(rows.front(), "93");
  EXPECT_EQ(rows.back(), "129");
  EXPECT_EQ(t.dom.by_class("results-table__row").front()->attr("style"), "transform: translateY(3312px);");
  // Within the same row only the height is taken: the window stays.
  t.dom.scroll(t.by_id("results-table"), 3620, 720);
  EXPECT_EQ(row_numbers(t.dom), rows);
  t.dom.scroll(t.by_id("results-table"), 3630, 360);
  EXPECT_EQ(row_numbers(t.dom).size(), 27u);  // a shorter viewport from the same place: 92 to 118
  EXPECT_EQ(first_row(t.dom), "93");
  t.dom.scroll(t.by_id("results-table"), -20, 720);  // an overscroll counts as the top
  EXPECT_EQ(first_row(t.dom), "1");
}

// The row at index `i` of the page's rows: its number and its place.
std::pair<std::string, std::string> row_at(const twk_ui::TestDom& dom, std::size_t i) {
  const auto* r = dom.by_class("results-table__row").at(i);
  return {*r->attr("aria-rowindex"), *r->attr("style")};
}

// A list longer than a body of full-height rows can hold: the table takes the
// paging keys and the wheel (the page prevents the engine's own scroll) and
// scrolls itself to the place of the row it shows next, drawn there in the
// same step; the page's report of that place changes nothing, and a place of
// the person's own (a drag of the thumb) moves it as ever. At full pitch the
// keys and the wheel stay the engine's.
TEST(ResultsViewSingle, ACompressedTableMovesByItsOwnRows) {
  ResultsHarness t;
  t.show(generated(300'000, 0));
  const DomNode& table = t.by_id("results-table");
  // A geometry for the run's count and the 389 px viewport, giving the places the view is expected
  // to scroll to and draw at.
  const TableGeometry g(300'000, 389);
  // Checks that the last page script scrolls to the place of row `top` and that row top + 1 is
  // drawn at that same translateY, so the scroll and the draw agree within one step.
  const auto shows = [&](std::size_t top) {
    EXPECT_EQ(t.dom.scripts().back(), scroll_table_script(g.position_of(top)));
    const auto number = std::to_string(top + 1);
    const auto rows = row_numbers(t.dom);
    const auto at = std::find(rows.begin(), rows.end(), number);
    ASSERT_NE(at, rows.end()) << number;
    EXPECT_EQ(row_at(t.dom, static_cast<std::size_t>(at - rows.begin())).second,
              "transform: translateY(" + std::to_string(static_cast<long long>(g.position_of(top))) + "px);");
  };
  // From the top, PageDown lands on index 9 here and is default-prevented, so the engine does not
  // scroll on its own.
  const auto pressed = t.dom.keydown(table, "PageDown", false, 389);
  EXPECT_TRUE(pressed.default_prevented);
  shows(9);
  const std::size_t scripts = t.dom.scripts().size();
  const auto rows = row_numbers(t.dom);
  // The page reporting back the place the view itself scrolled to leaves the window unchanged.
  t.dom.scroll(table, g.position_of(9), 389);
  EXPECT_EQ(row_numbers(t.dom), rows);
  EXPECT_TRUE(t.dom.wheel(table, 100, 389).default_prevented);
  shows(11);
  EXPECT_TRUE(t.dom.keydown(table, "End", false, 389).default_prevented);
  EXPECT_EQ(t.dom.scripts().back(), scroll_table_script(g.position_of(300'000)));
  EXPECT_EQ(row_numbers(t.dom).back(), "300000");
  // Only the wheel and End added scripts after PageDown; the scroll report added none.
  EXPECT_EQ(t.dom.scripts().size(), scripts + 2);
  t.dom.scroll(table, g.position_of(150'000), 389);  // the thumb
  // PageUp steps back from the dragged place, not from the last keyed one, to index 150,000 - 9.
  t.dom.keydown(table, "PageUp", false, 389);
  shows(150'000 - 9);
  EXPECT_FALSE(t.dom.keydown(table, "Tab", false, 389).default_prevented);

  // 222,222 rows still fit at full pitch, so neither the key nor the wheel reaches a handler of
  // the table.
  ResultsHarness full;
  full.show(generated(222'222, 0));
  const DomNode& exact = full.by_id("results-table");
  EXPECT_FALSE(full.dom.keydown(exact, "PageDown", false, 389).delivered);
  EXPECT_FALSE(full.dom.wheel(exact, 100, 389).delivered);
}

// The search text is trimmed, compared without regard to case and matched against addresses only.
// Clear search resets both the text and the radio.
TEST(ResultsViewSingle, FilterSearchCounterAndNote) {
  ResultsHarness t;
  t.show(outcome_of({"Alice@Example.com", "bob@example.com"},
                    {{"mallory@bad.org", "Hard bounce - Mailbox doesn't exist"}}));
  auto note = [&] { return t.text_of_class("action-bar__note"); };
  EXPECT_EQ(t.text_of_class("toolbar__count"), "3 addresses");
  // No note is expected while the whole list shows.
  EXPECT_EQ(note(), "<none>");

  t.dom.click(*t.dom.by_role("radio")[1]);  // Valid
  EXPECT_EQ(t.dom.by_role("radio")[1]->attr("aria-checked"), "true");
  EXPECT_EQ(t.text_of_class("toolbar__count"), "2 of 3");
  // The Valid radio leaves rows 2 and 3, which keep their run numbers instead of being numbered
  // again.
  EXPECT_EQ(row_numbers(t.dom), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(note(), "Exports include every address, not just this view.");

  t.dom.click(*t.dom.by_role("radio")[0]);
  // A search of only spaces counts as no search: the plain count comes back and the note goes.
  t.dom.input(t.by_id("results-filter"), "   ");
  EXPECT_EQ(t.text_of_class("toolbar__count"), "3 addresses");
  EXPECT_EQ(note(), "<none>");

  t.dom.input(t.by_id("results-filter"), " ALICE ");
  EXPECT_EQ(t.by_id("results-filter").value(), " ALICE ");  // as typed
  EXPECT_EQ(row_numbers(t.dom), std::vector<std::string>{"2"});
  EXPECT_EQ(t.text_of_class("toolbar__count"), "1 of 3");

  // Only a reason says "mailbox": nothing matches.
  t.dom.input(t.by_id("results-filter"), "Mailbox ");
  // With no match the table element is removed, and an empty block with a Clear search link takes
  // its place.
  EXPECT_TRUE(t.dom.by_id("results-table") == nullptr);
  EXPECT_EQ(t.text_of_class("table-empty"), "No addresses match “Mailbox ”.Clear search");
  EXPECT_EQ(t.text_of_class("toolbar__count"), "0 of 3");
  // Changing the radio before Clear search shows that the link also resets the radio to the first
  // one.
  t.dom.click(*t.dom.by_role("radio")[2]);
  t.dom.click(t.by_text("Clear search"));
  EXPECT_EQ(t.by_id("results-filter").value(), "");
  EXPECT_EQ(t.dom.by_role("radio")[0]->attr("aria-checked"), "true");
  EXPECT_EQ(row_numbers(t.dom).size(), 3u);
}

// The number column is sized for the whole run, whatever the filter shows.
TEST(ResultsViewSingle, TheTableNamesTheDigitsOfTheRunsLargestNumber) {
  ResultsHarness t;
  t.show(generated(60'000, 40'000));
  EXPECT_EQ(t.by_id("results-table").attr("style"), "--index-digits: 6;");
  t.dom.input(t.by_id("results-filter"), "v1@");
  EXPECT_EQ(t.by_id("results-table").attr("aria-rowcount"), "1");
  EXPECT_EQ(t.by_id("results-table").attr("style"), "--index-digits: 6;");
}

// The link goes with the empty block; the focus it held goes to the search
// field (page scripts run after the patches of their step).
TEST(ResultsViewSingle, ClearSearchHandsTheFocusToTheSearchField) {
  struct Case {
    const char* name;
    std::size_t radio;
    const char* search;
  };
  // Each way of reaching the empty block (by search, by filter, or both) must end with exactly one
  // refocus script for the search field.
  const Case cases[] = {{"a search", 0, "nobody"}, {"the filter", 1, ""}, {"both", 2, "nobody"}};
  for (const auto& c : cases) {
    ResultsHarness t;
    t.show(generated(0, 3));
    t.dom.click(*t.dom.by_role("radio")[c.radio]);
    t.dom.input(t.by_id("results-filter"), c.search);
    ASSERT_FALSE(t.dom.by_class("table-empty").empty()) << c.name;
    // Only the scripts added by the Clear search click are counted.
    const std::size_t before = t.dom.scripts().size();
    t.dom.click(t.by_text("Clear search"));
    EXPECT_TRUE(t.dom.by_class("table-empty").empty()) << c.name;
    const std::vector<std::string> scripts(t.dom.scripts().begin() + static_cast<std::ptrdiff_t>(before),
                                           t.dom.scripts().end());
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), focus::refocus_script("results-filter")), 1) << c.name;
  }
}

TEST(ResultsViewSingle, AnEmptyFilterShowsEmptyQuotes) {
  ResultsHarness t;
  t.show(generated(0, 2));
  // Valid with no kept address and an empty search still shows the empty block, quoting the empty
  // text.
  t.dom.click(*t.dom.by_role("radio")[1]);  // Valid, with no kept address
  EXPECT_EQ(t.dom.by_class("type-body").back()->text_content(), "No addresses match “”.");
  t.dom.click(t.by_text("Clear search"));
  EXPECT_EQ(row_numbers(t.dom).size(), 2u);
}

// Each change of the effective search or filter resets the window to the top and asks the page
// once to scroll the table to 0; a scroll alone never adds that script.
TEST(ResultsViewSingle, ANewFilterOrSearchStartsAtTheTop) {
  ResultsHarness t;
  t.show(generated(4000, 0));
  const DomNode* table = &t.by_id("results-table");
  t.dom.scroll(*table, 3600, 720);
  EXPECT_EQ(first_row(t.dom), "93");
  EXPECT_EQ(scroll_scripts(t.dom), 0u);

  // A search: the signals go back to the top and the page is asked to scroll there.
  t.dom.input(t.by_id("results-filter"), "v1");
  EXPECT_EQ(first_row(t.dom), "2");  // v1@example.com
  EXPECT_EQ(scroll_scripts(t.dom), 1u);

  table = &t.by_id("results-table");
  t.dom.scroll(*table, 3600, 720);
  const std::string scrolled = first_row(t.dom);
  EXPECT_NE(scrolled, "2");
  // Spaces around the text change nothing; a change of case does.
  t.dom.input(t.by_id("results-filter"), "  v1 ");
  EXPECT_EQ(first_row(t.dom), scrolled);
  EXPECT_EQ(scroll_scripts(t.dom), 1u);
  // The trimmed text is compared with case here, so "V1" counts as a new search even though it
  // matches the same rows.
  t.dom.input(t.by_id("results-filter"), "V1");
  EXPECT_EQ(first_row(t.dom), "2");
  EXPECT_EQ(scroll_scripts(t.dom), 2u);

  // The filter, and back: the element kept its place, the window starts at 0
  // until the next scroll event.
  t.dom.input(t.by_id("results-filter"), "");
  t.dom.scroll(t.by_id("results-table"), 3600, 720);
  t.dom.click(*t.dom.by_role("radio")[1]);
  t.dom.click(*t.dom.by_role("radio")[0]);
  // After the filter round trip the window is back at row 1 even though the element kept its
  // scroll place; the next scroll event brings back 93.
  EXPECT_EQ(first_row(t.dom), "1");
  t.dom.scroll(t.by_id("results-table"), 3600, 720);
  EXPECT_EQ(first_row(t.dom), "93");
}

// In a single run, Start over clears the view, outcome, file path and column, but keeps the error
// and the queue.
TEST(ResultsViewSingle, StartOverClearsTheFlowAndKeepsTheRest) {
  ResultsHarness t;
  t.state().file_path.set(std::filesystem::path("/data/list.csv"));
  t.state().selected_column.set(0);
  t.state().error.set(twk_core::error::AppError("earlier", twk_core::error::ErrorKind::BadInput));
  t.state().batch_queue.set({queued("a.csv", FileStatus())});
  t.show(generated(2, 1));
  t.dom.click(t.by_text("Start over"));
  EXPECT_EQ(t.state().view.peek(), View::Idle);
  EXPECT_EQ(t.state().run_result.peek(), std::nullopt);
  EXPECT_EQ(t.state().file_path.peek(), std::nullopt);
  EXPECT_EQ(t.state().selected_column.peek(), std::nullopt);
  EXPECT_TRUE(t.state().error.peek().has_value());
  EXPECT_EQ(t.state().batch_queue.peek().size(), 1u);
  EXPECT_TRUE(t.dom.by_class("results-view").empty());
}

// Two of the three files completed, which gives the caption. 1,240 valid of 1,300 gives 124,000 /
// 1,300 = 95. No duplicates item shows, the mailbox note uses the only stats given, and the
// reasons count is 56 + 4 = 60.
TEST(ResultsViewMulti, CombinedSummaryAndOneRowPerFile) {
  ResultsHarness t;
  RunOutcome first = generated(1234, 56);
  first.mailbox = MailboxStats{10, 0, 0, 0, 0, false};
  t.state().batch_queue.set({queued("one.csv", FileStatus::Kind::Complete, first),
                             queued("two.csv", FileStatus::skipped("no email column")),
                             queued("three.csv", FileStatus::Kind::Complete, generated(6, 4))});
  t.state().view.set(View::Results);
  t.dom.run_until_idle();
  EXPECT_EQ(t.text_of_class("ruling__caption"), "deliverable across 2 of 3 files");
  EXPECT_EQ(t.text_of_class("ruling__pct"), "95%");  // 1240 of 1300
  EXPECT_EQ(t.dom.by_class("legend__item").size(), 2u);
  EXPECT_EQ(t.text_of_class("smtp-note"), "Mailbox check: 10 confirmed.");
  EXPECT_EQ(t.text_of_class("reasons__count"), "60");
  EXPECT_EQ(t.text_of_class("section-heading"), "Files");
  EXPECT_EQ(t.dom.by_class("group-list").front()->attr("aria-label"), "Per-file results");
  std::vector<std::string> rows;
  for (const auto* r : t.dom.by_class("group-list__row")) rows.push_back(r->text_content());
  EXPECT_EQ(rows, (std::vector<std::string>{"one.csv1,234 valid, 56 invalid", "two.csvSkipped: no email column",
                                            "three.csv6 valid, 4 invalid"}));
  // The combined layout has no toolbar and no cleaned-export trigger.
  EXPECT_TRUE(t.dom.by_class("toolbar").empty());
  EXPECT_TRUE(t.dom.by_id("export-cleaned-trigger") == nullptr);

  // In a multi run, Start over also empties the queue and puts the active index back to 0.
  t.dom.click(t.by_text("Start over"));
  EXPECT_TRUE(t.state().batch_queue.peek().empty());
  EXPECT_EQ(t.state().batch_active_index.peek(), 0u);
  EXPECT_EQ(t.state().view.peek(), View::Idle);
}

// When no file completed, the view draws an empty state and per-file badges with no summary box.
// The Error status gets the invalid badge style.
TEST(ResultsViewMulti, EveryFileSkipped) {
  ResultsHarness t;
  t.state().batch_queue.set({queued("a.csv", FileStatus::skipped("no usable addresses")),
                             queued("b.csv", FileStatus::Kind::Error)});
  t.state().batch_active_index.set(1);
  t.state().view.set(View::Results);
  t.dom.run_until_idle();
  EXPECT_EQ(t.text_of_class("empty-state__heading"), "No files could be checked");
  EXPECT_EQ(t.text_of_class("empty-state__body"),
            "None of the files had a usable email column. Open one on its own to pick the column by hand.");
  EXPECT_TRUE(t.dom.by_class("summary").empty());
  const auto badges = t.dom.by_class("badge");
  ASSERT_EQ(badges.size(), 2u);
  EXPECT_EQ(badges[0]->text_content(), "Skipped: no usable addresses");
  EXPECT_EQ(badges[1]->attr("class"), "badge badge--invalid");
  EXPECT_EQ(badges[1]->text_content(), "Error");
}

}  // namespace
}  // namespace twk_desktop::components::views::results
