#pragma once
// A file whose bytes can be read up to a given offset and no further, as on a
// disk that has gone bad part-way or a network share that drops: served by a
// small FUSE file system of the test process itself (the kernel's own FUSE,
// spoken over /dev/fuse, no library), so that the reads under test are the
// product's own read(2) calls on a regular file. Reads at or past the offset
// fail with EIO; a read that crosses it gives the bytes before it.
//
// Mounting needs /dev/fuse and the right to mount (root, as the tests run);
// mount() says why when it cannot, and the test skips.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace twk_test {

class FailingFile {
 public:
  // `bytes` served as the one file `name` of a fresh mount, its size that of
  // `bytes`; reads from `fail_at` on fail. None, with `why_not` set, when no
  // FUSE mount can be made here.
  static std::unique_ptr<FailingFile> mount(const std::string& name, std::string bytes, std::uint64_t fail_at,
                                            std::string& why_not);
  ~FailingFile();
  FailingFile(const FailingFile&) = delete;
  FailingFile& operator=(const FailingFile&) = delete;

  // The file's path as text.
  std::string path() const;

 private:
  FailingFile(std::string name, std::string bytes, std::uint64_t fail_at);
  void serve();

  TempDir dir_;
  std::string name_;
  std::string bytes_;
  std::uint64_t fail_at_;
  int fuse_ = -1;  // the connection to the kernel
  int stop_ = -1;  // an eventfd that ends serve()
  bool mounted_ = false;
  std::thread server_;
};

}  // namespace twk_test
