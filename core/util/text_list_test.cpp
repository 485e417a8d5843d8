/*
 * Exercises TextList's storage of texts including empty ones, both equalities, range appends, and
 * keep_parts rewriting the buffer while each text is seen intact and in order.
 */
#include "core/util/text_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace twk_core::util {
namespace {

TEST(TextList, HoldsTextsInOrderWithEmptyOnes) {
  TextList l{"a@x.org", "", "bob@example.com", ""};
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "a@x.org");
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], "bob@example.com");
  EXPECT_EQ(l.back(), "");
  // 22 is 7 + 0 + 15 + 0: an empty text adds an end offset but no bytes.
  EXPECT_EQ(l.text_bytes(), 22u);
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.end()),
            (std::vector<std::string>{"a@x.org", "", "bob@example.com", ""}));
  EXPECT_EQ(l, (std::vector<std::string>{"a@x.org", "", "bob@example.com", ""}));
  EXPECT_NE(l, (std::vector<std::string>{"a@x.org", "", "bob@example.com"}));
  // The same bytes cut apart differently are another list.
  EXPECT_NE(TextList({"ab", "c"}), TextList({"a", "bc"}));
  EXPECT_EQ(TextList({"ab", "c"}), TextList(std::vector<std::string>{"ab", "c"}));
}

TEST(TextList, AppendsRangesOfAnotherList) {
  const TextList src{"one", "two", "", "four", "five"};
  TextList out{"zero"};
  out.append(src, 1, 3);
  out.append(src, 3, 3);  // nothing
  out.append(src, 3, 5);
  EXPECT_EQ(out, (std::vector<std::string>{"zero", "two", "", "four", "five"}));
  TextList whole;
  whole.append(src, 0, src.size());
  EXPECT_EQ(whole, src);
}

TEST(TextList, KeepsPartsInPlace) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  // keep: drop texts starting with "-", keep the text after a leading space
  // (a part starting inside its text), keep the rest whole.
  const auto keep = [](std::size_t, std::string_view t) -> std::optional<std::string_view> {
    if (!t.empty() && t.front() == '-') return std::nullopt;
    // For " dd " the part is substr(1, 2), "dd", which starts one byte inside its text; for " "
    // the length is 0, which keeps an empty text.
    if (!t.empty() && t.front() == ' ') return t.substr(1, t.size() > 2 ? t.size() - 2 : 0);
    return t;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"a", "b"}, {"a", "b"}},
      {{"-a", "b", "-c", " dd ", "e"}, {"b", "dd", "e"}},
      {{" x ", " ", "-", ""}, {"x", "", ""}},
      {{"-1", "-2"}, {}},
      {{std::string(1000, 'q'), "-z", " " + std::string(500, 'w') + " "}, {std::string(1000, 'q'), std::string(500, 'w')}},
  };
  for (const Case& c : cases) {
    TextList l(c.in);
    std::vector<std::size_t> seen;
    l.keep_parts([&](std::size_t i, std::string_view t) {
      seen.push_back(i);
      EXPECT_EQ(t, c.in[i]);  // every text is intact when it is looked at
      return keep(i, t);
    });
    EXPECT_EQ(l, c.out);
    EXPECT_EQ(seen.size(), c.in.size());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  }
}

}  // namespace
}  // namespace twk_core::util
