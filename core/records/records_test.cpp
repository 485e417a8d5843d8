/*
 * Pins the record rules that later steps rely on: each reason text's exact byte length, which
 * statuses mark an address invalid or carry a label, how count_status spreads statuses over the
 * tallies, and how split_results divides a run's results into valid addresses, invalid results and
 * a DNS failure count.
 */
#include "core/records/records.h"

#include <gtest/gtest.h>

#include "tests/support/outcomes.h"

namespace twk_core::engine {
namespace {

TEST(Records, ReasonTextsAreExact) {
  // A length check catches a change of even one byte, such as an added space or another
  // apostrophe, which matters because these texts are compared byte for byte.
  EXPECT_EQ(reason::kInvalidFormat.size(), 28u);
  EXPECT_EQ(reason::kNoMxRecords.size(), 27u);
  EXPECT_EQ(reason::kDomainDoesNotExist.size(), 34u);
  EXPECT_EQ(reason::kDnsLookupFailed.size(), 31u);
  EXPECT_EQ(reason::kMailboxDoesNotExist.size(), 35u);
  EXPECT_EQ(reason::kMailboxDisabled.size(), 30u);
  EXPECT_EQ(reason::kMailboxFull.size(), 26u);
  EXPECT_NE(reason::kDomainDoesNotExist.find("doesn't"), std::string_view::npos);
}

TEST(Records, LabelsOfStatusesTwoToFour) {
  EXPECT_EQ(mailbox_status_label(MailboxStatus::NoSuchMailbox), reason::kMailboxDoesNotExist);
  EXPECT_EQ(mailbox_status_label(MailboxStatus::Disabled), reason::kMailboxDisabled);
  EXPECT_EQ(mailbox_status_label(MailboxStatus::MailboxFull), reason::kMailboxFull);
  for (auto s : {MailboxStatus::Accepted, MailboxStatus::CatchAll, MailboxStatus::Inconclusive,
                 MailboxStatus::TempFailure, MailboxStatus::NoMailHost, MailboxStatus::Skipped,
                 MailboxStatus::NotProbed}) {
    EXPECT_FALSE(marks_invalid(s));
    EXPECT_TRUE(mailbox_status_label(s).empty());
  }
  EXPECT_EQ(static_cast<int>(MailboxStatus::NotProbed), 255);
}

TEST(Records, CountStatusTalliesEachClassAndSkipsNotProbed) {
  MailboxStats s;
  // Worked tally: 0 gives confirmed 1; 1 twice gives catch_all 2; 2, 3 and 4 give rejected 3; 5, 6
  // and 7 give inconclusive 3; 8 gives skipped 1; 255 adds nothing.
  for (int v : {0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 255}) count_status(s, static_cast<MailboxStatus>(v));
  EXPECT_EQ(s, (MailboxStats{1, 2, 3, 3, 1, false}));
}

TEST(Records, SplitKeepsInputOrderAndCountsExactDnsFailures) {
  std::vector<EmailResult> in = {
      {"a@x.com", "", true},
      {"b@x", std::string(reason::kInvalidFormat), false},
      {"c@y.com", std::string(reason::kDnsLookupFailed), true},
      {"d@y.com", "Not checked - DNS lookup failed ", true},  // one byte longer
      {"a@x.com", "", true},
  };
  RunOutcome out = twk_test::split_results(in);
  EXPECT_EQ(out.total, 5u);
  EXPECT_EQ(out.valid, (std::vector<std::string>{"a@x.com", "c@y.com", "d@y.com", "a@x.com"}));
  ASSERT_EQ(out.invalid.size(), 1u);
  EXPECT_EQ(out.invalid[0], in[1]);
  EXPECT_EQ(out.dns_failed, 1u);
  EXPECT_FALSE(out.mailbox.has_value());
}

}  // namespace
}  // namespace twk_core::engine
