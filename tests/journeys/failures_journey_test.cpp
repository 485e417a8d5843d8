// The failures a user meets, one after the other in one window: a file that is
// gone, a workbook that cannot be read, a DNS server that does not answer, a
// list edited after its check, a folder that went away before the save; and,
// in a second start, a resolver that cannot be set up at all. Each says what
// happened and the program goes on.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/journeys/journey_app.h"

namespace twk_journeys {
namespace {

// A loopback UDP port that takes queries and never answers, for as long as it lives.
class DeafDnsServer {
 public:
  DeafDnsServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      throw std::runtime_error("no loopback UDP port");
    }
    port_ = ntohs(sa.sin_port);
  }
  ~DeafDnsServer() { ::close(fd_); }
  DeafDnsServer(const DeafDnsServer&) = delete;
  DeafDnsServer& operator=(const DeafDnsServer&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

void missing_file_unreadable_workbook_and_no_dns_answer() {
  DeafDnsServer deaf;
  JourneyApp app(/*with_mail_server=*/false);
  app.fixture().deps.make_resolver = loopback_resolver("127.0.0.1", deaf.port());
  app.open(/*smtp_check=*/false);
  EXPECT_EQ(app.alert(), "");

  // A file that was moved away after it was chosen.
  const auto gone = app.saved("gone.csv");
  app.drop({gone});
  EXPECT_EQ(app.alert(), "File not found: " + gone.string());
  EXPECT_EQ(app.state().view.peek(), View::Idle);
  EXPECT_EQ(app.text_of_class("titlebar__title"), "gone.csv");
  app.dismiss_alert();
  EXPECT_EQ(app.alert(), "");

  // Text under a workbook's name.
  app.drop({fixture("broken.xlsx")});
  EXPECT_EQ(app.alert().rfind("Cannot open Excel file: ", 0), 0u) << app.alert();
  EXPECT_EQ(app.state().view.peek(), View::Idle);
  EXPECT_EQ(app.dom().by_class("dropwell").size(), 1u);
  app.dismiss_alert();

  // A list that opens, checked while no DNS server answers: every address that
  // could not be looked up is kept, and the results say so.
  const auto list = app.saved("list.csv");
  std::filesystem::copy_file(fixture("list.csv"), list);
  app.drop({list});
  ASSERT_TRUE(app.wait_for(View::Preview)) << app.alert();
  app.dom().click(app.by_text("Check 10 rows"));
  ASSERT_TRUE(app.wait_for(View::Results)) << app.alert();
  const ResultsShown shown = read_results(app.dom());
  EXPECT_EQ(shown.percent, "87%");
  EXPECT_EQ(shown.legend, (std::vector<std::string>{"7 valid", "1 invalid", "1 duplicates removed"}));
  EXPECT_EQ(shown.notes,
            std::vector<std::string>{"7 addresses were kept without a check: the domain lookup failed. Check your "
                                     "internet connection and run the list again."});
  EXPECT_EQ(shown.rows.front(), (std::array<std::string, 3>{"frank(at)good.test", "Invalid", "Invalid format"}));
  EXPECT_EQ(shown.rows.back(), (std::array<std::string, 3>{"eve@bare.test", "Valid", ""}));
  EXPECT_EQ(app.alert(), "");

  // The list edited after its check: no cleaned copy of rows the check never saw.
  std::ofstream(list, std::ios::app) << "zed@good.test,Zed\n";
  EXPECT_EQ(app.export_cleaned("list-cleaned.csv"), "");
  EXPECT_EQ(app.alert(), "This file changed after it was checked. Check it again, then export.");
  EXPECT_EQ(app.fixture().dialogs->saves.size(), 0u) << "no save dialog for a copy that cannot be made";
  EXPECT_FALSE(std::filesystem::exists(app.saved("list-cleaned.csv")));
  app.dismiss_alert();
  std::filesystem::copy_file(fixture("list.csv"), list, std::filesystem::copy_options::overwrite_existing);

  // A folder that is not there any more.
  EXPECT_EQ(app.export_cleaned("gone/list-cleaned.csv"), "");
  EXPECT_EQ(app.alert().rfind("could not save the file: ", 0), 0u) << app.alert();
  app.dismiss_alert();

  EXPECT_EQ(app.export_cleaned("list-cleaned.csv"), "Saved 9 rows to list-cleaned.csv. Removed 1 invalid row.");
  EXPECT_EQ(app.alert(), "");
}

void resolver_that_cannot_be_set_up() {
  JourneyApp app(/*with_mail_server=*/false);
  app.fixture().deps.make_resolver = loopback_resolver("not an address", 53);
  app.open(/*smtp_check=*/false);
  const std::string cause = app.alert();
  ASSERT_EQ(cause.rfind("failed to init system resolver: ", 0), 0u) << cause;

  // Shown from the first frame; files still open and preview, the check cannot run.
  app.drop({fixture("list.csv")});
  ASSERT_TRUE(app.wait_for(View::Preview)) << app.alert();
  app.dom().click(app.by_text("Check 10 rows"));
  ASSERT_TRUE(app.wait_for(View::Processing));
  ASSERT_TRUE(app.dom().run_until([&] { return !app.dom().by_text("The check didn't finish").empty(); }));
  EXPECT_EQ(app.alert(), "email validation is unavailable: " + cause);

  app.dom().click(app.by_text("Start over"));
  EXPECT_EQ(app.state().view.peek(), View::Idle);
  EXPECT_EQ(app.alert(), "");
  app.drop({fixture("book.xlsx")});
  ASSERT_TRUE(app.wait_for(View::Preview)) << app.alert();
  EXPECT_EQ(app.text_of_class("titlebar__title"), "book.xlsx");
}

TEST(FailuresJourney, AMissingFileAnUnreadableWorkbookAndNoDnsEachSayWhatHappenedAndTheProgramGoesOn) {
  missing_file_unreadable_workbook_and_no_dns_answer();
  // The program started again on a machine whose resolver cannot be set up.
  resolver_that_cannot_be_set_up();
}

}  // namespace
}  // namespace twk_journeys
