#include "core/fileparser/unique_texts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/util/unicode.h"

namespace twk_core::fileparser {
namespace {

UniqueTexts::Unique unique_of(const std::vector<std::string>& texts) {
  UniqueTexts u;
  for (const std::string& t : texts) u.add(t);
  return std::move(u).finish();
}

// The same judgement written plainly: a set of full lower-case keys.
UniqueTexts::Unique reference(const std::vector<std::string>& texts) {
  UniqueTexts::Unique out;
  std::unordered_set<std::string> keys;
  for (const std::string& t : texts) {
    if (keys.insert(util::to_lower_full(t)).second) out.texts.push_back(t);
    else ++out.repeats;
  }
  return out;
}

TEST(UniqueTexts, KeepsTheFirstTextOfEachKey) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> kept;
    std::uint64_t repeats;
  };
  const std::vector<Case> cases = {
      {{"a@x.org"}, {"a@x.org"}, 0},
      {{"Ann@X.org", "ann@x.org", "ANN@X.ORG", "bob@x.org"}, {"Ann@X.org", "bob@x.org"}, 2},
      // Kelvin sign (3 bytes) lowers to an ASCII k: the same key as "K" and "k".
      {{"\xE2\x84\xAA@x.org", "k@x.org", "K@x.org"}, {"\xE2\x84\xAA@x.org"}, 2},
      {{"k@x.org", "\xE2\x84\xAA@x.org"}, {"k@x.org"}, 1},
      {{"\xC3\x89VE@x.org", "\xC3\xA9ve@x.org", "eve@x.org"}, {"\xC3\x89VE@x.org", "eve@x.org"}, 1},
      // Full lower case of "SS" is "ss", of "ß" stays "ß": two keys.
      {{"STRASSE", "stra\xC3\x9F" "e", "strasse"}, {"STRASSE", "stra\xC3\x9F" "e"}, 1},
      {{"a", "A", "b", "B", "a"}, {"a", "b"}, 3},
  };
  for (const Case& c : cases) {
    const UniqueTexts::Unique u = unique_of(c.in);
    EXPECT_EQ(u.texts, c.kept) << c.in.front();
    EXPECT_EQ(u.repeats, c.repeats) << c.in.front();
  }
}

// Enough texts for several batches handed to the second thread, repeats far
// apart and across batch edges, some non-ASCII and a few very long texts.
std::vector<std::string> many_texts(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = rng() % (n / 2 + 1);
    std::string t = (rng() % 2 ? "User" : "user") + std::to_string(k) + (rng() % 7 == 0 ? "@\xC3\x89x.org" : "@ex.org");
    if (rng() % 3 == 0) {
      for (char& ch : t) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    }
    texts.push_back(std::move(t));
    if (i % 20000 == 19999) texts.push_back(std::string(3u << 20, 'l') + std::to_string(i % 2));
  }
  return texts;
}

TEST(UniqueTexts, ManyTextsMatchThePlainJudgement) {
  for (const std::size_t n : {8191u, 8192u, 8193u, 60000u}) {
    const std::vector<std::string> texts = many_texts(n, static_cast<unsigned>(n));
    const UniqueTexts::Unique want = reference(texts);
    const UniqueTexts::Unique got = unique_of(texts);
    EXPECT_EQ(got.repeats, want.repeats) << n;
    EXPECT_TRUE(got.texts == want.texts) << n;
  }
}

TEST(UniqueTexts, RoomAskedForLateChangesNothing) {
  const std::vector<std::string> texts = many_texts(40000, 7);
  UniqueTexts u;
  u.reserve(10);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i == 30000) u.reserve(200000);
    u.add(texts[i]);
  }
  const UniqueTexts::Unique got = std::move(u).finish();
  const UniqueTexts::Unique want = reference(texts);
  EXPECT_EQ(got.repeats, want.repeats);
  EXPECT_TRUE(got.texts == want.texts);
}

TEST(UniqueTexts, DroppedOrReplacedWhileTheSecondThreadRunsEndsCleanly) {
  const std::vector<std::string> texts = many_texts(50000, 3);
  {
    UniqueTexts dropped;
    for (const std::string& t : texts) dropped.add(t);
  }  // no finish: the second thread is stopped and joined
  UniqueTexts u;
  for (const std::string& t : texts) u.add(t);
  u = UniqueTexts();  // as a reader starting over does
  u.add("Only@x.org");
  u.add("only@X.org");
  const UniqueTexts::Unique got = std::move(u).finish();
  EXPECT_EQ(got.texts, (std::vector<std::string>{"Only@x.org"}));
  EXPECT_EQ(got.repeats, 1u);
}

}  // namespace
}  // namespace twk_core::fileparser
