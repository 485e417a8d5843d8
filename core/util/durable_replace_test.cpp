/*
 * Tests replace_file_durably in temporary folders. After success the target holds exactly the new
 * bytes and no temporary file remains. After each kind of failure the old target is untouched and
 * the temporary file is gone. Names already taken, including links, are skipped without being
 * written through, and permission bits are kept only when keep_permissions asks. CountingNames
 * hands out predictable temporary names, so each test can place files at them in advance and count
 * how many were asked for.
 */
#include "core/util/durable_replace.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace twk_core::util {
namespace {

namespace fs = std::filesystem;
using twk_test::FileSizeLimit;
using twk_test::TempDir;

// Sorted so the comparisons below do not depend on the order in which the directory lists its
// entries.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Temporary names "tmp-0", "tmp-1", ... in the order they are asked for.
struct CountingNames {
  int next = 0;
  ReplaceOptions options(int attempts = 100) {
    ReplaceOptions o;
    // The lambda captures this, so the CountingNames must outlive every options object made from
    // it.
    o.next_temp_name = [this] { return "tmp-" + std::to_string(next++); };
    o.temp_name_attempts = attempts;
    return o;
  }
};

TEST(ReplaceFileDurably, TheTargetHoldsExactlyTheNewBytesAndNoTemporaryFileStays) {
  TempDir dir;
  CountingNames names;
  const fs::path target = dir / "out.txt";
  // Created, replaced by a shorter content, emptied.
  for (const std::string& data : {std::string(1000, 'x'), std::string("short\n"), std::string()}) {
    EXPECT_FALSE(replace_file_durably(target, data, names.options()));
    EXPECT_EQ(twk_test::read_file(target), data);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
  }
  // No name was ever taken, so each of the three replaces asked for exactly one.
  EXPECT_EQ(names.next, 3);
}

TEST(ReplaceFileDurably, AFailureKeepsTheOldFileAndRemovesTheTemporaryOne) {
  TempDir dir;
  CountingNames names;
  const fs::path target = dir / "out.txt";
  std::ofstream(target) << "earlier\n";

  std::error_code ec;
  {
    FileSizeLimit full(4096);  // the write stops part-way
    ec = replace_file_durably(target, std::string(64 * 1024, 'y'), names.options());
  }
  EXPECT_TRUE(ec == std::errc::file_too_large) << ec.message();
  EXPECT_EQ(twk_test::read_file(target), "earlier\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});

  // The rename fails: a folder with something in it stands at the target.
  const fs::path occupied = dir / "folder";
  fs::create_directories(occupied / "inside");
  // Renaming a file over a non-empty directory fails, which exercises the cleanup after the rename
  // step.
  ec = replace_file_durably(occupied, "z", names.options());
  EXPECT_TRUE(ec) << "renamed over a folder";
  EXPECT_TRUE(fs::is_directory(occupied / "inside"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "out.txt"}));

  // Nothing to write into: the system's error, nothing created.
  ec = replace_file_durably(dir / "no/such/out.txt", "z", names.options());
  EXPECT_TRUE(ec == std::errc::no_such_file_or_directory) << ec.message();
}

TEST(ReplaceFileDurably, TakenNamesArePassedOverAndNeverWrittenThrough) {
  TempDir dir;
  TempDir elsewhere;
  const fs::path victim = elsewhere / "victim";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, dir / "tmp-0");
  fs::create_symlink(elsewhere / "created", dir / "tmp-1");  // dangling
  std::ofstream(dir / "tmp-2") << "someone's file";
  const fs::path target = dir / "out.txt";

  // Three names taken, and only three to try: nothing is written.
  CountingNames few;
  // Each of the three attempts meets EEXIST, since O_EXCL refuses even a dangling link, so the
  // replace ends with file_exists.
  EXPECT_TRUE(replace_file_durably(target, "new", few.options(3)) == std::errc::file_exists);
  EXPECT_FALSE(fs::exists(target));

  CountingNames names;
  EXPECT_FALSE(replace_file_durably(target, "new", names.options()));
  EXPECT_EQ(names.next, 4);  // the fourth name was free
  EXPECT_EQ(twk_test::read_file(target), "new");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(twk_test::read_file(victim), "precious");
  EXPECT_FALSE(fs::exists(elsewhere / "created"));
  EXPECT_EQ(twk_test::read_file(dir / "tmp-2"), "someone's file");
}

TEST(ReplaceFileDurably, PermissionsAreKeptOnlyWhenAsked) {
  TempDir dir;
  CountingNames names;
  // A fixed umask makes the default mode predictable: the 0666 that create_temp asks for becomes
  // 0644.
  const mode_t old_mask = ::umask(022);
  const fs::path target = dir / "out.txt";
  std::ofstream(target) << "x";
  for (const bool keep : {true, false}) {
    ::chmod(target.c_str(), 0600);
    ReplaceOptions options = names.options();
    options.keep_permissions = keep;
    EXPECT_FALSE(replace_file_durably(target, "y", options));
    // With keep, the fchmod copies the 0600 set above; without it, the file has the umask-derived
    // 0644.
    EXPECT_EQ(mode_of(target), keep ? 0600u : 0644u) << keep;
  }
  ::umask(old_mask);
}

}  // namespace
}  // namespace twk_core::util
