#pragma once
// The column read behind "Check {n} rows": the chosen column's addresses from
// the whole file, read on the blocking pool, then the check or back to the
// preview with an error or the "no addresses" notice.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/fileparser/analysis.h"
#include "core/fileparser/extract.h"
#include "core/runtime/channel.h"
#include "core/runtime/spawn_blocking.h"
#include "desktop/state.h"
#include "ui/signal.h"

namespace twk_desktop::components::views::preview {

// Runs the extraction; nullopt when the job ended abnormally.
using ParseJob = std::function<twk_core::runtime::Task<twk_core::runtime::JobResult<twk_core::fileparser::ParsedEmails>>(
    std::string path, twk_core::fileparser::ParseOptions options)>;

// parse_file_job on the running interface's blocking pool.
ParseJob blocking_parse_job();

// The coroutine body: one read per column index, in order, until the channel
// ends. `analysis` is the copy the view showed when the coroutine started.
twk_core::runtime::Task<void> parse_selected_file(twk_core::runtime::UnboundedReceiver<std::int32_t> columns,
                                                  twk_core::fileparser::FileAnalysis analysis,
                                                  state::AppState state, twk_ui::Signal<bool> empty_column_notice,
                                                  ParseJob parse);

}  // namespace twk_desktop::components::views::preview
