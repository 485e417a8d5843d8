/*
 * Runs the batch queue. batch_driver receives a message and runs one pass, awaiting it before
 * receiving the next. A pass walks only the entries present when it starts, in order. It takes
 * each Pending file through analysis, column choice, parsing and a validation run, recording each
 * stage in the entry's status. Any stage failure skips that entry with a reason, and the pass goes
 * on. BatchDeps carries the three jobs so tests can replace them.
 */
#include "desktop/components/batch_driver.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "core/export/jobs.h"
#include "core/runtime/oneshot.h"
#include "core/runtime/spawn.h"
#include "core/util/text.h"
#include "desktop/run_choices.h"
#include "desktop/view_flow.h"

namespace twk_desktop::components::batch_driver {

namespace rt = twk_core::runtime;
using twk_core::engine::RunOutcome;
using twk_core::error::AppError;
using twk_core::error::ErrorKind;
using twk_core::fileparser::FileAnalysis;
using twk_core::fileparser::ParsedEmails;
using twk_core::fileparser::ParseOptions;
using twk_core::resolver::ResolverContext;
using twk_core::resolver::SharedResolver;
using views::processing::Tick;
using Stage = FileStatus::Kind;

namespace {

// Copies the whole queue, changes one entry and stores the copy, so the signal always gets a new
// vector. An index past the end still stores an unchanged copy.
template <class Change>
void change_entry(const state::AppState& state, std::size_t index, Change&& change) {
  std::vector<QueuedFile> queue = state.batch_queue.peek();
  if (index < queue.size()) change(queue[index]);
  state.batch_queue.set(std::move(queue));
}

// The path of the entry at `index` when it waits for a pass; none when the
// index is past the end or the entry has another status.
std::optional<std::filesystem::path> pending_path(const state::AppState& state, std::size_t index) {
  return state.batch_queue.with_peek([&](const std::vector<QueuedFile>& queue) -> std::optional<std::filesystem::path> {
    if (index >= queue.size() || queue[index].status.kind != Stage::Pending) return std::nullopt;
    return queue[index].path;
  });
}

// False for an empty queue, and false when every entry has left Pending.
bool has_pending(const state::AppState& state) {
  return state.batch_queue.with_peek([](const std::vector<QueuedFile>& queue) {
    return std::any_of(queue.begin(), queue.end(), [](const QueuedFile& e) { return e.status.kind == Stage::Pending; });
  });
}

void skip(const state::AppState& state, std::size_t index, std::string reason) {
  set_file_status(state, index, FileStatus::skipped(std::move(reason)));
}

// Starts the run and follows it to its end: Complete with the outcome, or
// Error when the run ends without delivering one.
rt::Task<void> check_entry(state::AppState state, std::size_t index, twk_core::util::TextList addresses,
                           SharedResolver resolver, BatchDeps deps) {
  // Progress shows 0 of the address count before the run reports anything.
  set_file_status(state, index, Stage::Validating);
  state.progress.set({0, addresses.size()});
  // Read now, so that a settings change during a pass applies from the next file.
  const std::size_t workers = effective_worker_count(state.worker_count.peek());
  const bool smtp_check = state.smtp_check.peek();

  // The ticks carry progress until a Finished tick, and the oneshot carries the outcome.
  auto ticks = rt::unbounded_channel<Tick>();
  auto outcome_channel = rt::oneshot<RunOutcome>();
  rt::UnboundedReceiver<Tick> tick_rx = std::move(ticks.second);
  rt::OneShotReceiver<RunOutcome> outcome_rx = std::move(outcome_channel.second);
  try {
    // The request takes the only senders: once the run lets go of them, both
    // channels end here, so a run that dies can never leave this waiting.
    deps.start_run(RunRequest{std::move(addresses), std::move(resolver), std::move(outcome_channel.first), workers,
                              std::move(ticks.first), smtp_check});
  } catch (...) {
    // Nothing started: the senders are gone with the request.
  }

  // The loop ends on a closed channel or on the first tick that is not progress. The outcome is
  // awaited only after that, so every progress update lands before the final one.
  for (;;) {
    std::optional<Tick> tick = co_await tick_rx.recv();
    if (!tick) break;
    const Tick::Progress* p = tick->as_progress();
    if (!p) break;  // Finished
    state.progress.set({p->done, p->total});
  }

  // No outcome means the sender was dropped without a value, for instance when start_run threw.
  // The entry then becomes Error, not skipped.
  std::optional<RunOutcome> outcome = co_await outcome_rx.recv();
  if (!outcome) {
    set_file_status(state, index, Stage::Error);
    co_return;
  }
  // The bar is forced to total of total, whatever the last tick said.
  state.progress.set({outcome->total, outcome->total});
  // The outcome is stored before the status, so by the time an entry reads Complete its outcome is
  // already set.
  set_file_outcome(state, index, std::move(*outcome));
  set_file_status(state, index, Stage::Complete);
}

rt::Task<void> run_entry(state::AppState state, std::size_t index, SharedResolver resolver, BatchDeps deps) {
  // Only an entry that is still Pending at this index runs; any other entry is passed over without
  // change.
  const std::optional<std::filesystem::path> path = pending_path(state, index);
  if (!path) co_return;
  // A path that is not valid UTF-8 is skipped with path_to_text's message.
  auto text = twk_core::util::path_to_text(*path);
  if (!text) {
    skip(state, index, text.error().message);
    co_return;
  }

  set_file_status(state, index, Stage::Analyzing);
  auto analyze = deps.analyze(*text);
  // An empty optional means the job itself failed. That differs from an error the analysis
  // reports, which is handled next.
  std::optional<FileAnalysis> analysis = co_await std::move(analyze);
  if (!analysis) {
    skip(state, index, "analysis task failed");
    co_return;
  }
  if (analysis->error) {
    skip(state, index, analysis->error->message);
    co_return;
  }
  // A file with no email column to recommend cannot be read, so it is skipped.
  const std::optional<std::int32_t> column = recommended_column(*analysis);
  if (!column) {
    skip(state, index, "no email column");
    co_return;
  }

  set_file_status(state, index, Stage::Parsing);
  const ParseOptions options = reading_options(*column, *analysis, std::nullopt);
  // The analysis is needed only to build the options, so it is released before the parse job runs.
  analysis.reset();
  auto parse = deps.parse(*text, options);
  std::optional<ParsedEmails> parsed = co_await std::move(parse);
  if (!parsed) {
    skip(state, index, "parse task failed");
    co_return;
  }
  if (parsed->error) {
    skip(state, index, parsed->error->message);
    co_return;
  }
  // Empty results are skipped here, so check_entry always receives at least one address.
  if (parsed->emails.empty()) {
    skip(state, index, "no usable addresses");
    co_return;
  }
  auto check = check_entry(state, index, std::move(parsed->emails), std::move(resolver), std::move(deps));
  co_await std::move(check);
}

rt::Task<void> run_pass(ResolverContext resolver, state::AppState state, twk_ui::Signal<bool> batch_stop,
                        BatchDeps deps) {
  // Nothing to do is not worth an error, even without a resolver.
  if (!has_pending(state)) {
    // The empty check comes first, so a pass with nothing pending never reports a missing
    // resolver.
    state.batch_running.set(false);
    co_return;
  }
  if (!resolver) {
    // A resolver that failed to build is reported anew on each pass, under the wrapped message.
    // The view and the queue stay as they are.
    state.error.set(AppError("email validation is unavailable: " + resolver.error().message, ErrorKind::System));
    state.batch_running.set(false);
    co_return;
  }
  // One shared resolver serves every entry of the pass.
  const SharedResolver shared = *resolver;
  state.batch_running.set(true);
  state.view.set(state::View::Processing);
  // Entries added during the pass wait for the next one.
  const std::size_t pass_length = state.batch_queue.with_peek([](const auto& q) { return q.size(); });
  for (std::size_t index = 0; index < pass_length; ++index) {
    // The stop flag is read only between entries, so an entry that has started runs to its end.
    if (batch_stop.peek()) break;
    state.batch_active_index.set(index);
    // Each entry is awaited before the next index, so only one validation run is live at a time.
    auto entry = run_entry(state, index, shared, deps);
    co_await std::move(entry);
  }
  state.batch_running.set(false);
  // Whatever the pass did, the view moves to the one next_view gives after a validated processing
  // stage. The app test sees that as Results.
  state.view.set(next_view(state::View::Processing, StageResult::validated()).view);
}

}  // namespace

void set_file_status(const state::AppState& state, std::size_t index, FileStatus status) {
  change_entry(state, index, [&](QueuedFile& entry) { entry.status = std::move(status); });
}

void set_file_outcome(const state::AppState& state, std::size_t index, RunOutcome outcome) {
  // The outcome goes behind a shared pointer to const, so each whole-queue copy in change_entry
  // shares it rather than duplicating it.
  auto shared = std::make_shared<const RunOutcome>(std::move(outcome));
  change_entry(state, index, [&](QueuedFile& entry) { entry.outcome = std::move(shared); });
}

// Analysis and parsing go to the blocking pool. The validation run starts on the runtime executor,
// with the given prober factory.
BatchDeps BatchDeps::real(rt::Executor blocking_pool, rt::Executor runtime,
                          views::processing::ProberFactory make_prober) {
  BatchDeps deps;
  deps.analyze = [blocking_pool](std::string path) {
    return twk_core::export_::analyze_file_job(blocking_pool, std::move(path));
  };
  deps.parse = [blocking_pool](std::string path, ParseOptions options) {
    return twk_core::export_::parse_file_job(blocking_pool, std::move(path), options);
  };
  deps.start_run = [runtime, make_prober = std::move(make_prober)](RunRequest r) {
    views::processing::start_validation_run(runtime, std::move(r), make_prober);
  };
  return deps;
}

rt::Task<void> batch_driver(rt::UnboundedReceiver<BatchMsg> messages, ResolverContext resolver,
                            state::AppState state, twk_ui::Signal<bool> batch_stop, BatchDeps deps) {
  for (;;) {
    // The message's content is never read: any message starts a pass, and a closed channel ends
    // the driver.
    std::optional<BatchMsg> message = co_await messages.recv();
    if (!message) co_return;
    // Passes never overlap. Messages sent during a pass wait in the channel, and each one starts
    // another pass afterwards.
    auto pass = run_pass(resolver, state, batch_stop, deps);
    co_await std::move(pass);
  }
}

}  // namespace twk_desktop::components::batch_driver
