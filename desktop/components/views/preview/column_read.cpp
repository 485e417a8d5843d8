/*
 * Reads the chosen column from the whole file each time a column index arrives on the channel, and
 * routes the outcome. next_view decides whether it is an error, a failing or empty result raises
 * the "no addresses" notice, and a usable result is stored and the view moves on.
 * blocking_parse_job binds the real extraction to the interface's blocking pool, and tests pass
 * their own ParseJob instead.
 */
#include "desktop/components/views/preview/column_read.h"

#include <utility>

#include "core/export/jobs.h"
#include "core/util/text.h"
#include "desktop/run_choices.h"
#include "desktop/view_flow.h"
#include "ui/tasks.h"

namespace twk_desktop::components::views::preview {

using twk_core::error::AppError;
using twk_core::error::ErrorKind;
using twk_core::fileparser::FileAnalysis;
using twk_core::fileparser::ParsedEmails;
using twk_core::fileparser::ParseOptions;

ParseJob blocking_parse_job() {
  // The pool is fetched once, when the job is made, and every later call reuses it.
  return [pool = twk_ui::blocking_executor()](std::string path, ParseOptions options) {
    return twk_core::export_::parse_file_job(pool, std::move(path), std::move(options));
  };
}

twk_core::runtime::Task<void> parse_selected_file(twk_core::runtime::UnboundedReceiver<std::int32_t> columns,
                                                  FileAnalysis analysis, state::AppState state,
                                                  twk_ui::Signal<bool> empty_column_notice, ParseJob parse) {
  for (;;) {
    // Indexes are handled one at a time, in the order they were sent. A closed channel yields
    // nullopt and ends the coroutine.
    const std::optional<std::int32_t> column = co_await columns.recv();
    if (!column) co_return;

    const std::optional<std::filesystem::path> path = state.file_path.peek();
    // A missing path or text only sets an error. The loop goes on waiting, so a later click can
    // try again.
    if (!path) {
      state.error.set(AppError("no file is selected to parse", ErrorKind::BadInput));
      continue;
    }
    auto text = twk_core::util::path_to_text(*path);
    if (!text) {
      state.error.set(text.error());
      continue;
    }
    // The header override wins over the analysis's own header flag when it is set.
    const ParseOptions options = reading_options(*column, analysis, state.header_override.peek());

    std::optional<ParsedEmails> job = co_await parse(std::move(*text), options);
    ParsedEmails result;
    // A job that ended abnormally becomes a BadInput error with an empty address list.
    if (job) {
      result = std::move(*job);
    } else {
      result.error = AppError("parse task failed", ErrorKind::BadInput);
    }

    // This is computed before `result` is moved out below.
    const bool empty_without_error = !result.error && result.emails.empty();
    // next_view only tells an error, no address and some addresses apart: it
    // gets the error and at most the first address, not a copy of the list.
    ParsedEmails probe;
    probe.error = result.error;
    if (!result.emails.empty()) probe.emails.push_back(result.emails.front());
    NextView next = next_view(state::View::Preview, StageResult::extracted(std::move(probe)));
    // An error wins even when addresses came back, so nothing is stored and the view stays.
    if (next.error) {
      state.error.set(std::move(next.error));
    } else if (empty_without_error) {
      empty_column_notice.set(true);
    } else {
      // Options and result are written before the view switches. This is the order the view test
      // records.
      state.parse_options.set(options);
      state.parse_result.set(std::move(result));
      state.view.set(next.view);
    }
  }
}

}  // namespace twk_desktop::components::views::preview
