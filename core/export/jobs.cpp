#include "core/export/jobs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// The jobs hand the closure straight to spawn_blocking instead of awaiting it
// in a coroutine of their own: g++ 12 destroys captures of a temporary closure
// inside a co_await expression twice.
namespace twk_core::export_ {

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::system_category()};
  std::error_code result;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = {errno, std::system_category()};
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && !result) result = {errno, std::system_category()};
  return result;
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
