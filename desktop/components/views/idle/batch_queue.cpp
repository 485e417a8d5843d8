/*
 * Builds and maintains the batch queue kept in the shared AppState. Paths from a dialog or a drop
 * are filtered to supported types, turned into entries, and appended by copying batch_queue,
 * adding paths not yet present and writing it back. Rows for the idle view are rendered from a
 * queue snapshot, and each row's Remove handler is bound to its index. start_batch sets
 * batch_running before messaging the batch driver.
 */
#include "desktop/components/views/idle/batch_queue.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/fileparser/source_formats.h"
#include "desktop/components/badge.h"
#include "desktop/components/icons.h"
#include "desktop/components/views/shared/file_status_label.h"
#include "desktop/components/views/shared/supported_file.h"

namespace twk_desktop::components::views::idle {

using icons::Icon;
using icons::IconName;
using icons::IconProps;
using state::AppState;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

// The components that identify a file: empty parts (repeated or trailing
// separators) and "." steps left out.
std::vector<std::filesystem::path> identity_components(const std::filesystem::path& path) {
  // Iterating a std::filesystem::path yields the root, directory and file components. A trailing
  // separator adds an empty element, e.g. "/d/list.csv/" gives "/", "d", "list.csv", "". Both
  // empty elements and "." are dropped, while ".." is kept, so "/d/../d/list.csv" stays distinct
  // from "/d/list.csv".
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

platform::FileTypeFilter spreadsheet_filter() {
  // The filter name and extensions come from the parser's source-format table, so a format added
  // there appears in the dialog too.
  platform::FileTypeFilter filter{std::string(twk_core::fileparser::kSourceFilterName), {}};
  for (const auto& format : twk_core::fileparser::kSourceFormats) filter.extensions.emplace_back(format.extension);
  return filter;
}

bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Components are compared exactly, so case matters: "/d/List.csv" and "/d/list.csv" differ, as
  // do a relative and an absolute path.
  return identity_components(a) == identity_components(b);
}

std::vector<QueuedFile> queue_items_from_paths(const std::vector<std::filesystem::path>& paths) {
  std::vector<QueuedFile> items;
  for (const auto& path : paths) {
    if (shared::is_supported_file(path)) items.push_back(QueuedFile::make(path));
  }
  return items;
}

void enqueue_files(const AppState& state, const std::vector<QueuedFile>& items) {
  if (items.empty()) return;
  // Works on a copy of the current queue and writes it back once at the end, even when every item
  // turned out to be a duplicate.
  std::vector<QueuedFile> queue = state.batch_queue.peek();
  for (const QueuedFile& item : items) {
    // Each item is checked against the growing copy, so a duplicate within items itself is dropped
    // too: "/a/list.csv", "/b/list.csv", "/a//list.csv" add two entries.
    const bool queued =
        std::any_of(queue.begin(), queue.end(), [&](const QueuedFile& e) { return same_file_path(e.path, item.path); });
    if (!queued) queue.push_back(item);
  }
  state.batch_queue.set(std::move(queue));
}

twk_core::runtime::Task<void> pick_files(AppState state, std::shared_ptr<platform::FileDialogs> dialogs) {
  const std::vector<std::filesystem::path> chosen = co_await dialogs->open(true, spreadsheet_filter());
  enqueue_files(state, queue_items_from_paths(chosen));
}

std::vector<Node> queue_rows(const std::vector<QueuedFile>& queue, bool batch_running, const AppState& state) {
  std::vector<Node> rows;
  rows.reserve(queue.size());
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const QueuedFile& entry = queue[i];
    auto [label, tone] = shared::file_status_label(entry.status);
    const bool skipped = entry.status.kind == FileStatus::Kind::Skipped;
    Node row = h("li")
                   .key(std::to_string(i) + "-" + entry.name)
                   .cls(skipped ? "group-list__row is-muted" : "group-list__row")
                   .child(twk_ui::component(Icon, IconProps{.name = IconName::File, .cls = "group-list__glyph"}))
                   .child(h("span").cls("group-list__name").attr("title", entry.name).text(entry.name))
                   .child(twk_ui::component(badge::Badge, badge::BadgeProps{.children = twk_ui::text(std::move(label)),
                                                                            .kind = tone}));
    // While a batch runs, no Remove button is rendered, so rows can't be taken off the list during
    // a run.
    if (!batch_running) {
      row.child(h("button")
                    .cls("icon-btn")
                    .attr("aria-label", "Remove " + entry.name)
                    .attr("title", "Remove")
                    .onclick([state, i](Event&) { remove_queue_item(state, i); })
                    .child(twk_ui::component(Icon, IconProps{.name = IconName::Close})));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void remove_queue_item(const AppState& state, std::size_t index) {
  std::vector<QueuedFile> queue = state.batch_queue.peek();
  // An index past the end removes nothing, yet the unchanged copy is still written back.
  if (index < queue.size()) queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(index));
  state.batch_queue.set(std::move(queue));
}

void start_batch(const AppState& state, const twk_ui::Coroutine<batch_driver::BatchMsg>& batch) {
  // The flag is set before the message is sent, so a second call in the same burst returns here.
  if (state.batch_running.peek()) return;
  state.batch_running.set(true);
  batch.send(batch_driver::BatchMsg{});
}

}  // namespace twk_desktop::components::views::idle
