// A workbook without column names: its first row looks like names to the
// analysis, the user switches "First row is column names" off, and the cleaned
// copy is a workbook that the project's own reader reads back row by row.
#include <gtest/gtest.h>

#include "tests/journeys/journey_app.h"
#include "tests/support/whole_rows.h"

namespace twk_journeys {
namespace {

using twk_test::read_excel_rows;

using Row = std::array<std::string, 3>;

// Runs without a mail server or mailbox check, so each address is judged only by its format and by
// what the journeys' dnsmasq answers for its domain.
TEST(WorkbookJourney, AnXlsxWithItsHeaderSwitchedOffGivesACleanedWorkbookOfTheKeptRows) {
  JourneyApp app(/*with_mail_server=*/false);
  app.open(/*smtp_check=*/false);

  app.drop({fixture("book.xlsx")});
  ASSERT_TRUE(app.wait_for(View::Preview)) << app.alert();
  // Looks the switch up again on each call, so every read sees the page as it stands then, not a
  // node held from before the click.
  const auto header_switch = [&]() -> const DomNode& { return *app.dom().by_role("switch").front(); };
  EXPECT_EQ(header_switch().attr("aria-checked"), "true");
  const auto column_labels = [&] {
    std::vector<std::string> out;
    for (const auto* b : app.dom().by_class("preview-grid__col-btn")) out.push_back(b->text_content());
    return out;
  };
  // With the header on, the first data row labels the columns, and the ✓ sits on the first column
  // both before and after the switch.
  EXPECT_EQ(column_labels(), (std::vector<std::string>{"✓ dana(at)good.test", "Dana", "3"}))
      << "the first row taken for column names";

  // One click turns the switch off, and the columns fall back to numbered names.
  app.dom().click(header_switch());
  EXPECT_EQ(header_switch().attr("aria-checked"), "false");
  EXPECT_EQ(column_labels(), (std::vector<std::string>{"✓ Col 1", "Col 2", "Col 3"}));
  // The count is the analysis's: the switch does not change it.
  app.dom().click(app.by_text("Check 5 rows"));
  ASSERT_TRUE(app.wait_for(View::Results)) << app.alert();

  const ResultsShown shown = read_results(app.dom());
  // The counter counts the former header row as data, giving six addresses rather than the five
  // offered for checking; 3 valid of 6 shows as 50%.
  EXPECT_EQ(shown.percent, "50%");
  EXPECT_EQ(shown.counter, "6 addresses");
  EXPECT_EQ(shown.rows, (std::vector<Row>{{"dana(at)good.test", "Invalid", "Invalid format"},
                                           {"fay@nowhere.test", "Invalid", "Domain doesn't exist"},
                                           {"hal@bare.test", "Invalid", "No MX records"},
                                           {"erik@good.test", "Valid", ""},
                                           {"gus@good.test", "Valid", ""},
                                           {"ida@catchall.test", "Valid", ""}}));
  EXPECT_EQ(shown.notes, std::vector<std::string>{}) << "no mailbox check, no failed lookup";

  // No save has been recorded before the export, so the single one recorded afterwards is the
  // export's.
  ASSERT_EQ(app.fixture().dialogs->saves.size(), 0u);
  EXPECT_EQ(app.export_cleaned("members.xlsx"),
            "Saved 3 rows to members.xlsx. Removed 3 invalid rows. Only the first sheet's values are included.");
  ASSERT_EQ(app.fixture().dialogs->saves.size(), 1u);
  // The proposed name is the dropped file's stem with "-cleaned" and the same extension; the
  // answer members.xlsx is where the file actually goes.
  EXPECT_EQ(app.fixture().dialogs->saves[0].proposed_name, "book-cleaned.xlsx");
  EXPECT_EQ(app.fixture().dialogs->saves[0].filter,
            (twk_desktop::platform::FileTypeFilter{"Excel workbook", {"xlsx"}}));

  // Reading the saved workbook back gives only the three valid rows, with all three columns each
  // and no header row.
  const auto rows = twk_test::read_excel_rows(app.saved("members.xlsx").string());
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  EXPECT_EQ(*rows, (twk_core::fileparser::Rows{{"erik@good.test", "Erik", "5"},
                                               {"gus@good.test", "Gus", "13"},
                                               {"ida@catchall.test", "Ida", "34"}}));
  EXPECT_EQ(app.alert(), "");
}

}  // namespace
}  // namespace twk_journeys
