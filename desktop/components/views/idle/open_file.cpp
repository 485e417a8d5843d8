/*
 * Runs the idle view's open-file loop as a coroutine fed by a channel of paths.
 * init_open_file_coroutine captures the app state and an analyze job bound to the blocking
 * executor and passes both to open_file_task. The task takes paths in order, rejects unsupported
 * types, records the path, analyses the file on the blocking executor and then either reports an
 * error or stores the analysis and switches the view. The loop keeps going after failures and
 * returns after the first file that opens.
 */
#include "desktop/components/views/idle/open_file.h"

#include <optional>
#include <string>
#include <utility>

#include "core/error/app_error.h"
#include "core/export/jobs.h"
#include "core/util/text.h"
#include "desktop/components/views/shared/supported_file.h"
#include "desktop/view_flow.h"

namespace twk_desktop::components::views::idle {

namespace rt = twk_core::runtime;
using state::AppState;
using state::View;
using twk_core::error::AppError;
using twk_core::error::ErrorKind;
using twk_core::fileparser::FileAnalysis;

namespace {

// What stands in for the result of a read that ended abnormally.
FileAnalysis failed_analysis() {
  // Only the error is set; the other fields keep their defaults, and next_view turns that error
  // into the reported message.
  FileAnalysis a;
  a.error = AppError("analysis task failed", ErrorKind::BadInput);
  return a;
}

}  // namespace

AnalyzeJob analyze_job_on(rt::Executor blocking_pool) {
  return
      [blocking_pool](std::string path) { return twk_core::export_::analyze_file_job(blocking_pool, std::move(path)); };
}

rt::Task<void> open_file_task(rt::UnboundedReceiver<std::filesystem::path> paths, AppState state, AnalyzeJob analyze) {
  for (;;) {
    std::optional<std::filesystem::path> path = co_await paths.recv();
    if (!path) co_return;
    // The type check comes before file_path is written, so a wrong type writes only error.
    if (!shared::is_supported_file(*path)) {
      state.error.set(AppError("That file type isn't supported. Use a CSV, XLSX or XLS file.", ErrorKind::BadInput));
      continue;
    }
    // Written before the read, so a path that fails conversion or analysis still stays recorded as
    // the selected file.
    state.file_path.set(*path);
    auto text = twk_core::util::path_to_text(*path);
    if (!text) {
      state.error.set(text.error());
      continue;
    }
    auto job = analyze(std::move(text).value());
    rt::JobResult<FileAnalysis> read = co_await std::move(job);
    // A nullopt result means the job ended abnormally; it is replaced so that next_view reports
    // the failure.
    FileAnalysis analysis = read ? std::move(*read) : failed_analysis();
    NextView next = next_view(View::Idle, StageResult::analyzed(analysis));
    if (next.error) {
      state.error.set(std::move(next.error));
      continue;
    }
    // The analysis is stored before the view changes, with no await between the two writes, so the
    // preview never renders without its analysis.
    state.analysis.set(std::move(analysis));
    state.view.set(next.view);
    co_return;
  }
}

twk_ui::Coroutine<std::filesystem::path> init_open_file_coroutine(const AppState& state) {
  return twk_ui::use_coroutine<std::filesystem::path>([state, analyze = analyze_job_on(twk_ui::blocking_executor())](
                                                          rt::UnboundedReceiver<std::filesystem::path> paths) {
    return open_file_task(std::move(paths), state, analyze);
  });
}

}  // namespace twk_desktop::components::views::idle
