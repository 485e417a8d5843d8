#include "core/util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/in_time.h"
#include "tests/support/temp_dir.h"

namespace twk_core::util {
namespace {

namespace fs = std::filesystem;
using twk_test::TempDir;

TEST(OpenRegularFile, OpensARegularFileOrALinkToOneForBlockingReads) {
  TempDir dir;
  const std::string file = dir.write("list.csv", "a,b\n");
  fs::create_symlink(file, dir / "link");
  for (const fs::path& path : {fs::path(file), dir / "link"}) {
    auto opened = open_regular_file(path);
    ASSERT_TRUE(opened.ok()) << path << ": " << opened.error().message();
    const int fd = opened->get();
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << path;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << path;
    auto bytes = read_up_to(*opened);
    ASSERT_TRUE(bytes.ok()) << path;
    EXPECT_EQ(*bytes, "a,b\n") << path;
  }
}

// Anything but a regular file is refused, each with its own reason, and a
// FIFO (or a link to one) at once: opening it never waits for a writer.
TEST(OpenRegularFile, RefusesWhatIsNoRegularFileAtOnce) {
  TempDir dir;
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir / "to-pipe");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "gone", dir / "dangling");
  const std::error_condition not_regular = make_error_code(FileRefusal::NotRegularFile).default_error_condition();
  struct Case {
    fs::path path;
    std::error_condition why;
    std::string text;
  };
  const Case cases[] = {
      {fifo, not_regular, "Not a regular file"},
      {dir / "to-pipe", not_regular, "Not a regular file"},
      {"/dev/null", not_regular, "Not a regular file"},
      {dir / "folder", std::errc::is_a_directory, "Is a directory"},
      {dir / "gone", std::errc::no_such_file_or_directory, "No such file or directory"},
      {dir / "dangling", std::errc::no_such_file_or_directory, "No such file or directory"},
      {dir / "folder" / "x" / "y", std::errc::no_such_file_or_directory, "No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(twk_test::returns_true_in_time([&] {
      auto opened = open_regular_file(c.path);
      return !opened.ok() && opened.error() == c.why && opened.error().message() == c.text;
    })) << c.path;
  }
}

// The read stops once it holds one byte more than the limit, however long the
// file is, so that a caller sees the file is longer without holding it.
TEST(ReadUpTo, StopsOneBytePastTheLimit) {
  TempDir dir;
  struct Case {
    std::size_t size;
    std::size_t limit;
    std::size_t got;
  };
  const Case cases[] = {
      {0, 10, 0}, {10, 10, 10}, {11, 10, 11}, {5000, 10, 11}, {200'000, 0, 1}, {200'000, 199'999, 200'000},
  };
  for (const Case& c : cases) {
    std::string bytes(c.size, 'x');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    auto opened = open_regular_file(dir.write("file", bytes));
    ASSERT_TRUE(opened.ok());
    auto read = read_up_to(*opened, c.limit);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, bytes.substr(0, c.got)) << c.size << " bytes, limit " << c.limit;
  }
  // A huge (sparse) file: only the limit and one byte are read, not its size.
  const std::string huge = dir.write("huge", "start");
  fs::resize_file(huge, std::uintmax_t{1} << 30);
  auto opened = open_regular_file(huge);
  ASSERT_TRUE(opened.ok());
  auto read = read_up_to(*opened, 1 << 20);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->size(), (std::size_t{1} << 20) + 1);
  EXPECT_TRUE(read->starts_with("start"));
}

TEST(ReadUpTo, AFailedReadIsTheSystemsError) {
  TempDir dir;
  // A descriptor open for writing only cannot be read.
  FileDescriptor write_only(::open(dir.write("file", "abc").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(write_only);
  auto read = read_up_to(write_only);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), std::errc::bad_file_descriptor);
}

}  // namespace
}  // namespace twk_core::util
