// The weight of refusals, without sockets: answers are written into a job
// state as a conversation writes them, and the ledger holds, releases or
// leaves them as the transaction's later answers show.
#include "core/smtp/evidence.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace twk_core::smtp {
namespace {

using K = AnswerKind;
using C = ReplyCategory;

struct Job {
  DomainJob job{"d.test", {"mx.test"}, std::vector<std::string>(6, "x@d.test")};
  JobState state = JobState::make(job, {"mx.test"});

  // Stores a refusal at `index` as the conversation does, then reports it.
  void refuse(RefusalLedger& ledger, std::size_t index, K kind = K::ByCode) {
    state.answers[index] = {kind, C::RecipientUnknown};
    ledger.refuse(index);
  }

  std::vector<K> kinds() const {
    std::vector<K> out;
    for (const auto& a : state.answers) out.push_back(a.kind);
    return out;
  }
};

// A refusal is held from the moment it is answered, one as much as three,
// so that no end of the session can leave it standing; a vouch of the
// transaction gives back each its own kind.
TEST(RefusalLedger, ARefusalIsHeldAtOnceAndAVouchReleasesEveryOneOfTheTransaction) {
  Job j;
  RefusalLedger ledger(j.state);
  j.refuse(ledger, 1);
  EXPECT_EQ(j.kinds(), (std::vector<K>{K::NotAnswered, K::Unvouched, K::NotAnswered, K::NotAnswered,
                                       K::NotAnswered, K::NotAnswered}));
  j.refuse(ledger, 2, K::ByText);
  j.refuse(ledger, 4);
  EXPECT_EQ(ledger.unvouched(), 3u);
  ledger.vouch();
  EXPECT_EQ(ledger.unvouched(), 0u);
  EXPECT_EQ(j.kinds(), (std::vector<K>{K::NotAnswered, K::ByCode, K::ByText, K::NotAnswered, K::ByCode,
                                       K::NotAnswered}));
  // A refusal after the vouch waits for a vouch of its own.
  j.refuse(ledger, 5);
  EXPECT_EQ(j.kinds()[5], K::Unvouched);
  EXPECT_EQ(ledger.unvouched(), 1u);
}

// The ledger belongs to one transaction: a new one starts empty, and what the
// old one held stays held whatever the new one's answers vouch for.
TEST(RefusalLedger, ATransactionsVouchLeavesAnEarlierTransactionsRefusalsHeld) {
  Job j;
  {
    RefusalLedger first(j.state);
    j.refuse(first, 0);
    j.refuse(first, 1);
  }
  RefusalLedger second(j.state);
  j.refuse(second, 3);
  second.vouch();
  EXPECT_EQ(j.kinds(), (std::vector<K>{K::Unvouched, K::Unvouched, K::NotAnswered, K::ByCode, K::NotAnswered,
                                       K::NotAnswered}));
}

TEST(RefusalLedger, StandingRefusalsTakeTheirKindsBack) {
  Job j;
  RefusalLedger ledger(j.state);
  j.refuse(ledger, 0, K::ByText);
  ledger.stand();
  EXPECT_EQ(j.kinds()[0], K::ByText);
  EXPECT_EQ(ledger.unvouched(), 0u);
  ledger.refuse(99);  // outside the answers: nothing to hold
  EXPECT_EQ(ledger.unvouched(), 0u);
}

TEST(RefusalEvidence, PostmasterOfAnyDomainInAnyCase) {
  for (const char* a : {"postmaster@d.test", "PostMaster@x.test", "POSTMASTER@D.TEST", "postmaster"}) {
    EXPECT_TRUE(is_postmaster(a)) << a;
  }
  for (const char* a : {"postmasters@d.test", "post.master@d.test", "x@postmaster", "", "apostmaster@d.test"}) {
    EXPECT_FALSE(is_postmaster(a)) << a;
  }
}

TEST(RefusalEvidence, FewerThanThreeOfADomainStandWhereNothingCanVouch) {
  EXPECT_TRUE(refusals_stand(1));
  EXPECT_TRUE(refusals_stand(2));
  EXPECT_FALSE(refusals_stand(3));
  EXPECT_FALSE(refusals_stand(10));
}

}  // namespace
}  // namespace twk_core::smtp
