/*
 * Tests the mailbox plan's building blocks one at a time: grouping addresses by domain, making the
 * scheduler's empty slots, ordering MX records, choosing a primary host key, turning one domain's
 * DNS result into filled slots and work items, and resolving a domain group through a fake
 * resolver behind the MX cache. The scheduler tests share a fixture whose progress callback
 * records every (done, total) pair, so a test can see exactly which slots were filled and in what
 * order. Coroutine functions are driven to completion with block_on on a small runtime.
 */
#include "core/engine/mailbox_plan.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "tests/support/fake_prober.h"
#include "tests/support/fake_resolver.h"

namespace twk_core::engine {
namespace {

using resolver::MxLookup;
using resolver::MxLookupError;
using resolver::MxRecord;
using twk_test::FakeResolver;
using twk_test::mx;
using twk_test::mx_list;

// Flattens groups to the input indices of their entries, in group order and then entry order, so a
// whole grouping can be compared as one nested vector.
std::vector<std::vector<std::size_t>> indices(const std::vector<DomainGroup>& groups) {
  std::vector<std::vector<std::size_t>> out;
  for (const auto& g : groups) {
    out.emplace_back();
    for (const auto& [i, text] : g.entries) out.back().push_back(i);
  }
  return out;
}

// Adds each address with its position as its index, then consumes the grouping through take(),
// which needs an rvalue; the grouping is not touched afterwards.
std::vector<DomainGroup> grouped(const std::vector<std::string>& addresses) {
  DomainGrouping grouping;
  for (std::size_t i = 0; i < addresses.size(); ++i) grouping.add(i, addresses[i]);
  return std::move(grouping).take();
}

// The key is the ASCII-lower-cased text after the last '@' of the cell's first address; cells
// without '@' each form a group of their own, and an empty domain is one shared key; groups keep
// the order in which their keys first appear.
TEST(DomainGrouping, GroupsByLowerCasedDomainInOrderOfFirstAppearance) {
  const std::vector<std::string> addresses = {
      "a@Example.com",  // 0
      "noat",           // 1: a group of its own
      " b@x.org ; c@y", // 2: the cell's first address counts
      "c@EXAMPLE.COM",  // 3: joins group 0
      "d@",             // 4: the empty key
      "noat",           // 5: another group of its own
      "e@",             // 6: joins the empty key
      "f@a@x.org",      // 7: text after the last '@'
      "g@\xc3\x89x.org", // 8: only ASCII letters fold
      "h@\xc3\xa9x.org", // 9: so the lower-case spelling is a key of its own
  };
  const auto groups = grouped(addresses);
  // 0 and 3 share example.com, 2 and 7 share x.org, 4 and 6 share the empty key, and 8 and 9 stay
  // apart because only A to Z fold.
  EXPECT_EQ(indices(groups), (std::vector<std::vector<std::size_t>>{{0, 3}, {1}, {2, 7}, {4, 6}, {5}, {8}, {9}}));
  // Entries keep the input text exactly as given.
  EXPECT_EQ(groups[2].entries[0].second, " b@x.org ; c@y");
  // An empty input gives no groups at all.
  EXPECT_TRUE(grouped({}).empty());
}

// reserve(3) is only a size hint, so a fourth address still joins its group; with three keys the
// first forget_keys(2) answers true and later calls false, and forgetting keys leaves every group
// already formed as it was.
TEST(DomainGrouping, KeysAreForgottenAPartAtATimeAndTheGroupsStay) {
  DomainGrouping grouping;
  grouping.reserve(3);
  grouping.add(0, "a@one.com");
  grouping.add(1, "b@TWO.com");
  grouping.add(2, "c@three.com");
  grouping.add(3, "d@two.com");  // more than reserved: still grouped
  EXPECT_TRUE(grouping.forget_keys(2));
  EXPECT_FALSE(grouping.forget_keys(2));
  EXPECT_FALSE(grouping.forget_keys(2));
  const auto groups = std::move(grouping).take();
  EXPECT_EQ(indices(groups), (std::vector<std::vector<std::size_t>>{{0}, {1, 3}, {2}}));
  EXPECT_EQ(groups[1].entries[1].second, "d@two.com");

  DomainGrouping none;
  // A grouping that never had a key answers false.
  EXPECT_FALSE(none.forget_keys(1));
}

// Each total, including 0 and sizes around kPlanSlice, must give exactly that many empty slots and
// the same fields that create sets.
TEST(MailboxSchedulerStart, MakesOneEmptySlotPerAddressLikeCreate) {
  runtime::Runtime rt(1);
  auto prober = twk_test::FakeProber::create();
  for (const std::size_t total : {std::size_t{0}, std::size_t{1}, kPlanSlice, 3 * kPlanSlice + 1}) {
    std::size_t reported = 0;
    MailboxScheduler s = runtime::block_on(
        rt.executor(), MailboxScheduler::start(total, 0, [&](std::uint64_t, std::uint64_t) { ++reported; }, prober));
    ASSERT_EQ(s.slots.size(), total);
    EXPECT_EQ(std::count(s.slots.begin(), s.slots.end(), std::nullopt), static_cast<std::ptrdiff_t>(total));
    EXPECT_EQ(s.filled, 0u);
    EXPECT_EQ(s.max_running, 1u);  // n 0 counts as 1
    EXPECT_EQ(s.prober, prober);
    ASSERT_TRUE(s.progress);
    // Calling the stored progress callback must reach the lambda passed to start.
    s.progress(1, 2);
    EXPECT_EQ(reported, 1u);
  }
}

// Preference ascending first; ties compare the exchange names byte by byte, so upper case sorts
// before lower case and a name before its longer extensions.
TEST(SortMxRecords, ByPreferenceThenExchangeBytesStably) {
  std::vector<MxRecord> r = {{"b.", 10}, {"z.", 5}, {"a.", 10}};
  sort_mx_records(r);
  EXPECT_EQ(r, (std::vector<MxRecord>{{"z.", 5}, {"a.", 10}, {"b.", 10}}));
  std::vector<MxRecord> prefix = {{"mx1.b", 1}, {"mx1", 1}, {"B", 1}, {"mx1", 0}};
  sort_mx_records(prefix);
  EXPECT_EQ(prefix, (std::vector<MxRecord>{{"mx1", 0}, {"B", 1}, {"mx1", 1}, {"mx1.b", 1}}));
  // Bytes compare unsigned: a byte above 0x7f sorts after every ASCII one.
  std::vector<MxRecord> high = {{"\xc3\xa9.x", 1}, {"z.x", 1}};
  sort_mx_records(high);
  EXPECT_EQ(high, (std::vector<MxRecord>{{"z.x", 1}, {"\xc3\xa9.x", 1}}));
}

// The key comes from the first host that is non-empty once its trailing dots are stripped; hosts
// made only of dots are skipped, and when none is left the key is empty.
TEST(PrimaryHostKey, FirstNamedHostWithoutTrailingDotsLowerCased) {
  EXPECT_EQ(primary_host_key({"MX.Example.COM."}), "mx.example.com");
  EXPECT_EQ(primary_host_key({".", "..", "Mx2.x.."}), "mx2.x");
  EXPECT_EQ(primary_host_key({"."}), "");
  EXPECT_EQ(primary_host_key({}), "");
}

// An address that passed DNS: empty reason and valid set to true.
EmailResult ok(std::string email) { return {std::move(email), "", true}; }

class ApplyDomainDnsTest : public ::testing::Test {
 protected:
  // A scheduler with 100 slots and n 4 whose progress callback appends each (done, total) pair to
  // calls.
  ApplyDomainDnsTest() {
    s = MailboxScheduler::create(100, 4, [this](std::uint64_t d, std::uint64_t t) { calls.emplace_back(d, t); },
                                 twk_test::FakeProber::create());
  }
  MailboxScheduler s;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
};

// Entries that already carry a reason are settled as NotProbed at once; the 45 clean ones (indices
// 2 to 46) are cut into items of at most 20 entries: 20, 20 and 5.
TEST_F(ApplyDomainDnsTest, SettledAddressesFillTheirSlotAndTheRestAreCutIntoItemsOfTwenty) {
  DomainDnsResult d;
  d.mx_hosts = {"mx.a.", "mx2.a."};
  d.results.push_back({0, {"bad", std::string(reason::kInvalidFormat), false}});
  d.results.push_back({1, {"x@a.com", std::string(reason::kDnsLookupFailed), true}});
  for (std::size_t i = 2; i < 47; ++i) d.results.push_back({i, ok(twk_test::text("u", i, "@A.com"))});
  apply_domain_dns(s, d);
  EXPECT_EQ(s.filled, 2u);
  EXPECT_EQ(s.slots[0]->status, MailboxStatus::NotProbed);
  EXPECT_EQ(s.slots[1]->status, MailboxStatus::NotProbed);
  EXPECT_EQ(s.slots[1]->result.reason, reason::kDnsLookupFailed);
  // Progress is reported once per filled slot, counting up from 1 against the total of 100.
  EXPECT_EQ(calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 100}, {2, 100}}));
  ASSERT_EQ(s.groups.size(), 1u);
  const auto& items = s.groups[0].items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].entries.size(), 20u);
  EXPECT_EQ(items[1].entries.size(), 20u);
  EXPECT_EQ(items[2].entries.size(), 5u);
  EXPECT_EQ(items[0].entries.front().index, 2u);
  EXPECT_EQ(items[2].entries.back().index, 46u);
  // The item's domain keeps the spelling of its first address rather than a lower-cased form.
  EXPECT_EQ(items[0].domain, "A.com");
  EXPECT_EQ(items[0].mx_hosts, d.mx_hosts);
  EXPECT_FALSE(items[0].requeued);
  EXPECT_EQ(s.ready_queue, (std::deque<std::size_t>{0}));
  // The work group is found under the primary host key, so 'mx.a.' is stored without its trailing
  // dot.
  EXPECT_EQ(s.host_groups.at("mx.a"), 0u);
}

// Domains whose first host matches after case folding and dot stripping share one work group, so 0
// and 1 land together; no hosts and dot-only hosts both fall under the empty key.
TEST_F(ApplyDomainDnsTest, WorkGroupsAreKeyedByThePrimaryMailHost) {
  auto one = [](std::size_t i, std::vector<std::string> hosts) {
    DomainDnsResult d;
    d.mx_hosts = std::move(hosts);
    d.results.push_back({i, ok(twk_test::text("u@d", i, ".com"))});
    return d;
  };
  apply_domain_dns(s, one(0, {"MX.Shared.net.", "other."}));
  apply_domain_dns(s, one(1, {"mx.shared.NET"}));
  apply_domain_dns(s, one(2, {}));
  apply_domain_dns(s, one(3, {".", "..."}));
  apply_domain_dns(s, one(4, {"mx.other.org."}));
  ASSERT_EQ(s.groups.size(), 3u);
  EXPECT_EQ(s.groups[0].items.size(), 2u);
  EXPECT_EQ(s.groups[1].items.size(), 2u);  // the empty key: no hosts, or dots only
  EXPECT_EQ(s.groups[2].items.size(), 1u);
  // Each new work group is queued ready once, in the order it was created.
  EXPECT_EQ(s.ready_queue, (std::deque<std::size_t>{0, 1, 2}));
  // A group whose addresses are all settled touches no work group.
  DomainDnsResult settled;
  settled.results.push_back({5, {"bad", std::string(reason::kInvalidFormat), false}});
  apply_domain_dns(s, settled);
  EXPECT_EQ(s.groups.size(), 3u);
}

// A filled slot ignores later writes and an index past the slots is ignored; neither reaches
// progress, and marking a group that does not exist queues nothing.
TEST_F(ApplyDomainDnsTest, ASlotIsWrittenOnce) {
  set_result(s, 3, ok("first@x.com"), MailboxStatus::Accepted);
  set_result(s, 3, ok("second@x.com"), MailboxStatus::CatchAll);
  set_result(s, 100, ok("out@of.range"), MailboxStatus::Accepted);
  EXPECT_EQ(s.filled, 1u);
  EXPECT_EQ(s.slots[3]->result.email, "first@x.com");
  EXPECT_EQ(calls.size(), 1u);
  mark_group_ready(s, 7);  // no such group
  EXPECT_TRUE(s.ready_queue.empty());
}

class DomainDnsTest : public ::testing::Test {
 protected:
  // Runs mailbox_domain_dns for one DomainGroup through the shared cache to completion on the
  // fixture's runtime.
  DomainDnsResult run(std::vector<std::pair<std::size_t, std::string>> entries) {
    return runtime::block_on(rt.executor(), mailbox_domain_dns(DomainGroup{std::move(entries)}, cache));
  }
  runtime::Runtime rt{2};
  std::shared_ptr<FakeResolver> resolver = FakeResolver::create();
  // The cache looks names up through the fake resolver, whose asked() and calls() record which
  // lookups reached it.
  cache::SharedMxCache cache = cache::MxCache::create(resolver);
};

TEST_F(DomainDnsTest, ChecksEachSpellingAndTakesTheHostsOfTheFirstKeptAddress) {
  resolver->answer("x.com", mx_list({{"b.", 10}, {"z.", 5}, {"a.", 10}}));
  resolver->answer("X.COM", mx("other."));
  auto d = run({{4, "bad@x"}, {7, " u@x.com"}, {9, "v@X.COM"}});
  ASSERT_EQ(d.results.size(), 3u);
  EXPECT_EQ(d.results[0], (IndexedResult{4, {"bad@x", std::string(reason::kInvalidFormat), false}}));
  EXPECT_EQ(d.results[1], (IndexedResult{7, ok("u@x.com")}));
  EXPECT_EQ(d.mx_hosts, (std::vector<std::string>{"z.", "a.", "b."}));
  EXPECT_EQ(resolver->asked(), (std::vector<std::string>{"x.com", "X.COM"}));
}

// x.com has no answer, so its lookup fails; the hosts come only from the first address that passes
// the format check, so the later success of X.com adds none.
TEST_F(DomainDnsTest, AFailedFirstLookupLeavesNoHosts) {
  resolver->answer("X.com", mx("mx."));
  auto d = run({{0, "u@x.com"}, {1, "v@X.com"}});  // x.com: lookup failed
  EXPECT_EQ(d.results[0].result.reason, reason::kDnsLookupFailed);
  EXPECT_TRUE(d.results[1].result.reason.empty());
  EXPECT_TRUE(d.mx_hosts.empty());
  // A group whose only address fails the format check does no lookup and leaves no hosts; the two
  // calls counted are x.com and X.com from the run above.
  auto none = run({{0, "bad"}});
  EXPECT_TRUE(none.mx_hosts.empty());
  EXPECT_EQ(resolver->calls(), 2u);
}

}  // namespace
}  // namespace twk_core::engine
