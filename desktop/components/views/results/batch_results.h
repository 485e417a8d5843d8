#pragma once
// The results of a multi-file run: the queued files that have an outcome,
// their outcomes combined into one record, one row per queued file with its
// small valid/invalid bar or its status badge, and "Start over", which also
// empties the queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/records/records.h"
#include "desktop/components/badge.h"
#include "desktop/components/views/results/reasons.h"
#include "desktop/queued_file.h"
#include "desktop/state.h"
#include "ui/node_base.h"

namespace twk_desktop::components::views::results {

struct FileSummary {
  std::string name;
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
  friend bool operator==(const FileSummary&, const FileSummary&) = default;
};

struct BatchResults {
  std::vector<FileSummary> files;
  std::vector<ReasonLine> reasons;
  std::optional<twk_core::engine::MailboxStats> mailbox;
  std::size_t file_count = 0;
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
  std::uint64_t total = 0;
  std::uint64_t dns_failed = 0;
  friend bool operator==(const BatchResults&, const BatchResults&) = default;
};

// A queue entry's name and its outcome, shared with the queue (not copied).
using FinishedFile = std::pair<std::string, std::shared_ptr<const twk_core::engine::RunOutcome>>;

// The entries that hold an outcome, in queue order.
std::vector<FinishedFile> finished_files(const std::vector<QueuedFile>& queue);

BatchResults combine_batch_results(const std::vector<FinishedFile>& files);

// The small two-part bar of one file.
twk_ui::Node mini_split(std::uint64_t valid, std::uint64_t invalid);

struct FileRow {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> counts;  // (valid, invalid)
  std::string name;
  std::optional<std::pair<badge::BadgeKind, std::string>> badge;
};

// One row per queue entry: the counts of the next summary for an entry with
// an outcome, its status badge otherwise.
std::vector<FileRow> file_rows(const std::vector<QueuedFile>& queue, const std::vector<FileSummary>& files);

std::vector<twk_ui::Node> file_result_rows(const std::vector<FileRow>& rows);

// Empties the queue, resets the active index, then starts over.
void start_over_batch(const state::AppState& state);

}  // namespace twk_desktop::components::views::results
