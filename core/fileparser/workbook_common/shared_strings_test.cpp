/*
 * Checks that strings, including an empty one and one with an embedded NUL, read back intact.
 */
#include "core/fileparser/workbook_common/shared_strings.h"

#include <gtest/gtest.h>

namespace twk_core::fileparser::workbook_common {
namespace {

TEST(SharedStrings, OneBufferWithEndOffsets) {
  SharedStrings strings;
  ASSERT_TRUE(strings.push_back("ab"));
  ASSERT_TRUE(strings.push_back(""));
  // The explicit length keeps the NUL byte in the text, so only the stored end offsets can mark
  // where each string stops.
  ASSERT_TRUE(strings.push_back(std::string("c\0d", 3)));
  ASSERT_EQ(strings.size(), 3u);
  EXPECT_EQ(strings[0], "ab");
  EXPECT_EQ(strings[1], "");
  EXPECT_EQ(strings[2], std::string("c\0d", 3));
  strings.clear();
  EXPECT_EQ(strings.size(), 0u);
}

}  // namespace
}  // namespace twk_core::fileparser::workbook_common
