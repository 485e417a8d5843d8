#include "core/util/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

namespace twk_core::util {
namespace {

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptor, ClosesWhatItHoldsWhenItGoes) {
  int n = -1;
  {
    FileDescriptor fd(open_null());
    n = fd.get();
    ASSERT_GE(n, 0);
    EXPECT_TRUE(fd);
    EXPECT_TRUE(is_open(n));
  }
  EXPECT_FALSE(is_open(n));
  const FileDescriptor none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.get(), -1);
}

// A move hands the one descriptor on: the object moved from closes nothing,
// not even the number once it is given out again after the owner closed it.
TEST(FileDescriptor, MovesHandTheDescriptorOnAndItIsClosedOnce) {
  FileDescriptor reused;
  int n = -1;
  {
    FileDescriptor a(open_null());
    n = a.get();
    FileDescriptor b(std::move(a));
    EXPECT_EQ(a.get(), -1);
    EXPECT_EQ(b.get(), n);
    EXPECT_TRUE(is_open(n));
    {
      FileDescriptor c;
      c = std::move(b);
      EXPECT_EQ(b.get(), -1);
      EXPECT_EQ(c.get(), n);
    }
    EXPECT_FALSE(is_open(n));
    // The lowest free number: the one just closed.
    reused.reset(open_null());
    ASSERT_EQ(reused.get(), n);
  }
  EXPECT_TRUE(is_open(n)) << "an object moved from closed the descriptor again";
}

TEST(FileDescriptor, MoveAssignmentClosesTheOldDescriptor) {
  FileDescriptor a(open_null());
  FileDescriptor b(open_null());
  const int old = a.get();
  const int kept = b.get();
  a = std::move(b);
  EXPECT_FALSE(is_open(old));
  EXPECT_EQ(a.get(), kept);
  EXPECT_TRUE(is_open(kept));

  FileDescriptor& same = a;
  a = std::move(same);
  EXPECT_EQ(a.get(), kept);
  EXPECT_TRUE(is_open(kept));
}

TEST(FileDescriptor, ReleaseGivesItUpAndResetClosesIt) {
  FileDescriptor fd(open_null());
  const int n = fd.release();
  EXPECT_FALSE(fd);
  fd.reset();
  EXPECT_TRUE(is_open(n));
  fd.reset(n);
  EXPECT_EQ(fd.get(), n);
  fd.reset();
  EXPECT_FALSE(is_open(n));
  EXPECT_EQ(fd.get(), -1);
}

}  // namespace
}  // namespace twk_core::util
