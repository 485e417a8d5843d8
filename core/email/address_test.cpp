/*
 * Tests the pieces of the address check. cell_address's splitting, Unicode trimming and view
 * semantics come first, then the pattern's whole-text matching over ASCII, xn-- last labels, stray
 * bytes and a very large input, and the one shared compiled regex. Last, check_email runs end to
 * end through a fresh cache and fake resolver in each test.
 */
#include "core/email/address.h"

#include <string>

#include <gtest/gtest.h>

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

TEST(CellAddress, TakesTheFirstPieceTrimmedOfWhiteSpace) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  a@b.com ; c@d.com", "a@b.com"},
      {"a@b.com", "a@b.com"},
      {"", ""},
      {" \t\r\n", ""},
      {";a@b.com", ""},
      {"\u00a0\u3000a@b.com\u2028\u205f", "a@b.com"},
      {"\u0085a@b.com\u200a", "a@b.com"},
      {"a @b.com", "a @b.com"},
      // U+200B ZERO WIDTH SPACE has no White_Space property and stays.
      {"\u200ba@b.com", "\u200ba@b.com"},
  };
  // The result is a view, and EXPECT_EQ compares its bytes with the expected string.
  for (const auto& c : cases) EXPECT_EQ(cell_address(c.in), c.out) << c.in;
}

TEST(CellAddress, IsAViewIntoTheText) {
  const std::string text = "  x@y.org;z";
  const auto v = cell_address(text);
  // The view begins two bytes in, at the first byte past the leading spaces, so nothing was
  // copied.
  EXPECT_EQ(v.data(), text.data() + 2);
}

TEST(EmailPattern, MatchesTheWholeTextOnly) {
  // The size pins the exact pattern text, so any change to kEmailPattern shows up here.
  EXPECT_EQ(kEmailPattern.size(), 76u);
  struct Case {
    std::string text;
    bool match;
  } cases[] = {
      {"user@example.com", true},
      {"first.last+tag_%-x@sub-domain.example.co", true},
      {"USER@EXAMPLE.COM", true},
      {"a@xn--bcher-kva.de", true},
      {"a@b.c", false},         // one-letter last label
      {"a@b.c1", false},        // digit in the last label
      {"a@localhost", false},   // no dot
      {"a b@c.com", false},     // space in the local part
      {"a@b@c.com", false},     // two at signs
      {"j\u00f6rg@b.com", false},  // non-ASCII local part
      {"a@b\u00fccher.de", false}, // non-ASCII domain
      {"a@b.com\n", false},     // no match before a final line feed
      {"\na@b.com", false},
      {"", false},
      {"@b.com", false},
      {"a@.com", false},
      {"a@..com", true},        // the domain class admits dots anywhere
      {std::string("a@b.com\0", 8), false},
      {"a@b.\xff\xfe", false},  // invalid UTF-8
      // a last label in its ASCII (xn--) form
      {"user@example.xn--p1ai", true},
      {"USER@EXAMPLE.XN--P1AI", true},
      {"a@xn--bcher-kva.xn--3e0b707e", true},
      {"a@b.xn--a", true},
      {"a@b.xn---1-", true},
      {"a@b.xn--", false},         // nothing after the prefix
      {"a@b.xn-p1ai", false},      // one hyphen: neither form
      {"a@b.yn--p1ai", false},
      {"a@b.xn--p1ai.", false},    // a final dot, as for any address
      {"a@b.xn--p_1", false},
      {"a@b.xn--p1\u00e4", false},
      {"a@b.xn--p1ai\n", false},
      {"a@xn--p1ai", false},       // the label alone is no domain
      {"a@b.x1--p1ai", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_email_pattern(c.text), c.match) << c.text;
}

TEST(EmailPattern, IsCompiledOnceAndShared) {
  // Both calls return the same object: the function-local static is built once.
  EXPECT_EQ(&email_regex(), &email_regex());
  EXPECT_EQ(email_regex().pattern(), std::string(kEmailPattern));
  // build_email_regex compiles a new regex on every call, apart from the shared one.
  EXPECT_TRUE(build_email_regex()->ok());
}

TEST(EmailPattern, HandlesAHugeCellInLinearTime) {
  // 200000 'a's, an '@' and 200000 'b's have no dot and cannot match; adding ".cc" supplies a
  // two-letter last label. RE2 runs in linear time, so both finish quickly.
  std::string big(200000, 'a');
  big += "@";
  big += std::string(200000, 'b');
  EXPECT_FALSE(matches_email_pattern(big));
  EXPECT_TRUE(matches_email_pattern(big + ".cc"));
}

class CheckEmailTest : public ::testing::Test {
 protected:
  EmailResult check(const std::string& text) {
    return runtime::block_on(rt.executor(), check_email(text, cache));
  }
  // Declared first, so the runtime exists before the cache, which is built from the resolver
  // declared just above it.
  runtime::Runtime rt{2};
  std::shared_ptr<FakeResolver> resolver = FakeResolver::create();
  cache::SharedMxCache cache = cache::MxCache::create(resolver);
};

TEST_F(CheckEmailTest, DecidesByTheLookupOutcome) {
  resolver->answer("ok.com", mx("mx.ok.com."));
  resolver->answer("nullmx.com", mx("."));
  resolver->answer("mixed.com", mx_list({{".", 0}, {"mx.mixed.com.", 10}}));
  // "..." and "" are both empty once trailing dots go, so dots.com has NoMxRecords.
  resolver->answer("dots.com", mx_list({{"...", 0}, {"", 5}}));
  resolver->answer("empty.com", mx_list({}));
  // An exchange with no final dot at preference 0 still names a mail exchanger.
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
  // An empty or all-space cell, and one starting with ';', all give an empty address with
  // InvalidFormat.
  for (const auto& c : cases) EXPECT_EQ(check(c.text), c.want) << c.text;
}

TEST_F(CheckEmailTest, LooksTheDomainUpExactlyAsWritten) {
  resolver->answer("Example.COM", mx("mx."));
  resolver->answer("example.com", mx("mx."));
  check("a@Example.COM");
  check("b@example.com");
  check("c@example.com");
  // Case differences make separate keys, while the repeated lower-case domain is asked only once.
  EXPECT_EQ(resolver->asked(), (std::vector<std::string>{"Example.COM", "example.com"}));
  EXPECT_EQ(cache->size(), 2u);
}

TEST_F(CheckEmailTest, InvalidAddressesSendNoQuery) {
  check("bad");
  check("a@b");
  EXPECT_EQ(resolver->calls(), 0u);
  // Neither "bad" nor "a@b" matches the pattern, so no entry is made.
  EXPECT_EQ(cache->size(), 0u);
}

// The pattern lets these through, but no DNS name has an empty label, a label
// over 63 bytes or more than 253 bytes: a bad format, never a failed lookup.
TEST_F(CheckEmailTest, DomainsThatCanNeverBeDnsNamesAreABadFormat) {
  const std::string l63(63, 'a');
  // Three 63-byte labels and three dots add up to 192 bytes.
  const std::string three_labels = l63 + "." + l63 + "." + l63 + ".";  // 192 bytes
  // 192 + 57 + 4 = 253 bytes; name254 is one byte over.
  const std::string name253 = three_labels + std::string(57, 'd') + ".com";
  const std::string name254 = three_labels + std::string(58, 'd') + ".com";
  ASSERT_EQ(name253.size(), 253u);
  for (const std::string& domain : {std::string(".orange.fr"), std::string("a..b.com"), std::string("a.-..com"),
                                    std::string(64, 'x') + ".com", name254}) {
    EXPECT_EQ(check("user@" + domain), (EmailResult{"user@" + domain, std::string(reason::kInvalidFormat), false}))
        << domain;
    EXPECT_FALSE(checked_domain("user@" + domain)) << domain;
  }
  // None of the five reached the resolver.
  EXPECT_EQ(resolver->calls(), 0u);
  for (const std::string& domain : {l63 + ".com", name253}) {
    resolver->answer(domain, mx("mx.example.com"));
    EXPECT_EQ(check("user@" + domain), (EmailResult{"user@" + domain, "", true})) << domain;
  }
  // Both names at the limits were looked up, one call each.
  EXPECT_EQ(resolver->calls(), 2u);
}

}  // namespace
}  // namespace twk_core::email
