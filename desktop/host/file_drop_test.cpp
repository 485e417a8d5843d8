#include "desktop/host/file_drop.h"

#include <gtest/gtest.h>

namespace twk_desktop::host {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(PathsFromUriList, TakesLocalFilesInOrderAndSkipsTheRest) {
  struct Case {
    const char* name;
    std::string list;
    Paths want;
  };
  const Case cases[] = {
      {"two files, CRLF", "file:///home/u/a.csv\r\nfile:///home/u/b.xlsx\r\n",
       {"/home/u/a.csv", "/home/u/b.xlsx"}},
      {"LF, no final line end", "file:///a.csv\nfile:///b.csv", {"/a.csv", "/b.csv"}},
      {"percent escapes", "file:///home/u/My%20List%23%25.csv\r\n", {"/home/u/My List#%.csv"}},
      {"localhost is this machine", "file://localhost/tmp/x.csv\r\nfile://LOCALHOST/tmp/y.csv",
       {"/tmp/x.csv", "/tmp/y.csv"}},
      {"short form", "file:/tmp/z.xls", {"/tmp/z.xls"}},
      {"comments and blank lines", "# from the file manager\r\n\r\nfile:///a.csv\r\n", {"/a.csv"}},
      {"other hosts and schemes", "file://server/share/a.csv\r\nhttps://x.example/a.csv\r\n", {}},
      {"broken escapes and NUL", "file:///a%2.csv\r\nfile:///a%zz.csv\r\nfile:///a%00b.csv\r\n", {}},
      {"query or fragment", "file:///a.csv?x=1\r\nfile:///b.csv#top\r\n", {}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_from_uri_list(c.list), c.want) << c.name;
  }
}

TEST(PathsFromUriList, KeepsBytesThatAreNotUtf8) {
  // A Latin-1 file name: the path must reach the interface byte for byte, so
  // that it can report the name as not valid text instead of opening another file.
  auto paths = paths_from_uri_list("file:///tmp/caf%E9.csv\r\n");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].native(), std::string("/tmp/caf\xE9.csv"));
}

}  // namespace
}  // namespace twk_desktop::host
