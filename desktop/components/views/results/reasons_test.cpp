/*
 * GoogleTest cases covering reason grouping and its byte-wise tie order, share rounding and its
 * text, and bar scale values found in the rendered markup. They also cover prefix stripping, the
 * section markup with and without bounces, and both check notes. Rendered sections are compared as
 * markup strings produced by the markup helper.
 */
#include "desktop/components/views/results/reasons.h"

#include <gtest/gtest.h>

#include "tests/support/results_view.h"

namespace twk_desktop::components::views::results {
namespace {

using twk_test::markup;
using twk_core::engine::EmailResult;
using twk_core::engine::MailboxStats;

// Builds n records for each reason, in the given order. Each address is unique because it is
// derived from the vector's running size, and the third field is always false.
std::vector<EmailResult> records(const std::vector<std::pair<std::string, int>>& reasons) {
  std::vector<EmailResult> out;
  for (const auto& [reason, n] : reasons) {
    for (int i = 0; i < n; ++i) out.push_back({"a" + std::to_string(out.size()) + "@x.org", reason, false});
  }
  return out;
}

// Lowercase "hard" and a trailing space make distinct reasons. The four reasons tied at 2 are
// ordered by bytes: a string sorts before its own extension with a trailing space, 'I' sorts
// before 'N', and 'H' (0x48) sorts before 'h' (0x68).
TEST(GroupReasons, CountDescendingThenTextAscendingByBytesExactly) {
  // Interleaved on purpose: order of first appearance must not matter.
  std::vector<EmailResult> invalid = records({{"Hard bounce - No MX records", 1}, {"Hard bounce - Invalid format", 1}});
  auto more = records({{"Soft bounce - Mailbox full", 3},
                       {"Hard bounce - Invalid format", 1},
                       {"Hard bounce - No MX records", 1},
                       {"hard bounce - Invalid format", 2},
                       {"Hard bounce - Invalid format ", 2}});
  // Appending the second batch splits each of "Invalid format" and "No MX records" into two
  // separate runs of 1, and the grouping must merge each pair into 2.
  invalid.insert(invalid.end(), more.begin(), more.end());
  const std::vector<ReasonCount> want{{"Soft bounce - Mailbox full", 3},
                                      {"Hard bounce - Invalid format", 2},
                                      {"Hard bounce - Invalid format ", 2},
                                      {"Hard bounce - No MX records", 2},
                                      {"hard bounce - Invalid format", 2}};
  EXPECT_EQ(group_reasons(invalid), want);
  // An empty input yields an empty result.
  EXPECT_TRUE(group_reasons(std::vector<EmailResult>{}).empty());
}

TEST(GroupReasons, SeveralListsCountAsOne) {
  const auto a = records({{"Hard bounce - No MX records", 2}});
  const auto b = records({{"Hard bounce - No MX records", 1}, {"Hard bounce - Mailbox disabled", 1}});
  // The two spans view different vectors, and the shared reason's counts are summed across them: 2
  // + 1 = 3.
  const std::span<const EmailResult> lists[] = {a, b};
  const std::vector<ReasonCount> want{{"Hard bounce - No MX records", 3}, {"Hard bounce - Mailbox disabled", 1}};
  EXPECT_EQ(group_reasons(std::span<const std::span<const EmailResult>>(lists)), want);
}

TEST(ReasonLines, SharesTextsAndBars) {
  struct Case {
    std::uint64_t count, total;
    double pct;
    const char* text;
    const char* bar;
  };
  // The pct column holds the one-decimal share and the text column holds the whole-number text.
  // 12.5 and 13.5 show ties to even in the text ("12%", "14%"), and 99.5 also reaches "100%". The
  // bar column is the exact style string, which shows shortest_fixed's output for doubles such as
  // 33.3/100.
  const Case cases[] = {
      {200, 200, 100, "100%", "transform: scaleX(1);"},
      {1, 200, 0.5, "<1%", "transform: scaleX(0.005);"},
      {1, 3, 33.3, "33%", "transform: scaleX(0.33299999999999996);"},
      {2, 3, 66.7, "67%", "transform: scaleX(0.667);"},
      {1, 8, 12.5, "12%", "transform: scaleX(0.125);"},   // 12.5: ties to even
      {27, 200, 13.5, "14%", "transform: scaleX(0.135);"},  // 13.5: ties to even
      {1, 2, 50, "50%", "transform: scaleX(0.5);"},
      {1, 2000, 0.1, "<1%", "transform: scaleX(0.001);"},
      {1, 20001, 0, "<1%", "transform: scaleX(0);"},  // rounds to 0 and still reads as a share
      {199, 200, 99.5, "100%", "transform: scaleX(0.995);"},
  };
  for (const auto& c : cases) {
    const auto lines = reason_lines({{"Hard bounce - No MX records", c.count}}, c.total);
    ASSERT_EQ(lines.size(), 1u);
    // Exact double equality holds because the code divides an integer-valued double by 10, and
    // correctly rounded division gives the double nearest to the one-decimal literal.
    EXPECT_EQ(lines[0].pct, c.pct) << c.count << "/" << c.total;
    EXPECT_EQ(reason_pct_text(lines[0]), c.text) << c.count << "/" << c.total;
    // Renders the whole section with no failed lookups and looks for the bar's style attribute in
    // it.
    EXPECT_NE(markup([&] { return reasons_list(lines, 0); }).find(std::string("style=\"") + c.bar + "\""),
              std::string::npos)
        << c.bar;
  }
  // No invalid records to share: 0.
  EXPECT_EQ(reason_lines({{"x", 1}}, 0).front().pct, 0);
}

// The cases cover a missing space after the dash, a lowercase letter, a bare prefix that leaves an
// empty label, and an empty input.
TEST(ReasonLabel, DropsOnlyTheTwoExactPrefixes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Hard bounce - Invalid format", "Invalid format"},
      {"Soft bounce - Mailbox full", "Mailbox full"},
      {"Not checked - DNS lookup failed", "Not checked - DNS lookup failed"},
      {"Hard bounce -Invalid", "Hard bounce -Invalid"},
      {"hard bounce - x", "hard bounce - x"},
      {"Hard bounce - ", ""},
      {"", ""},
  };
  for (const auto& [reason, label] : cases) EXPECT_EQ(reason_label(reason), label) << reason;
}

TEST(ReasonsList, RowsAndTheEmptyLine) {
  // 1234/1235 gives 99.9, whose text rounds to "100%" and whose bar scale prints as
  // 0.9990000000000001. 1/1235 gives 0.1, which shows "<1%" with a bar of 0.001. The count is
  // grouped as "1,234", and "<" is escaped as "&lt;" in the markup.
  const auto lines = reason_lines({{"Hard bounce - No MX records", 1234}, {"Odd reason", 1}}, 1235);
  EXPECT_EQ(markup([&] { return reasons_list(lines, 0); }),
            "<div class=\"reasons\"><h2 class=\"type-heading\">Why addresses bounced</h2>"
            "<dl class=\"reasons__list\">"
            "<div class=\"reasons__row\"><dt class=\"reasons__label\" title=\"Hard bounce - No MX records\">No MX "
            "records</dt><dd class=\"reasons__count\">1,234</dd><dd class=\"reasons__pct\">100%</dd>"
            "<dd class=\"reasons__bar\" aria-hidden=\"true\"><span style=\"transform: scaleX(0.9990000000000001);\"></span></dd>"
            "</div>"
            "<div class=\"reasons__row\"><dt class=\"reasons__label\" title=\"Odd reason\">Odd reason</dt>"
            "<dd class=\"reasons__count\">1</dd><dd class=\"reasons__pct\">&lt;1%</dd>"
            "<dd class=\"reasons__bar\" aria-hidden=\"true\"><span style=\"transform: scaleX(0.001);\"></span></dd>"
            "</div></dl></div>");
  // With no lines and no failed lookups, the section says every address passed.
  EXPECT_EQ(markup([] { return reasons_list({}, 0); }),
            "<div class=\"reasons\"><h2 class=\"type-heading\">Why addresses bounced</h2>"
            "<p class=\"type-caption\">Nothing bounced. Every address passed.</p></div>");
}

// Kept addresses whose lookup failed were never checked: a run with them never
// says that every address passed, and says why, in other words than the
// mailbox check's "couldn't be checked".
TEST(ReasonsList, WithoutBouncesCountsTheFailedDomainLookups) {
  // Checks the singular and plural wording and the digit grouping of the count.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1, "Nothing bounced. The domain lookup failed for 1 address."},
      {2, "Nothing bounced. The domain lookup failed for 2 addresses."},
      {1204, "Nothing bounced. The domain lookup failed for 1,204 addresses."},
  };
  for (const auto& [dns_failed, text] : cases) {
    EXPECT_EQ(markup([n = dns_failed] { return reasons_list({}, n); }),
              std::string("<div class=\"reasons\"><h2 class=\"type-heading\">Why addresses bounced</h2>"
                          "<p class=\"type-caption\">") +
                  text + "</p></div>");
  }
  // With bounces the list speaks for itself; the warning note tells of the rest.
  EXPECT_EQ(markup([] { return reasons_list({{"Hard bounce - Invalid format", 1, 100.0}}, 5); }).find("Nothing"),
            std::string::npos);
}

// Zero gives no note; otherwise the note is a warning with singular or plural wording.
TEST(CheckNotes, DnsFailureNote) {
  EXPECT_EQ(dns_failure_note(0), std::nullopt);
  EXPECT_EQ(dns_failure_note(1),
            (SmtpNote{"1 address was kept without a check: the domain lookup failed. Check your internet connection "
                      "and run the list again.",
                      true}));
  EXPECT_EQ(dns_failure_note(1204),
            (SmtpNote{"1,204 addresses were kept without a check: the domain lookup failed. Check your internet "
                      "connection and run the list again.",
                      true}));
}

TEST(CheckNotes, MailboxNote) {
  const std::string blocked =
      "Mailbox check skipped: this network blocks outgoing port 25, so these results use format and DNS checks only.";
  struct Case {
    std::optional<MailboxStats> stats;
    std::optional<SmtpNote> note;
  };
  // Reading the cases, the stats fields run confirmed, catch-all, rejected, inconclusive, skipped,
  // then the port 25 flag. The note lists them in a different order: confirmed, rejected,
  // catch-all, then the combined unchecked count.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {MailboxStats{0, 0, 0, 0, 0, false}, std::nullopt},
      {MailboxStats{0, 0, 0, 0, 0, true}, SmtpNote{blocked, true}},
      {MailboxStats{5, 1, 2, 3, 4, true}, SmtpNote{blocked, true}},
      {MailboxStats{0, 0, 0, 0, 25, false}, SmtpNote{"Mailbox check: 25 couldn't be checked.", false}},
      {MailboxStats{1180, 0, 12, 30, 10, false},
       SmtpNote{"Mailbox check: 1,180 confirmed, 12 rejected, 40 couldn't be checked.", false}},
      {MailboxStats{1, 2, 3, 4, 0, false},
       SmtpNote{"Mailbox check: 1 confirmed, 3 rejected, 2 on catch-all domains, 4 couldn't be checked.", false}},
      {MailboxStats{0, 7, 0, 0, 0, false}, SmtpNote{"Mailbox check: 7 on catch-all domains.", false}},
  };
  // Streams the expected text, or "none", so a failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(smtp_note(c.stats), c.note) << (c.note ? c.note->text : "none");
}

}  // namespace
}  // namespace twk_desktop::components::views::results
