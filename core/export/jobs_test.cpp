/*
 * Tests of write_whole_file against real temporary folders. A replaced target keeps its permission
 * bits. A write cut short by a file size limit leaves the old file, or no file at all, as it was.
 * A missing folder gives the system's error code. Each test also lists the folder with names_in,
 * so a temporary file left behind would show as an extra name.
 */
#include "core/export/jobs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/support/file_size_limit.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace twk_core::export_ {
namespace {

using twk_test::FileSizeLimit;
using twk_test::TempDir;

// Sorted, so the comparisons do not depend on the order in which directory_iterator yields
// entries.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteWholeFile, ReplacesTheTargetWholeAndKeepsItsPermissions) {
  TempDir dir;
  const auto target = dir.path() / "out.csv";
  std::ofstream(target) << std::string(1000, 'x');
  ::chmod(target.c_str(), 0600);

  EXPECT_FALSE(write_whole_file(target, "short\n"));
  EXPECT_EQ(twk_test::read_file(target), "short\n");
  // The target is replaced by a renamed new file, so finding 0600 here shows that the new file was
  // given the old file's mode. The 07777 mask drops the file-type bits of st_mode.
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.csv"});

  const auto fresh = dir.path() / "new.csv";
  // An empty write still creates a regular file; it does not skip the write.
  EXPECT_FALSE(write_whole_file(fresh, ""));
  EXPECT_TRUE(std::filesystem::is_regular_file(fresh));
  EXPECT_EQ(twk_test::read_file(fresh), "");
}

TEST(WriteWholeFile, AFailedWriteLeavesTheOldFileAndNothingPartial) {
  TempDir dir;
  const auto target = dir.path() / "list-cleaned.csv";
  std::ofstream(target) << "the user's earlier export\n";
  std::error_code ec;
  {
    // Inside this scope the 64 KiB write meets the 4096-byte cap and fails with file_too_large.
    FileSizeLimit full(4096);
    ec = write_whole_file(target, std::string(64 * 1024, 'y'));
  }
  EXPECT_TRUE(ec == std::errc::file_too_large) << ec.message();
  EXPECT_EQ(twk_test::read_file(target), "the user's earlier export\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"list-cleaned.csv"});

  // Nothing there before: nothing there after.
  {
    FileSizeLimit full(4096);
    ec = write_whole_file(dir.path() / "new.csv", std::string(64 * 1024, 'y'));
  }
  // Here any error will do; the test checks that no file named new.csv is left.
  EXPECT_TRUE(ec);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"list-cleaned.csv"});
}

TEST(WriteWholeFile, AFolderThatIsNotThereIsTheSystemsError) {
  TempDir dir;
  const auto ec = write_whole_file(dir.path() / "no/such/dir.csv", "x");
  EXPECT_TRUE(ec == std::errc::no_such_file_or_directory) << ec.message();
}

}  // namespace
}  // namespace twk_core::export_
