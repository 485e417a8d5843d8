/*
 * Checks three things about RunMemory. Its keys ignore ASCII case, and a newer acceptance on a
 * host replaces the older one. Held refusals are counted once per distinct address.
 */
#include "core/smtp/run_memory.h"

#include <gtest/gtest.h>

namespace twk_core::smtp {
namespace {

TEST(RunMemory, KeysIgnoreAsciiCase) {
  RunMemory m;
  EXPECT_FALSE(m.state("a.test").has_value());
  m.record_state("A.Test", DomainState::AcceptsAll);
  EXPECT_EQ(m.state("a.TEST"), DomainState::AcceptsAll);

  EXPECT_FALSE(m.accepted_on("mx.test").has_value());
  m.record_accepted("MX.test", "ok1@a.test");
  m.record_accepted("mx.test", "ok2@b.test");  // the most recent one counts
  EXPECT_EQ(m.accepted_on("Mx.Test"), "ok2@b.test");
  EXPECT_FALSE(m.accepted_on("mx2.test").has_value());
}

TEST(RunMemory, HeldRefusalsAreCountedOncePerAddressAndDomain) {
  RunMemory m;
  m.record_held("a.test", "x@a.test");
  m.record_held("A.TEST", "X@A.test");  // the same address again
  m.record_held("a.test", "y@a.test");
  m.record_held("b.test", "z@b.test");
  EXPECT_EQ(m.held_count("a.test"), 2u);
  EXPECT_EQ(m.held_count("B.test"), 1u);
  EXPECT_EQ(m.held_count("c.test"), 0u);
  EXPECT_TRUE(m.was_held("x@A.TEST"));
  EXPECT_FALSE(m.was_held("w@a.test"));
}

}  // namespace
}  // namespace twk_core::smtp
