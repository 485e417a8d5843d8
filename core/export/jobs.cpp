#include "core/export/jobs.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/util/durable_replace.h"

// The jobs hand the closure straight to spawn_blocking instead of awaiting it
// in a coroutine of their own: g++ 12 destroys captures of a temporary closure
// inside a co_await expression twice.
namespace twk_core::export_ {

namespace {

std::atomic<std::uint64_t> temp_counter{0};

}  // namespace

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view data) {
  // A hidden name beside the target, with only a part of its name so that a
  // long name still leaves room for the suffix.
  const std::string stem = "." + path.filename().string().substr(0, 96) + ".tmp-" + std::to_string(::getpid()) +
                           "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                           "-";
  util::ReplaceOptions options;
  options.next_temp_name = [&stem] { return stem + std::to_string(temp_counter.fetch_add(1)); };
  options.temp_name_attempts = 100;
  options.keep_permissions = true;
  return util::replace_file_durably(path, data, options);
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
