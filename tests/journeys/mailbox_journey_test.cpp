// A single CSV checked with the mailbox check on: dnsmasq answers the domains,
// aiosmtpd answers for every mailbox, and the results count what each server said.
#include <gtest/gtest.h>

#include "tests/journeys/journey_app.h"

namespace twk_journeys {
namespace {

using Row = std::array<std::string, 3>;

TEST(MailboxJourney, ACsvCheckedWithTheMailboxCheckCountsConfirmedRejectedAndCatchAll) {
  if (!twk_test::AiosmtpdServer::available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  JourneyApp app(/*with_mail_server=*/true);
  app.open(/*smtp_check=*/true);

  app.drop({fixture("list.csv")});
  ASSERT_TRUE(app.wait_for(View::Preview)) << app.alert();
  // A malformed address and an empty cell among ten: likely, not certain.
  EXPECT_EQ(app.text_of_class("type-title"), "Is this your email column?");
  EXPECT_EQ(app.text_of_class("pick__sub"), "88% of sampled values in \"Email\" look like email addresses.");
  app.dom().click(app.by_text("Check 10 rows"));
  ASSERT_TRUE(app.wait_for(View::Results)) << app.alert();

  const ResultsShown shown = read_results(app.dom());
  EXPECT_EQ(shown.percent, "37%");  // 3 of 8
  EXPECT_EQ(shown.legend, (std::vector<std::string>{"3 valid", "5 invalid", "1 duplicates removed"}));
  EXPECT_EQ(shown.notes, std::vector<std::string>{"Mailbox check: 2 confirmed, 1 rejected, 1 on catch-all domains."});
  EXPECT_EQ(shown.reasons, (std::vector<Row>{{"Domain doesn't exist", "2", "40%"},
                                              {"Invalid format", "1", "20%"},
                                              {"Mailbox doesn't exist", "1", "20%"},
                                              {"No MX records", "1", "20%"}}));
  EXPECT_EQ(shown.rows, (std::vector<Row>{{"unknown.user@good.test", "Invalid", "Mailbox doesn't exist"},
                                           {"dora@nowhere.test", "Invalid", "Domain doesn't exist"},
                                           {"gil@nowhere.test", "Invalid", "Domain doesn't exist"},
                                           {"eve@bare.test", "Invalid", "No MX records"},
                                           {"frank(at)good.test", "Invalid", "Invalid format"},
                                           {"ann@good.test", "Valid", ""},
                                           {"bob@good.test", "Valid", ""},
                                           {"carl@catchall.test", "Valid", ""}}));
  EXPECT_EQ(app.alert(), "");

  EXPECT_EQ(app.export_cleaned("list-cleaned.csv"), "Saved 5 rows to list-cleaned.csv. Removed 5 invalid rows.");
  EXPECT_EQ(read_file(app.saved("list-cleaned.csv")), read_file(fixture("expected/list-cleaned-mailbox.csv")));

  // Only envelope commands reached the server: never a message.
  EXPECT_EQ(app.peers().mail_server()->stats().data, 0u);
}

}  // namespace
}  // namespace twk_journeys
