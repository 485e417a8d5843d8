#pragma once
// The file work as jobs on the blocking pool, so that no caller waits on a
// disk. Each job owns its inputs and runs once; a job that ends abnormally
// (throws) reaches its caller as nullopt, never as an end of the process.
#include <filesystem>
#include <string>
#include <system_error>

#include "core/records/records.h"
#include "core/export/builders.h"
#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"
#include "core/runtime/spawn_blocking.h"

namespace twk_core::export_ {

runtime::Task<runtime::JobResult<fileparser::FileAnalysis>> analyze_file_job(runtime::Executor pool,
                                                                             std::string path);

runtime::Task<runtime::JobResult<fileparser::ParsedEmails>> parse_file_job(
    runtime::Executor pool, std::string path, fileparser::ParseOptions options);

runtime::Task<runtime::JobResult<Result<ExportFile>>> cleaned_export_job(
    runtime::Executor pool, std::filesystem::path path, fileparser::ParseOptions options,
    engine::RunOutcome outcome);

// Writes every byte to a new temporary file in the target's folder, flushes it
// to the disk and renames it over the target, so that a failed write leaves an
// existing file as it was and nothing partial behind. The result is the
// system's error, empty on success.
runtime::Task<runtime::JobResult<std::error_code>> write_file_job(runtime::Executor pool,
                                                                  std::filesystem::path path,
                                                                  std::string data);

// The write itself, on the calling thread.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view data);

}  // namespace twk_core::export_
