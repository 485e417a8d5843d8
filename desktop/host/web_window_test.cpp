#include "desktop/host/web_window.h"

#include <gtest/gtest.h>

#include "desktop/host/native_file_dialogs.h"

namespace twk_desktop::host {
namespace {

TEST(AppPageUri, OnlyTheAppsOwnPageIsAllowed) {
  EXPECT_TRUE(is_app_page_uri("tarnwick://app/"));
  EXPECT_TRUE(is_app_page_uri("tarnwick://app/#results"));
  for (const char* other : {"tarnwick://app/x", "tarnwick://app", "tarnwick://app/?q", "tarnwick://apps/",
                            "file:///home/u/list.csv", "https://tarnwick.example/", "about:blank",
                            "TARNWICK://app/", ""}) {
    EXPECT_FALSE(is_app_page_uri(other)) << other;
  }
}

TEST(FileFilterGlob, MatchesTheExtensionInAnyLetterCase) {
  EXPECT_EQ(case_insensitive_glob("csv"), "*.[cC][sS][vV]");
  EXPECT_EQ(case_insensitive_glob("XLSX"), "*.[xX][lL][sS][xX]");
  EXPECT_EQ(case_insensitive_glob("7z"), "*.7[zZ]");
  EXPECT_EQ(case_insensitive_glob("a*"), "*.[aA]\\*");
}

}  // namespace
}  // namespace twk_desktop::host
