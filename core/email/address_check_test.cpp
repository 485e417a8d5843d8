/*
 * Tests check_email end to end through a real cache and a fake resolver. The cases cover how each
 * lookup outcome maps to a reason and a keep flag, and that domains are looked up exactly as
 * written. They also show that bad formats, including domains that no DNS name can be, never reach
 * the resolver or the cache.
 */
#include "core/email/address_check.h"

#include <string>

#include <gtest/gtest.h>

#include "core/email/pattern/address.h"
#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "tests/support/fake_resolver.h"

namespace twk_core::email {
namespace {

using engine::EmailResult;
using twk_test::FakeResolver;
using twk_test::mx;
using twk_test::mx_list;
using twk_test::MxLookup;
namespace reason = engine::reason;

class CheckEmailTest : public ::testing::Test {
 protected:
  EmailResult check(const std::string& text) {
    return runtime::block_on(rt.executor(), check_email(text, cache));
  }
  // Declared before cache, as members are built in order; resolver must likewise exist before the
  // cache built from it. Each test gets fresh ones, so call counts and cache size start at zero.
  runtime::Runtime rt{2};
  std::shared_ptr<FakeResolver> resolver = FakeResolver::create();
  cache::SharedMxCache cache = cache::MxCache::create(resolver);
};

TEST_F(CheckEmailTest, DecidesByTheLookupOutcome) {
  resolver->answer("ok.com", mx("mx.ok.com."));
  resolver->answer("nullmx.com", mx("."));
  // mixed.com has a null MX and a real one, so it is Deliverable.
  resolver->answer("mixed.com", mx_list({{".", 0}, {"mx.mixed.com.", 10}}));
  // dots.com has only "..." and "", which leave nothing once trailing dots go, so it has
  // NoMxRecords.
  resolver->answer("dots.com", mx_list({{"...", 0}, {"", 5}}));
  resolver->answer("empty.com", mx_list({}));
  // An exchange written without a final dot, at preference 0, still counts as usable.
  resolver->answer("implicit.com", mx("implicit.com", 0));
  resolver->answer("gone.com", MxLookup(twk_test::MxLookupError::NoSuchDomain));
  resolver->answer("fail.com", MxLookup(twk_test::MxLookupError::LookupFailed));
  struct Case {
    std::string text;
    EmailResult want;
  } cases[] = {
      {" a@ok.com ;b@x.com", {"a@ok.com", "", true}},
      {"a@nullmx.com", {"a@nullmx.com", std::string(reason::kNoMxRecords), false}},
      {"a@mixed.com", {"a@mixed.com", "", true}},
      {"a@dots.com", {"a@dots.com", std::string(reason::kNoMxRecords), false}},
      {"a@empty.com", {"a@empty.com", std::string(reason::kNoMxRecords), false}},
      {"a@implicit.com", {"a@implicit.com", "", true}},
      {"a@gone.com", {"a@gone.com", std::string(reason::kDomainDoesNotExist), false}},
      {"a@fail.com", {"a@fail.com", std::string(reason::kDnsLookupFailed), true}},
      {"", {"", std::string(reason::kInvalidFormat), false}},
      {"   ", {"", std::string(reason::kInvalidFormat), false}},
      {";a@ok.com", {"", std::string(reason::kInvalidFormat), false}},
      {"not an address", {"not an address", std::string(reason::kInvalidFormat), false}},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.text), c.want) << c.text;
}

TEST_F(CheckEmailTest, LooksTheDomainUpExactlyAsWritten) {
  resolver->answer("Example.COM", mx("mx."));
  resolver->answer("example.com", mx("mx."));
  check("a@Example.COM");
  check("b@example.com");
  check("c@example.com");
  EXPECT_EQ(resolver->asked(), (std::vector<std::string>{"Example.COM", "example.com"}));
  EXPECT_EQ(cache->size(), 2u);
}

TEST_F(CheckEmailTest, InvalidAddressesSendNoQuery) {
  check("bad");
  check("a@b");
  // "a@b" fails the pattern (its domain has no dot), so neither address reaches the cache.
  EXPECT_EQ(resolver->calls(), 0u);
  EXPECT_EQ(cache->size(), 0u);
}

// The pattern lets these through, but no DNS name has an empty label, a label
// over 63 bytes or more than 253 bytes: a bad format, never a failed lookup.
TEST_F(CheckEmailTest, DomainsThatCanNeverBeDnsNamesAreABadFormat) {
  const std::string l63(63, 'a');
  // 3 × 63 label bytes plus 3 dots makes 192.
  const std::string three_labels = l63 + "." + l63 + "." + l63 + ".";  // 192 bytes
  // 192 + 57 + 4 for ".com" gives 253, the longest name allowed; name254 adds one 'd'.
  const std::string name253 = three_labels + std::string(57, 'd') + ".com";
  const std::string name254 = three_labels + std::string(58, 'd') + ".com";
  ASSERT_EQ(name253.size(), 253u);
  for (const std::string& domain : {std::string(".orange.fr"), std::string("a..b.com"), std::string("a.-..com"),
                                    std::string(64, 'x') + ".com", name254}) {
    EXPECT_EQ(check("user@" + domain), (EmailResult{"user@" + domain, std::string(reason::kInvalidFormat), false}))
        << domain;
    // checked_domain itself refuses them, not only the full check.
    EXPECT_FALSE(checked_domain("user@" + domain)) << domain;
  }
  EXPECT_EQ(resolver->calls(), 0u);
  for (const std::string& domain : {l63 + ".com", name253}) {
    resolver->answer(domain, mx("mx.example.com"));
    EXPECT_EQ(check("user@" + domain), (EmailResult{"user@" + domain, "", true})) << domain;
  }
  // The 63-byte label and the 253-byte name sit exactly at the limits and are looked up, giving
  // two calls.
  EXPECT_EQ(resolver->calls(), 2u);
}

}  // namespace
}  // namespace twk_core::email
