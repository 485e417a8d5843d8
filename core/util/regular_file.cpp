#include "core/util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "core/util/huge_pages.h"

namespace twk_core::util {
namespace {

class FileRefusalCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file refusal"; }
  std::string message(int value) const override {
    switch (static_cast<FileRefusal>(value)) {
      case FileRefusal::NotRegularFile: return "Not a regular file";
    }
    return "Unknown file refusal";
  }
};

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

const std::error_category& file_refusal_category() noexcept {
  static const FileRefusalCategory category;
  return category;
}

std::error_code make_error_code(FileRefusal refusal) noexcept {
  return {static_cast<int>(refusal), file_refusal_category()};
}

error::Expected<FileDescriptor, std::error_code> open_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  // O_NOCTTY: a terminal opened here never becomes the process's own.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return last_error();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(st.st_mode)) return make_error_code(FileRefusal::NotRegularFile);
  // Reads of a regular file never wait anyway; the flag goes for clarity.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

error::Expected<std::string, std::error_code> read_up_to(const FileDescriptor& file, std::size_t limit) {
  std::string data;
  struct stat st {};
  if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, limit));
    data.reserve(size + 1);  // +1: room to see the end
    advise_huge_pages(data.data(), data.capacity());
  }
  // Read until end of file whatever the size said: the file may grow or shrink.
  std::size_t chunk = 1 << 16;
  while (data.size() <= limit) {
    const std::size_t old = data.size();
    std::size_t want = data.capacity() > old ? data.capacity() - old : chunk;
    if (limit - old < want) want = limit - old + 1;
    data.resize(old + want);
    const ssize_t n = ::read(file.get(), data.data() + old, want);
    if (n < 0) {
      const std::error_code failed = last_error();
      data.resize(old);
      if (failed == std::errc::interrupted) continue;
      return failed;
    }
    data.resize(old + static_cast<std::size_t>(n));
    if (n == 0) break;
    if (chunk < (std::size_t{1} << 24)) chunk *= 2;
  }
  return data;
}

}  // namespace twk_core::util
