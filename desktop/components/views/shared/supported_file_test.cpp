#include "desktop/components/views/shared/supported_file.h"

#include <gtest/gtest.h>

namespace twk_desktop::components::views::shared {
namespace {

TEST(IsSupportedFile, DecidedByTheLastComponentsExtensionIgnoringAsciiCase) {
  const struct {
    const char* path;
    bool supported;
  } cases[] = {
      {"/home/u/list.csv", true},
      {"/home/u/LIST.CSV", true},
      {"book.XlSx", true},
      {"old.xls", true},
      {"..csv", true},               // the last dot is not the first character
      {"/data/report.csv/.", true},  // a trailing "." step is no component
      {"\xff\xfe.csv", true},        // only the extension has to be text
      {"macro.xlsm", false},
      {"notes.txt", false},
      {"list.csv.bak", false},
      {"trailing.", false},  // an empty extension
      {".csv", false},       // a hidden name without extension
      {"csv", false},
      {"/data/folder.csv/README", false},  // the only dot is in a folder name
      {"/data/..", false},
      {"/", false},
      {"", false},
      {"list.c\xffsv", false},  // an extension that is not UTF-8
      {"list.csv ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_supported_file(c.path), c.supported) << c.path;
  }
}

}  // namespace
}  // namespace twk_desktop::components::views::shared
