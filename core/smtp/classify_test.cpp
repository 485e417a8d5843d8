#include "core/smtp/classify.h"

#include <gtest/gtest.h>

namespace twk_core::smtp {
namespace {

using C = ReplyCategory;

struct Row {
  std::uint16_t code;
  const char* text;
  bool by_text;
  ReplyCategory category;
};

TEST(ClassifyReply, Table) {
  const Row rows[] = {
      // Codes alone.
      {250, "2.1.5 Ok", false, C::RecipientOk},
      {251, "User not local; will forward", false, C::RecipientOk},
      {252, "Cannot VRFY user", false, C::Unclear},
      {354, "go ahead", false, C::Unclear},
      {421, "4.7.0 Try again later, closing", false, C::ServiceUnavailable},
      {450, "4.2.2 mailbox full", false, C::Unclear},
      {452, "too many recipients", false, C::Unclear},
      {600, "5.1.1 user unknown", false, C::Unclear},
      // The special 550 marker comes before the class-4 / 5.7 veto.
      {550, "5.7.1 Recipient address rejected AS(201806281)", false, C::RecipientUnknown},
      {551, "AS(201806281)", false, C::Unclear},
      // Veto: a class-4 or 5.7.x code anywhere.
      {550, "5.7.1 user unknown", false, C::Unclear},
      {550, "5.1.1 user unknown (4.4.1 later)", false, C::Unclear},
      {552, "[5.7.26] unauthenticated mail", false, C::Unclear},
      // The first code decides when it is of class 5.
      {550, "5.1.1 user unknown", false, C::RecipientUnknown},
      {550, "5.1.1 <x@example.com>: Recipient address rejected: policy", false, C::RecipientUnknown},
      {553, "#5.1.6 moved", false, C::RecipientUnknown},
      {550, "5.1.10 RESOLVER.ADR.RecipientNotFound", false, C::RecipientUnknown},
      {550, "5.1.7 bad sender", false, C::Unclear},
      {550, "5.1.8 user unknown", false, C::Unclear},
      {550, "5.2.1 user is inactive", false, C::RecipientDisabled},
      {550, "5.2.1 blocked by policy", false, C::Unclear},
      {552, "5.2.2 mailbox full", false, C::RecipientFull},
      {550, "(5.2.2) spam suspected", false, C::Unclear},
      {550, "5.3.0 user unknown", false, C::Unclear},
      {550, "5.4.1 user unknown", false, C::Unclear},
      {553, "5.5.1 user unknown", false, C::Unclear},
      // Other class-5 codes fall through to the text rule.
      {550, "5.1.2 no such user", true, C::RecipientUnknown},
      {550, "5.0.0 mailbox disabled", true, C::RecipientDisabled},
      {550, "5.6.0 nothing matches", true, C::Unclear},
      // The first code is 2.x.x: the text rule decides even though 5.1.1 follows.
      {550, "2.0.0 then 5.1.1 user unknown", true, C::RecipientUnknown},
      {550, "2.0.0 then 5.1.1 no keyword here", true, C::Unclear},
      // Text rule: POLICY vetoes; then FULL, DISABLED, MISSING in that order.
      {550, "User unknown by policy", true, C::Unclear},
      {550, "mailbox full", true, C::RecipientFull},
      {552, "Over Quota", true, C::RecipientFull},
      {550, "account disabled: user unknown", true, C::RecipientDisabled},
      {550, "mailbox full and user unknown", true, C::RecipientFull},
      {553, "No such user here", true, C::RecipientUnknown},
      {550, "requested action not taken", true, C::Unclear},
      // Only 550, 552, 553 and 554 have text rules.
      {551, "user unknown", false, C::Unclear},
      {501, "user unknown", false, C::Unclear},
      // 554
      {554, "This Google account doesn't have a mailbox", true, C::RecipientUnknown},
      {554, "doesn't have a mailbox", false, C::Unclear},
      {554, "account doesn't have a mailbox, spam", false, C::Unclear},
      {554, "5.1.1 user unknown", false, C::Unclear},
      // Keywords match inside words; " rate" needs its blank.
      {550, "blocked user unknown", true, C::Unclear},
      {550, "unverified user unknown", true, C::Unclear},
      {550, "generate: user unknown", true, C::RecipientUnknown},
      {550, "sending rate: user unknown", true, C::Unclear},
      // Curly apostrophe is not the ASCII one.
      {550, "mailbox doesn\xE2\x80\x99t exist", true, C::Unclear},
      {550, "mailbox doesn't exist", true, C::RecipientUnknown},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.code) + " " + r.text);
    EXPECT_EQ(classify_reply({r.code, r.text}), (Classification{r.by_text, r.category}));
  }
}

TEST(ClassifyReply, TooManyRecipients) {
  EXPECT_TRUE(is_too_many_recipients({452, "Too many recipients"}));
  EXPECT_TRUE(is_too_many_recipients({451, "4.5.3 slow down"}));
  EXPECT_TRUE(is_too_many_recipients({450, "(#4.5.3)"}));
  EXPECT_FALSE(is_too_many_recipients({452, "4.2.2 mailbox full"}));
  EXPECT_FALSE(is_too_many_recipients({453, "too many recipients"}));
  // 552 is the old code for the same answer; its enhanced code is 5.5.3.
  EXPECT_TRUE(is_too_many_recipients({552, "5.5.3 Too many recipients"}));
  EXPECT_TRUE(is_too_many_recipients({552, "too many recipients"}));
  EXPECT_TRUE(is_too_many_recipients({552, "#5.5.3 slow down"}));
  EXPECT_FALSE(is_too_many_recipients({552, "5.2.2 mailbox full"}));
  EXPECT_FALSE(is_too_many_recipients({552, "4.5.3 odd"}));
  EXPECT_FALSE(is_too_many_recipients({550, "5.5.3 too many"}));
  EXPECT_FALSE(is_too_many_recipients({553, "too many recipients"}));
}

TEST(EnhancedStatus, Tokens) {
  struct T {
    const char* token;
    std::optional<EnhancedStatus> want;
  };
  const T rows[] = {
      {"5.1.1", EnhancedStatus{5, 1, 1}},
      {"5.1.1.", EnhancedStatus{5, 1, 1}},
      {"+5.1.1", EnhancedStatus{5, 1, 1}},
      {"2.0.0", EnhancedStatus{2, 0, 0}},
      {"4.9.999", EnhancedStatus{4, 9, 999}},
      {"005.01.001", EnhancedStatus{5, 1, 1}},
      {"5.1", std::nullopt},
      {"5.1.1.1", std::nullopt},
      {"5.1.1..", std::nullopt},
      {"3.1.1", std::nullopt},
      {"5.10.1", std::nullopt},
      {"5.1.1000", std::nullopt},
      {"256.1.1", std::nullopt},
      {"5.65536.1", std::nullopt},
      {"-5.1.1", std::nullopt},
      {"5.+.1", std::nullopt},
      {"5..1", std::nullopt},
      {"5.1.x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.token);
    EXPECT_EQ(parse_enhanced_status(r.token), r.want);
  }
  EXPECT_EQ(trim_status_token("#(5.2.2);"), "5.2.2");
  EXPECT_EQ(trim_status_token("<'\"[]>,:"), "");
  EXPECT_EQ(trim_status_token("{5.1.1}"), "{5.1.1}");
  int separators = 0;
  for (int c = 0; c < 128; ++c) separators += is_status_separator(static_cast<char>(c));
  EXPECT_EQ(separators, 12);
}

TEST(EnhancedStatus, FoundInTextOrderAcrossUnicodeWhiteSpace) {
  const auto found = find_enhanced_statuses(
      "#5.1.1\xC2\xA0(4.4.1)\t\t2.0.0.\xE3\x80\x80x5.1.1 [5.7.1],");
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], (EnhancedStatus{5, 1, 1}));
  EXPECT_EQ(found[1], (EnhancedStatus{4, 4, 1}));
  EXPECT_EQ(found[2], (EnhancedStatus{2, 0, 0}));
  EXPECT_EQ(found[3], (EnhancedStatus{5, 7, 1}));
}

TEST(KeywordTables, ExactSizes) {
  EXPECT_EQ(kPolicyKeywords.size(), 45u);
  EXPECT_EQ(kFullKeywords.size(), 5u);
  EXPECT_EQ(kDisabledKeywords.size(), 6u);
  EXPECT_EQ(kMissingKeywords.size(), 19u);
  for (auto w : kPolicyKeywords) EXPECT_FALSE(w.empty());
}

}  // namespace
}  // namespace twk_core::smtp
