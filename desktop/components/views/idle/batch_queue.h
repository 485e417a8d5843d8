#pragma once
// The interface side of the multi-file queue: turning paths into entries,
// adding them without duplicates, the rows the idle view lists, removing an
// entry and handing the queue to the batch driver.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "desktop/components/batch_driver.h"
#include "desktop/platform/file_dialogs.h"
#include "desktop/queued_file.h"
#include "desktop/state.h"
#include "ui/node_base.h"
#include "ui/tasks.h"

namespace twk_desktop::components::views::idle {

// The open dialog's one filter: "Spreadsheets" with the extensions of the
// source formats in their order (csv, xlsx, xls).
platform::FileTypeFilter spreadsheet_filter();

// True when both name the same file: the same components in the same order,
// names compared exactly; repeated separators and "." components do not count.
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

// A Pending entry for every path of a supported type, in the given order.
std::vector<QueuedFile> queue_items_from_paths(const std::vector<std::filesystem::path>& paths);

// Appends the entries whose path is not queued yet (nor added earlier in the
// same call). Nothing is written for an empty list.
void enqueue_files(const state::AppState& state, const std::vector<QueuedFile>& items);

// "Check several files at once" and "Add files…": the multi-select open
// dialog, then enqueue_files with the supported choices. Says nothing when none
// is supported or the dialog is dismissed.
twk_core::runtime::Task<void> pick_files(state::AppState state, std::shared_ptr<platform::FileDialogs> dialogs);

// One li per entry, keyed "{i}-{name}"; a Remove button on each while no run
// is under way.
std::vector<twk_ui::Node> queue_rows(const std::vector<QueuedFile>& queue, bool batch_running,
                                     const state::AppState& state);

// Removes the entry at `index` when there is one; the queue is written back
// either way.
void remove_queue_item(const state::AppState& state, std::size_t index);

// Ignored while a run is under way; otherwise batch_running is set before the
// one message is sent, so two quick clicks send one.
void start_batch(const state::AppState& state, const twk_ui::Coroutine<batch_driver::BatchMsg>& batch);

}  // namespace twk_desktop::components::views::idle
