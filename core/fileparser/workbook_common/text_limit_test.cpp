#include "core/fileparser/workbook_common/text_limit.h"

#include <gtest/gtest.h>

namespace twk_core::fileparser::workbook_common {
namespace {

TEST(TextLimit, CountsUtf16Units) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("a\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80"), 5u);  // a, é, 東 once, an emoji twice
  EXPECT_FALSE(text_too_long(std::string(32'767, 'a')));
  EXPECT_TRUE(text_too_long(std::string(32'768, 'a')));
}

}  // namespace
}  // namespace twk_core::fileparser::workbook_common
