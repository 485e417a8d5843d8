#pragma once
// A file descriptor with one owner, closed by that owner when it goes: moved,
// never copied, so each descriptor is closed exactly once and never after its
// number may have been handed out again.
#include <utility>

namespace twk_core::util {

class FileDescriptor {
 public:
  // Holds no descriptor.
  FileDescriptor() noexcept = default;
  // Takes `fd` (below 0: none) over; it is closed with this object.
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}

  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  // The descriptor, or -1 when none is held.
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it: the caller owns it now.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and takes `fd` over.
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

}  // namespace twk_core::util
