#include "core/util/file_descriptor.h"

#include <unistd.h>

namespace twk_core::util {

void FileDescriptor::reset(int fd) noexcept {
  const int old = std::exchange(fd_, fd);
  // Not retried on EINTR: on Linux the descriptor is released whatever close
  // says, and a second close could hit a number another thread just got.
  if (old >= 0 && old != fd) ::close(old);
}

}  // namespace twk_core::util
