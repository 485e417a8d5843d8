/*
 * Checks the window description's defaults and that only the exact theme text "dark" picks the
 * dark background.
 */
#include "desktop/window_description.h"

#include <gtest/gtest.h>

namespace twk_desktop {
namespace {

TEST(Window, DescriptionFromTheStoredTheme) {
  // The defaults give the light background, so their theme is not exactly "dark".
  SettingsData settings = SettingsData::defaults();
  const WindowDescription light = describe_window(settings);
  EXPECT_EQ(light.title, "");
  EXPECT_EQ(light.inner_size, (LogicalSize{1024, 720}));
  EXPECT_EQ(light.min_inner_size, (LogicalSize{720, 560}));
  EXPECT_TRUE(light.resizable);
  EXPECT_FALSE(light.menu_bar);
  EXPECT_EQ(light.background, (Rgba{250, 250, 251, 255}));

  struct Case {
    const char* theme;
    Rgba background;
  };
  // A different case, a leading or trailing space and the empty text all fall back to light.
  for (const Case& c : {Case{"dark", {14, 14, 16, 255}}, Case{"Dark", {250, 250, 251, 255}},
                        Case{" dark", {250, 250, 251, 255}}, Case{"dark ", {250, 250, 251, 255}},
                        Case{"", {250, 250, 251, 255}}, Case{"light", {250, 250, 251, 255}}}) {
    settings.theme = c.theme;
    EXPECT_EQ(describe_window(settings).background, c.background) << '"' << c.theme << '"';
  }
}

}  // namespace
}  // namespace twk_desktop
