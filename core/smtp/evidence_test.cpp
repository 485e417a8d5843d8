// The weight of refusals, without sockets: answers are written into job
// states as a conversation writes them, and the record marks, restores or
// keeps them as the server's later answers show.
#include "core/smtp/evidence.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace twk_core::smtp {
namespace {

using K = AnswerKind;
using C = ReplyCategory;

struct Jobs {
  std::vector<DomainJob> jobs;
  std::vector<JobState> states;

  explicit Jobs(std::vector<std::size_t> sizes) {
    for (std::size_t n : sizes) jobs.push_back({"d" + std::to_string(jobs.size()) + ".test", {"mx.test"},
                                                std::vector<std::string>(n, "x")});
    for (const auto& j : jobs) states.push_back(JobState::make(j, {"mx.test"}));
  }

  // Stores a refusal at (job, index) as the conversation does, then reports it.
  void refuse(RefusalEvidence& e, std::size_t job, std::size_t index, K kind = K::ByCode) {
    states[job].answers[index] = {kind, C::RecipientUnknown};
    e.refused(states[job], index);
  }

  std::vector<K> kinds(std::size_t job) const {
    std::vector<K> out;
    for (const auto& a : states[job].answers) out.push_back(a.kind);
    return out;
  }
};

TEST(RefusalEvidence, FewerThanThreeStandAndTheThirdHoldsThemAll) {
  Jobs j({5});
  RefusalEvidence e;
  j.refuse(e, 0, 0);
  j.refuse(e, 0, 1, K::ByText);
  EXPECT_EQ(j.kinds(0), (std::vector<K>{K::ByCode, K::ByText, K::NotAnswered, K::NotAnswered, K::NotAnswered}));
  EXPECT_FALSE(e.retest_due());
  j.refuse(e, 0, 3);
  EXPECT_TRUE(e.retest_due());
  EXPECT_EQ(j.kinds(0), (std::vector<K>{K::Unvouched, K::Unvouched, K::NotAnswered, K::Unvouched, K::NotAnswered}));
  j.refuse(e, 0, 4);
  EXPECT_EQ(j.states[0].answers[4].kind, K::Unvouched);
  // An acceptance vouches for all of them, each with its own kind back.
  e.vouched();
  EXPECT_EQ(j.kinds(0), (std::vector<K>{K::ByCode, K::ByText, K::NotAnswered, K::ByCode, K::ByCode}));
  EXPECT_EQ(e.unvouched(), 0u);
  EXPECT_EQ(j.states[0].answers[1].category, C::RecipientUnknown);
}

TEST(RefusalEvidence, TheCountSpansJobsAndAVouchEndsIt) {
  Jobs j({2, 3});
  RefusalEvidence e;
  j.refuse(e, 0, 0);
  j.refuse(e, 0, 1);
  e.vouched();  // an acceptance in between: a fresh count
  j.refuse(e, 1, 0);
  j.refuse(e, 1, 1);
  EXPECT_FALSE(e.retest_due());
  EXPECT_EQ(j.kinds(0), (std::vector<K>{K::ByCode, K::ByCode}));
  e.vouched();
  j.refuse(e, 1, 2);
  EXPECT_EQ(e.unvouched(), 1u);
  EXPECT_EQ(j.kinds(1), (std::vector<K>{K::ByCode, K::ByCode, K::ByCode}));

  Jobs k({2, 2});
  RefusalEvidence f;
  k.refuse(f, 0, 0);
  k.refuse(f, 0, 1);
  k.refuse(f, 1, 0);  // the third, in the next job: all three held
  EXPECT_EQ(k.kinds(0), (std::vector<K>{K::Unvouched, K::Unvouched}));
  EXPECT_EQ(k.kinds(1), (std::vector<K>{K::Unvouched, K::NotAnswered}));
}

TEST(RefusalEvidence, ARefusedReTestHoldsEveryLaterRefusalUntilAVouch) {
  Jobs j({8});
  RefusalEvidence e;
  for (std::size_t i = 0; i < 3; ++i) j.refuse(e, 0, i);
  e.switched();
  EXPECT_EQ(e.unvouched(), 0u);
  // After the switch even one refusal is held, and a later vouch no longer
  // reaches the refusals before the switch.
  j.refuse(e, 0, 3);
  EXPECT_EQ(j.states[0].answers[3].kind, K::Unvouched);
  e.vouched();
  EXPECT_EQ(j.kinds(0), (std::vector<K>{K::Unvouched, K::Unvouched, K::Unvouched, K::ByCode, K::NotAnswered,
                                        K::NotAnswered, K::NotAnswered, K::NotAnswered}));
  j.refuse(e, 0, 4);  // counted afresh after the vouch
  EXPECT_EQ(j.states[0].answers[4].kind, K::ByCode);
}

TEST(RefusalEvidence, AnUnsettledReTestHoldsEvenOneUntilAVouch) {
  Jobs j({4});
  RefusalEvidence e;
  j.refuse(e, 0, 0);
  EXPECT_EQ(e.unasked(), 1u);
  e.doubted();
  EXPECT_EQ(j.states[0].answers[0].kind, K::Unvouched);
  EXPECT_EQ(e.unasked(), 0u);
  j.refuse(e, 0, 1);
  EXPECT_EQ(j.states[0].answers[1].kind, K::Unvouched);
  EXPECT_EQ(e.unasked(), 1u);
  // Unlike a refused re-test, a later vouch still reaches them.
  e.vouched();
  EXPECT_EQ(j.kinds(0), (std::vector<K>{K::ByCode, K::ByCode, K::NotAnswered, K::NotAnswered}));
  j.refuse(e, 0, 2);
  EXPECT_EQ(j.states[0].answers[2].kind, K::ByCode);
}

TEST(RefusalEvidence, WhatNothingCanVouchForStands) {
  Jobs j({2, 3});
  RefusalEvidence e;
  for (std::size_t i = 0; i < 2; ++i) j.refuse(e, 0, i);
  for (std::size_t i = 0; i < 3; ++i) j.refuse(e, 1, i);
  EXPECT_EQ(e.jobs(), (std::vector<const JobState*>{&j.states[0], &j.states[0], &j.states[1], &j.states[1],
                                                    &j.states[1]}));
  e.stand();
  EXPECT_EQ(j.kinds(0), (std::vector<K>(2, K::ByCode)));
  EXPECT_EQ(j.kinds(1), (std::vector<K>(3, K::ByCode)));
  EXPECT_EQ(e.unvouched(), 0u);
}

}  // namespace
}  // namespace twk_core::smtp
