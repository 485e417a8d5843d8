#pragma once
// The open-file task: the body of the idle view's path coroutine. Each path
// sent to it is type-checked, recorded as the selected file, read and analysed
// on the blocking pool, and then either shown in the preview or reported.
#include <filesystem>
#include <functional>
#include <string>

#include "core/fileparser/analysis.h"
#include "core/runtime/channel.h"
#include "core/runtime/spawn_blocking.h"
#include "desktop/state.h"
#include "ui/tasks.h"

namespace twk_desktop::components::views::idle {

// The first read of a file as a blocking-pool job (nullopt: it ended abnormally).
using AnalyzeJob =
    std::function<twk_core::runtime::Task<twk_core::runtime::JobResult<twk_core::fileparser::FileAnalysis>>(
        std::string path)>;

// analyze_file_job on `blocking_pool`.
AnalyzeJob analyze_job_on(twk_core::runtime::Executor blocking_pool);

// Takes the paths one at a time, in arrival order. Writes error, or file_path
// and then error, or file_path, analysis and view (in that order, with no
// render between the last two); never clears error. Ends when the channel
// ends, and after a file has opened: the view is leaving Idle, and paths sent
// meanwhile belong to the view that goes with it.
twk_core::runtime::Task<void> open_file_task(twk_core::runtime::UnboundedReceiver<std::filesystem::path> paths,
                                             state::AppState state, AnalyzeJob analyze);

// Once per mount of the calling component: the path coroutine, its handle
// also provided to the component's subtree.
twk_ui::Coroutine<std::filesystem::path> init_open_file_coroutine(const state::AppState& state);

}  // namespace twk_desktop::components::views::idle
