/*
 * Checks collect_mx_records on whole DNS responses: answer order is kept, every exchange gains one
 * final dot, the root is ".", escaped dots inside labels survive, other record types are skipped,
 * and cut messages give nullopt.
 */
#include "core/resolver/mx_records.h"

#include <gtest/gtest.h>

#include "tests/support/dns_peer.h"

namespace twk_core::resolver {
namespace {

using twk_test::DnsQuestion;
using twk_test::DnsRecord;
using twk_test::DnsReply;

// Wraps the given answer records in a complete response to an MX question for a.test, so the
// parser sees a real message.
std::optional<std::vector<MxRecord>> parse(const std::vector<DnsRecord>& answers) {
  const auto msg = twk_test::build_dns_response(DnsQuestion{"a.test.", twk_test::dns_type::MX},
                                                DnsReply::records(answers));
  return collect_mx_records(msg);
}

TEST(CollectMxRecords, KeepsAnswerOrderAndAbsoluteNames) {
  // Preferences 10, 5, 10 stay in answer order, not sorted; "z.test." already ends in a dot yet
  // comes back with only one.
  auto got = parse({DnsRecord::mx("a.test", 10, "b.test"), DnsRecord::mx("a.test", 5, "z.test."),
                    DnsRecord::mx("a.test", 10, "a.test")});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<MxRecord>{{"b.test.", 10}, {"z.test.", 5}, {"a.test.", 10}}));
}

TEST(CollectMxRecords, RootExchangeIsADot) {
  EXPECT_EQ(parse({DnsRecord::mx("a.test", 0, ".")}), (std::vector<MxRecord>{{".", 0}}));
}

TEST(CollectMxRecords, DotsInsideLabelsStayEscaped) {
  // Labels "x." + "test" and a lone label "x.": the final dot of the name is
  // added even when the last label itself ends in an (escaped) dot.
  const DnsRecord inner{"a.test", twk_test::dns_type::MX, {0, 1, 2, 'x', '.', 4, 't', 'e', 's', 't', 0}};
  // Preference 2 and a single label holding x and a dot: the escaped dot is followed by the added
  // final one.
  const DnsRecord last{"a.test", twk_test::dns_type::MX, {0, 2, 2, 'x', '.', 0}};
  EXPECT_EQ(parse({inner, last}), (std::vector<MxRecord>{{"x\\..test.", 1}, {"x\\..", 2}}));
}

TEST(CollectMxRecords, OtherRecordTypesAreSkipped) {
  EXPECT_EQ(parse({DnsRecord::cname("a.test", "b.test"), DnsRecord::mx("b.test", 7, "mx.b.test")}),
            (std::vector<MxRecord>{{"mx.b.test.", 7}}));
  // A CNAME alone: no MX record, an empty list.
  EXPECT_EQ(parse({DnsRecord::cname("a.test", "b.test")}), std::vector<MxRecord>{});
}

TEST(CollectMxRecords, MalformedMessagesAreRefused) {
  auto msg = twk_test::build_dns_response(DnsQuestion{"a.test.", twk_test::dns_type::MX},
                                          DnsReply::records({DnsRecord::mx("a.test", 1, "mx.a.test")}));
  // Dropping three bytes cuts the answer record short, five bytes do not cover the 12-byte header,
  // and an empty span holds nothing.
  EXPECT_FALSE(collect_mx_records(std::span(msg.data(), msg.size() - 3)));
  EXPECT_FALSE(collect_mx_records(std::span(msg.data(), 5)));
  EXPECT_FALSE(collect_mx_records({}));
}

}  // namespace
}  // namespace twk_core::resolver
