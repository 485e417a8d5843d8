/*
 * Turns a batch queue into what the batch results view shows. finished_files keeps the entries
 * that hold an outcome. combine_batch_results adds up their counts, mailbox stats and
 * invalid-reason tallies into one BatchResults, with one FileSummary per file in input order.
 * file_rows walks the queue and that summary list together with a single cursor, so the summaries
 * must come from finished_files of the same queue. file_result_rows renders those rows as list
 * items, and start_over_batch resets the batch state before the shared start over.
 */
#include "desktop/components/views/results/batch_results.h"

#include <span>

#include "core/util/text.h"
#include "desktop/components/icons.h"
#include "desktop/components/views/shared/file_status_label.h"
#include "desktop/components/views/shared/start_over.h"
#include "desktop/components/views/results/summary.h"

namespace twk_desktop::components::views::results {

using twk_core::engine::EmailResult;
using twk_core::engine::MailboxStats;
using twk_core::util::format_count;
using twk_ui::component;
using twk_ui::h;
using twk_ui::Node;

// Entries without an outcome (pending, skipped or failed) are dropped. The outcome pointer is
// shared with the queue entry, so both refer to the same RunOutcome.
std::vector<FinishedFile> finished_files(const std::vector<QueuedFile>& queue) {
  std::vector<FinishedFile> out;
  for (const QueuedFile& entry : queue) {
    if (entry.outcome) out.emplace_back(entry.name, entry.outcome);
  }
  return out;
}

// Works in two passes. The first adds up mailbox stats, but only over files that have them. The
// second adds up the plain counts and builds one FileSummary per file, in the order given. With no
// files the result equals a default BatchResults.
BatchResults combine_batch_results(const std::vector<FinishedFile>& files) {
  BatchResults b;
  for (const auto& [name, outcome] : files) {
    if (!outcome->mailbox) continue;
    // The stats are created only when a file has them, so `mailbox` stays empty if no file does.
    // port25_blocked starts true so that the AND below leaves the first file's flag unchanged.
    if (!b.mailbox) b.mailbox = MailboxStats{0, 0, 0, 0, 0, true};
    const MailboxStats& m = *outcome->mailbox;
    b.mailbox->confirmed += m.confirmed;
    b.mailbox->catch_all += m.catch_all;
    b.mailbox->rejected += m.rejected;
    b.mailbox->inconclusive += m.inconclusive;
    b.mailbox->skipped += m.skipped;
    // Blocked only if every file with stats was blocked. For example, blocked then open gives true
    // && false = false, while the counts still add up (10+1 confirmed = 11).
    b.mailbox->port25_blocked = b.mailbox->port25_blocked && m.port25_blocked;
  }
  // The reasons are counted over every file's records in place of one combined copy.
  std::vector<std::span<const EmailResult>> invalid_lists;
  for (const auto& [name, outcome] : files) {
    // Summaries follow the input order, and file_rows depends on that to match each summary to its
    // queue entry.
    b.files.push_back({name, outcome->valid.size(), outcome->invalid.size()});
    // Each span views one outcome's invalid list. The outcomes are kept alive by the shared
    // pointers in `files` for the whole call.
    invalid_lists.emplace_back(outcome->invalid);
    b.valid += outcome->valid.size();
    b.invalid += outcome->invalid.size();
    // Totals are summed as each outcome reports them, not recomputed as valid plus invalid.
    b.total += outcome->total;
    b.dns_failed += outcome->dns_failed;
  }
  // Percentages are taken over the combined invalid count. For example, 3 of 5 invalid rows
  // sharing one reason gives 60.
  b.reasons = reason_lines(group_reasons(invalid_lists), b.invalid);
  b.file_count = files.size();
  return b;
}

// The valid part's width is its share of valid plus invalid: (1, 2) gives 33%, (2, 1) gives 66%,
// and (0, 0) gives 0%. The bar is hidden from assistive technology, and the row renders the same
// counts as text next to it.
Node mini_split(std::uint64_t valid, std::uint64_t invalid) {
  // Saturates instead of wrapping when the two counts together exceed the 64-bit range.
  const std::uint64_t sum = valid > UINT64_MAX - invalid ? UINT64_MAX : valid + invalid;
  return h("div")
      .cls("split split--mini")
      .attr("aria-hidden", "true")
      .child(h("div").cls("split__valid").style("flex-basis: " + std::to_string(share_percent(valid, sum)) + "%;"))
      .child(h("div").cls("split__invalid"));
}

// `next` moves forward only on entries with an outcome, so the i-th finished entry gets files[i].
// For a queue of a (done), b (skipped) and c (done), the rows get a's counts, b's badge and c's
// counts.
std::vector<FileRow> file_rows(const std::vector<QueuedFile>& queue, const std::vector<FileSummary>& files) {
  std::vector<FileRow> rows;
  rows.reserve(queue.size());
  std::size_t next = 0;
  for (const QueuedFile& entry : queue) {
    FileRow row;
    row.name = entry.name;
    // If the summaries run out, the entry falls back to its status badge instead of reading past
    // the end.
    if (entry.outcome && next < files.size()) {
      row.counts = std::make_pair(files[next].valid, files[next].invalid);
      ++next;
    } else {
      // A skipped status with "no email column" becomes the Neutral badge "Skipped: no email
      // column".
      auto [label, kind] = shared::file_status_label(entry.status);
      row.badge = std::make_pair(kind, std::move(label));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Node> file_result_rows(const std::vector<FileRow>& rows) {
  using components::icons::Icon;
  using components::icons::IconName;
  using components::icons::IconProps;
  std::vector<Node> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FileRow& row = rows[i];
    // The key starts with the position, so two queued files with the same name still get distinct
    // keys: "0-same.csv" and "1-same.csv".
    Node li = h("li")
                  .key(std::to_string(i) + "-" + row.name)
                  .cls("group-list__row")
                  .child(component(Icon, IconProps{.name = IconName::File, .cls = std::string("group-list__glyph")}))
                  .child(h("span").cls("group-list__name").attr("title", row.name).text(row.name));
    // Counts and badge are checked on their own, so a row shows whichever of the two it holds.
    if (row.counts) {
      const auto [valid, invalid] = *row.counts;
      li.child(mini_split(valid, invalid));
      li.child(h("span")
                   .cls("group-list__stat")
                   .child(h("span").cls("is-valid").text(format_count(valid)))
                   .text(" valid, ")
                   .child(h("span").cls("is-invalid").text(format_count(invalid)))
                   .text(" invalid"));
    }
    if (row.badge) {
      li.child(component(badge::Badge,
                         badge::BadgeProps{.children = twk_ui::text(row.badge->second), .kind = row.badge->first}));
    }
    out.push_back(std::move(li));
  }
  return out;
}

// The queue and active index are cleared first. shared::start_over then resets the rest, leaving
// run_result empty and the view at Idle.
void start_over_batch(const state::AppState& state) {
  state.batch_queue.set({});
  state.batch_active_index.set(0);
  shared::start_over(state);
}

}  // namespace twk_desktop::components::views::results
