#include "core/fileparser/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/util/huge_pages.h"
#include "core/util/unicode.h"

namespace twk_core::fileparser {
namespace {

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

std::string system_text(int err) { return std::error_code(err, std::system_category()).message(); }

AppError open_error(int err) {
  return AppError("Cannot open file: " + system_text(err), ErrorKind::FileAccess);
}

AppError reason(std::string why) { return AppError(std::move(why), ErrorKind::FileAccess); }

}  // namespace

std::string_view file_name_of(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !is_separator(path[start - 1])) --start;
  const std::string_view name = path.substr(start, end - start);
  if (name == "." || name == "..") return {};
  return name;
}

Result<SourceKind> source_kind(std::string_view path) {
  const std::string_view name = file_name_of(path);
  const std::size_t dot = name.rfind('.');
  const std::string suffix =
      dot == std::string_view::npos ? std::string() : util::to_lower_full(name.substr(dot));
  if (!suffix.empty()) {
    if (const SourceFormat* format = find_source_format(std::string_view(suffix).substr(1))) return format->kind;
  }
  return AppError("Unsupported file format: " + suffix, ErrorKind::BadInput);
}

std::optional<AppError> missing_file_error(const std::string& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (st.type() == std::filesystem::file_type::not_found) {
    return AppError("File not found: " + path, ErrorKind::FileAccess);
  }
  return std::nullopt;
}

std::string irregular_file_reason(bool is_directory) {
  if (is_directory) return std::make_error_code(std::errc::is_a_directory).message();
  return "Not a regular file";
}

Result<int> open_regular_file(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return reason(system_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return reason(system_text(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return reason(irregular_file_reason(S_ISDIR(st.st_mode)));
  }
  // Reads of a regular file never wait anyway; the flag goes for clarity.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Result<int> open_source_file(const std::string& path) {
  Result<int> opened = open_regular_file(path);
  if (!opened) return AppError("Cannot open file: " + opened.error().message, ErrorKind::FileAccess);
  return opened;
}

Result<std::string> read_whole_file(const std::string& path) {
  Result<int> opened = open_source_file(path);
  if (!opened) return std::move(opened).error();
  const int fd = *opened;
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<std::size_t>(st.st_size) + 1);  // +1: room to see the end
    util::advise_huge_pages(data.data(), data.capacity());
  }
  // Read until end of file whatever the size said: the file may grow or shrink.
  std::size_t chunk = 1 << 16;
  for (;;) {
    const std::size_t old = data.size();
    const std::size_t want = data.capacity() > old ? data.capacity() - old : chunk;
    data.resize(old + want);
    const ssize_t n = ::read(fd, data.data() + old, want);
    if (n < 0) {
      if (errno == EINTR) {
        data.resize(old);
        continue;
      }
      return open_error(errno);
    }
    data.resize(old + static_cast<std::size_t>(n));
    if (n == 0) break;
    if (chunk < (1u << 24)) chunk *= 2;
  }
  return data;
}

}  // namespace twk_core::fileparser
