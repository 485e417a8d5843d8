#include "core/export/jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

// The jobs hand the closure straight to spawn_blocking instead of awaiting it
// in a coroutine of their own: g++ 12 destroys captures of a temporary closure
// inside a co_await expression twice.
namespace twk_core::export_ {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::atomic<std::uint64_t> temp_counter{0};

// A new, empty file beside `target` for the bytes, opened for writing. Created
// exclusively and never through a link: a name that exists (a file or a link
// someone placed there) is passed over for the next one.
int create_temp_beside(const std::filesystem::path& target, std::filesystem::path& temp) {
  const std::filesystem::path dir = target.parent_path();
  // A part of the name only, so that a long name still leaves room for the suffix.
  const std::string stem = "." + target.filename().string().substr(0, 96) + ".tmp-" + std::to_string(::getpid()) +
                           "-" +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = (dir.empty() ? std::filesystem::path(".") : dir) / (stem + std::to_string(temp_counter.fetch_add(1)));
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
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view data) {
  std::filesystem::path temp;
  const int fd = create_temp_beside(path, temp);
  if (fd < 0) return last_error();
  // A file that is replaced keeps its permissions, as it would when rewritten in place.
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 07777);

  std::error_code result = write_all(fd, data);
  // On the disk before the rename, so the new name never shows a partial file.
  if (!result && ::fsync(fd) != 0) result = last_error();
  if (::close(fd) != 0 && !result) result = last_error();
  if (!result && ::rename(temp.c_str(), path.c_str()) != 0) result = last_error();
  if (result) {
    ::unlink(temp.c_str());  // the target, if there was one, is as it was
    return result;
  }
  sync_folder(path.parent_path());
  return {};
}

runtime::Task<runtime::JobResult<fileparser::FileAnalysis>> analyze_file_job(runtime::Executor pool,
                                                                             std::string path) {
  return runtime::spawn_blocking(
      std::move(pool), [path = std::move(path)] { return fileparser::analyze_file(path); });
}

runtime::Task<runtime::JobResult<fileparser::ParsedEmails>> parse_file_job(
    runtime::Executor pool, std::string path, fileparser::ParseOptions options) {
  return runtime::spawn_blocking(
      std::move(pool),
      [path = std::move(path), options] { return fileparser::parse_file(path, options); });
}

runtime::Task<runtime::JobResult<Result<ExportFile>>> cleaned_export_job(
    runtime::Executor pool, std::filesystem::path path, fileparser::ParseOptions options,
    engine::RunOutcome outcome) {
  return runtime::spawn_blocking(
      std::move(pool), [path = std::move(path), options, outcome = std::move(outcome)] {
        return build_cleaned_export(path, options, outcome);
      });
}

runtime::Task<runtime::JobResult<std::error_code>> write_file_job(runtime::Executor pool,
                                                                  std::filesystem::path path,
                                                                  std::string data) {
  return runtime::spawn_blocking(
      std::move(pool),
      [path = std::move(path), data = std::move(data)] { return write_whole_file(path, data); });
}

}  // namespace twk_core::export_
