#include "core/fileparser/workbook_common/text_limit.h"

#include <gtest/gtest.h>

#include "core/fileparser/workbook_common/cell_name.h"

namespace twk_core::fileparser::workbook_common {
namespace {

TEST(TextLimit, CountsUtf16UnitsAndNamesCells) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("a\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80"), 5u);  // a, é, 東 once, an emoji twice
  EXPECT_FALSE(text_too_long(std::string(32'767, 'a')));
  EXPECT_TRUE(text_too_long(std::string(32'768, 'a')));
  EXPECT_EQ(cell_name(0, 0), "A1");
  EXPECT_EQ(cell_name(11, 1), "B12");
  EXPECT_EQ(cell_name(0, 25), "Z1");
  EXPECT_EQ(cell_name(0, 26), "AA1");
  EXPECT_EQ(cell_name(1'048'575, 16'383), "XFD1048576");
}

}  // namespace
}  // namespace twk_core::fileparser::workbook_common
