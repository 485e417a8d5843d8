/*
 * Checks that OnceCell reads null while empty and keeps its first value.
 */
#include "desktop/stored_settings.h"

#include <gtest/gtest.h>

namespace twk_desktop {
namespace {

TEST(StoredSettings, OnceCellKeepsTheFirstValue) {
  OnceCell<SettingsData> cell;
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_TRUE(cell.set(SettingsData{"dark", 3, false}));
  // The second set returns false and leaves the first record in place.
  EXPECT_FALSE(cell.set(SettingsData::defaults()));
  ASSERT_NE(cell.get(), nullptr);
  EXPECT_EQ(*cell.get(), (SettingsData{"dark", 3, false}));
}

}  // namespace
}  // namespace twk_desktop
