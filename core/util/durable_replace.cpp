#include "core/util/durable_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace twk_core::util {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::filesystem::path folder_of(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

// A new, empty file in `dir`, opened for writing, or -1 with errno set. A
// name that exists (a file, or a link someone placed there) is passed over.
int create_temp(const std::filesystem::path& dir, const ReplaceOptions& options, std::filesystem::path& temp) {
  for (int attempt = 0; attempt < options.temp_name_attempts; ++attempt) {
    temp = dir / options.next_temp_name();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::error_code write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Makes a finished rename durable; a failure here changes nothing on disk.
void sync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::error_code replace_file_durably(const std::filesystem::path& target, std::string_view data,
                                     const ReplaceOptions& options) {
  const std::filesystem::path dir = folder_of(target);
  std::filesystem::path temp;
  const int fd = create_temp(dir, options, temp);
  if (fd < 0) return last_error();
  struct stat existing {};
  if (options.keep_permissions && ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    ::fchmod(fd, existing.st_mode & 07777);
  }

  std::error_code result = write_all(fd, data);
  // On the disk before the rename, so the target's name never shows a partial file.
  if (!result && ::fsync(fd) != 0) result = last_error();
  if (::close(fd) != 0 && !result) result = last_error();
  if (!result && ::rename(temp.c_str(), target.c_str()) != 0) result = last_error();
  if (result) {
    ::unlink(temp.c_str());  // the target, if there was one, is as it was
    return result;
  }
  sync_folder(dir);
  return {};
}

}  // namespace twk_core::util
