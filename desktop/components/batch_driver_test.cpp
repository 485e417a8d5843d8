/*
 * Drives batch_driver through a small root component that mounts it as a coroutine over a fresh
 * AppState. The harness gives scripted analysis and extraction results per path, and it holds each
 * started check run until the test finishes it or drops it. Each test queues paths, starts a pass
 * the way the start button does, runs the DOM until idle, and then reads the statuses, progress,
 * view and the job calls that were recorded. SignalRecorder keeps every write to a signal in
 * order. The last test swaps in the real jobs and check run over fixture files, with a fake
 * resolver.
 */
#include "desktop/components/batch_driver.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "tests/support/fake_resolver.h"
#include "tests/support/signal_recorder.h"
#include "ui/tasks.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::batch_driver {
namespace {

namespace rt = twk_core::runtime;
using state::AppState;
using state::View;
using twk_core::engine::RunOutcome;
using twk_core::error::AppError;
using twk_core::error::ErrorKind;
using twk_core::fileparser::ColumnCandidate;
using twk_core::fileparser::FileAnalysis;
using twk_core::fileparser::ParsedEmails;
using twk_core::fileparser::ParseOptions;
using twk_core::resolver::ResolverContext;
using twk_core::resolver::SharedResolver;
using views::processing::Tick;
using Stage = FileStatus::Kind;

// Turns a known job result into a task whose body only returns it, so a scripted job needs no
// thread or executor.
template <class T>
rt::Task<rt::JobResult<T>> ready(rt::JobResult<T> value) {
  co_return value;
}

// The default analysis has a comma delimiter, a header row and a direct email column, 0 unless
// told otherwise; ColumnAndDelimiterChoices shows the driver uses a direct column without looking
// at the candidates.
FileAnalysis csv_analysis(std::int32_t email_column = 0) {
  FileAnalysis a;
  a.delimiter = ",";
  a.email_column = email_column;
  a.has_header = true;
  return a;
}

ParsedEmails emails(std::vector<std::string> list) {
  ParsedEmails p;
  p.emails = std::move(list);
  return p;
}

// Only total is set, which is enough for the progress and Complete checks.
RunOutcome outcome_of(std::size_t total) {
  RunOutcome o;
  o.total = total;
  return o;
}

// Everything the driver is given, with scripted jobs and a held check run.
struct Harness {
  SettingsData settings = SettingsData{"light", std::nullopt, false};
  ResolverContext resolver = SharedResolver(twk_test::FakeResolver::create());

  // Per path: the analysis and extraction (none: the job ends abnormally).
  std::map<std::string, rt::JobResult<FileAnalysis>> analyses;
  std::map<std::string, rt::JobResult<ParsedEmails>> extractions;
  // Paths, and paths with options, that the scripted jobs were called with, in call order.
  std::vector<std::string> analyzed;
  std::vector<std::pair<std::string, ParseOptions>> parsed;
  std::deque<RunRequest> runs;  // started and not yet finished by the test

  // Filled by the root component.
  std::optional<AppState> state;
  twk_ui::Signal<bool> stop;
  twk_ui::Coroutine<BatchMsg> batch;

  std::optional<BatchDeps> real;  // the real jobs in place of the scripted ones

  // Returns the real dependencies when they are set. Otherwise the lambdas record each call and
  // look the path up, falling back to csv_analysis() and a single address for paths with no
  // script. A mapped nullopt is passed on unchanged, and the driver reports it as a failed task.
  BatchDeps deps() {
    if (real) return *real;
    BatchDeps d;
    d.analyze = [this](std::string path) {
      analyzed.push_back(path);
      auto it = analyses.find(path);
      return ready<FileAnalysis>(it == analyses.end() ? rt::JobResult<FileAnalysis>(csv_analysis()) : it->second);
    };
    d.parse = [this](std::string path, ParseOptions options) {
      parsed.emplace_back(path, options);
      auto it = extractions.find(path);
      return ready<ParsedEmails>(it == extractions.end() ? rt::JobResult<ParsedEmails>(emails({"a@example.com"}))
                                                         : it->second);
    };
    // A run is only held, never executed, so the driver waits on it until deliver or drop_run ends
    // it.
    d.start_run = [this](RunRequest r) { runs.push_back(std::move(r)); };
    return d;
  }

  const AppState& s() const { return *state; }

  // Appends Pending entries through one whole-queue write and keeps the existing entries and their
  // statuses.
  void queue(std::vector<std::string> paths) {
    std::vector<QueuedFile> q = state->batch_queue.peek();
    for (auto& p : paths) q.push_back(QueuedFile::make(p));
    state->batch_queue.set(std::move(q));
  }

  // What the queue's start button does.
  void start() {
    // Refuses a second pass while one runs; the driver clears batch_running when its pass ends.
    if (state->batch_running.peek()) return;
    state->batch_running.set(true);
    batch.send(BatchMsg{});
  }

  std::vector<FileStatus> statuses() const {
    std::vector<FileStatus> out;
    for (const auto& e : state->batch_queue.peek()) out.push_back(e.status);
    return out;
  }
};

struct RootProps {
  Harness* harness;
  bool operator==(const RootProps&) const = default;
};

twk_ui::Node DriverRoot(const RootProps& p) {
  Harness& h = *p.harness;
  const AppState& state = twk_ui::use_hook([&] { return AppState::from_settings(h.settings); });
  auto stop = twk_ui::use_signal([] { return false; });
  // The body starts after this render has returned: it keeps copies, not references to locals.
  auto batch = twk_ui::use_coroutine<BatchMsg>([&h, state, stop](rt::UnboundedReceiver<BatchMsg> rx) {
    return batch_driver(std::move(rx), h.resolver, state, stop, h.deps());
  });
  // Copied on every render, so the harness always holds the live signals and the coroutine handle.
  h.state = state;
  h.stop = stop;
  h.batch = batch;
  return twk_ui::h("div");
}

class BatchDriver : public ::testing::Test {
 protected:
  void mount() { dom.mount(DriverRoot, RootProps{&h}); }

  // Finishes the oldest held run as a real one does: progress, outcome, Finished.
  void deliver(std::vector<std::pair<std::uint64_t, std::uint64_t>> ticks, std::size_t total) {
    ASSERT_FALSE(h.runs.empty());
    RunRequest r = std::move(h.runs.front());
    h.runs.pop_front();
    // Ticks go first, then the outcome, then Finished. OneEntryWritesTheQueueFiveTimesInOrder
    // depends on the outcome being stored before Complete.
    for (auto [done, of] : ticks) r.tick_tx.send(Tick::progress(done, of));
    r.outcome_tx.send(outcome_of(total));
    r.tick_tx.send(Tick::finished());
    dom.run_until_idle();
  }
  // The run ends abnormally: both senders go unsent.
  void drop_run() {
    ASSERT_FALSE(h.runs.empty());
    // Destroying the request drops both senders, and the driver then counts the entry as failed.
    h.runs.pop_front();
    dom.run_until_idle();
  }

  twk_ui::TestDom dom;
  Harness h;
};

// Runs twice with a fresh harness and DOM, once with a working resolver and once without. A queue
// whose only entry is Complete ends the pass with no error, no job call, and the view and progress
// untouched, so the pending check comes before the resolver check.
TEST_F(BatchDriver, NoPendingEntryOnlyClearsRunning) {
  for (bool resolver_ok : {true, false}) {
    Harness fresh;
    if (!resolver_ok) fresh.resolver = AppError("failed to init system resolver: no servers", ErrorKind::System);
    twk_ui::TestDom d;
    d.mount(DriverRoot, RootProps{&fresh});
    fresh.queue({"/a.csv"});
    set_file_status(fresh.s(), 0, Stage::Complete);
    fresh.s().progress.set({3, 7});
    fresh.s().view.set(View::Results);
    fresh.start();
    d.run_until_idle();
    EXPECT_FALSE(fresh.s().batch_running.peek());
    EXPECT_EQ(fresh.s().view.peek(), View::Results);
    EXPECT_EQ(fresh.s().error.peek(), std::nullopt) << "no error without a pending entry";
    EXPECT_EQ(fresh.s().progress.peek(), (state::Progress{3, 7}));
    EXPECT_TRUE(fresh.analyzed.empty());
  }
}

TEST_F(BatchDriver, UnavailableResolverShowsTheErrorEveryTimeAndChangesNothing) {
  h.resolver = AppError("failed to init system resolver: no servers", ErrorKind::System);
  mount();
  h.queue({"/a.csv", "/b.csv"});
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The error is cleared before each attempt, so the second round proves the error is written
    // again and is not left over.
    h.s().error.set(std::nullopt);
    h.start();
    dom.run_until_idle();
    const auto error = h.s().error.peek();
    ASSERT_TRUE(error.has_value());
    // The resolver's message gets a prefix, its kind is kept and no details are added.
    EXPECT_EQ(error->message, "email validation is unavailable: failed to init system resolver: no servers");
    EXPECT_EQ(error->kind, ErrorKind::System);
    EXPECT_EQ(error->details, std::nullopt);
    EXPECT_FALSE(h.s().batch_running.peek());
    EXPECT_EQ(h.s().view.peek(), View::Idle);
    EXPECT_EQ(h.statuses(), (std::vector<FileStatus>{Stage::Pending, Stage::Pending}));
  }
  EXPECT_TRUE(h.analyzed.empty());
}

// Trace for three addresses: Analyzing, Parsing, then Validating with progress 0 of 3. Ticks give
// 1 and 2 of 3. The outcome write, still Validating, sets progress to its total of 3, and then
// Complete follows.
TEST_F(BatchDriver, OneEntryWritesTheQueueFiveTimesInOrder) {
  mount();
  h.queue({"/a.csv"});
  twk_test::SignalRecorder<std::vector<QueuedFile>> queue_writes(h.s().batch_queue);
  twk_test::SignalRecorder<state::Progress> progress_writes(h.s().progress);
  twk_test::SignalRecorder<View> view_writes(h.s().view);
  h.extractions["/a.csv"] = emails({"a@example.com", "b@example.com", "c@example.com"});
  h.start();
  dom.run_until_idle();
  EXPECT_TRUE(h.s().batch_running.peek());
  ASSERT_EQ(h.runs.size(), 1u);
  deliver({{1, 3}, {2, 3}}, 3);

  std::vector<FileStatus> stages;
  for (const auto& q : queue_writes.writes()) stages.push_back(q.at(0).status);
  EXPECT_EQ(stages, (std::vector<FileStatus>{Stage::Analyzing, Stage::Parsing, Stage::Validating, Stage::Validating,
                                             Stage::Complete}));
  // The outcome is stored before the status says Complete.
  ASSERT_EQ(queue_writes.writes().size(), 5u);
  EXPECT_EQ(queue_writes.writes()[2].at(0).outcome, nullptr);
  ASSERT_NE(queue_writes.writes()[3].at(0).outcome, nullptr);
  EXPECT_EQ(queue_writes.writes()[3].at(0).outcome->total, 3u);
  // The last write comes from the outcome, whatever the last tick said.
  EXPECT_EQ(progress_writes.writes(), (std::vector<state::Progress>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(view_writes.writes(), (std::vector<View>{View::Processing, View::Results}));
  EXPECT_FALSE(h.s().batch_running.peek());
  // batch_active_index stays on the last entry taken and is not cleared.
  EXPECT_EQ(h.s().batch_active_index.peek(), 0u);
}

TEST_F(BatchDriver, WritesPastTheEndLeaveTheQueueAsItIs) {
  mount();
  h.queue({"/a.csv"});
  const auto before = h.s().batch_queue.peek();
  twk_test::SignalRecorder<std::vector<QueuedFile>> writes(h.s().batch_queue);
  // Indexes 1 and 5 are past the end of the one-entry queue, yet each call still writes the
  // unchanged queue once.
  set_file_status(h.s(), 1, Stage::Complete);
  set_file_outcome(h.s(), 5, outcome_of(2));
  EXPECT_EQ(writes.writes(), (std::vector<std::vector<QueuedFile>>{before, before}));
  set_file_status(h.s(), 0, FileStatus::skipped("why"));
  set_file_status(h.s(), 0, Stage::Error);  // the reason goes with the old status
  EXPECT_EQ(h.statuses(), (std::vector<FileStatus>{Stage::Error}));
}

// Seven entries, each failing at a different step in one pass: an invalid path, a read error, an
// analysis job with no result, no usable column, an extraction job with no result, an extraction
// error and an empty address list. Each one ends Skipped with the reason shown, no run starts, and
// the pass still ends on Results.
TEST_F(BatchDriver, SkipReasonsAndStages) {
  mount();
  // A path whose bytes are not text, then every way a file can be passed over.
  const std::string bad_path = "/bad\xFF.csv";
  FileAnalysis failed_read = csv_analysis();
  failed_read.error = AppError("File not found: /gone.csv", ErrorKind::FileAccess);
  FileAnalysis no_column = csv_analysis(-1);
  // The last field holds 49 and 10 and there is no direct column, so neither candidate is chosen.
  // A lone 50 is chosen in ColumnAndDelimiterChoices.
  no_column.columns = {ColumnCandidate{"A", {}, 0, 49}, ColumnCandidate{"B", {}, 1, 10}};
  ParsedEmails parse_error;
  parse_error.error = AppError("No emails found in the file", ErrorKind::NoData);
  h.analyses["/gone.csv"] = failed_read;
  h.analyses["/crash.csv"] = std::nullopt;
  h.analyses["/nocol.csv"] = no_column;
  h.extractions["/pcrash.csv"] = std::nullopt;
  h.extractions["/perr.csv"] = parse_error;
  h.extractions["/empty.csv"] = emails({});
  h.queue({bad_path, "/gone.csv", "/crash.csv", "/nocol.csv", "/pcrash.csv", "/perr.csv", "/empty.csv"});
  twk_test::SignalRecorder<std::vector<QueuedFile>> writes(h.s().batch_queue);
  h.start();
  dom.run_until_idle();

  EXPECT_EQ(h.statuses(), (std::vector<FileStatus>{
                              FileStatus::skipped("file path is not valid UTF-8 and cannot be processed"),
                              FileStatus::skipped("File not found: /gone.csv"),
                              FileStatus::skipped("analysis task failed"),
                              FileStatus::skipped("no email column"),
                              FileStatus::skipped("parse task failed"),
                              FileStatus::skipped("No emails found in the file"),
                              FileStatus::skipped("no usable addresses"),
                          }));
  EXPECT_TRUE(h.runs.empty());
  EXPECT_FALSE(h.s().batch_running.peek());
  EXPECT_EQ(h.s().view.peek(), View::Results);
  // The active index ends on the last entry, 6, even though every entry was skipped.
  EXPECT_EQ(h.s().batch_active_index.peek(), 6u);
  // The invalid path never reaches a job; "no email column" goes straight from Analyzing.
  EXPECT_EQ(h.analyzed.front(), "/gone.csv");
  std::vector<Stage> nocol_stages;
  // Reduces index 3's kind across all queue writes to its sequence of stages, dropping consecutive
  // repeats.
  for (const auto& q : writes.writes()) {
    if (nocol_stages.empty() || nocol_stages.back() != q.at(3).status.kind) nocol_stages.push_back(q.at(3).status.kind);
  }
  EXPECT_EQ(nocol_stages, (std::vector<Stage>{Stage::Pending, Stage::Analyzing, Stage::Skipped}));
}

// Maps each analysis to the options the extraction is called with. A direct email_column of 3 wins
// over the candidates. With no direct column, the tie at 80 between indexes 2 and 1 gives 1, and a
// lone 50 gives 0. The empty delimiter and the two-byte delimiter become no delimiter, a single
// character passes through as that char, and has_header is copied.
TEST_F(BatchDriver, ColumnAndDelimiterChoices) {
  mount();
  struct Case {
    FileAnalysis analysis;
    ParseOptions expected;
  };
  auto with = [](std::int32_t email_column, std::vector<ColumnCandidate> columns, std::string delimiter,
                 bool header) {
    FileAnalysis a;
    a.email_column = email_column;
    a.columns = std::move(columns);
    a.delimiter = std::move(delimiter);
    a.has_header = header;
    return a;
  };
  const std::vector<Case> cases = {
      {with(3, {ColumnCandidate{"A", {}, 0, 100}}, ",", true), ParseOptions{3, ',', true}},
      {with(-1, {{"A", {}, 0, 49}, {"C", {}, 2, 80}, {"B", {}, 1, 80}}, ";", false), ParseOptions{1, ';', false}},
      {with(-1, {{"A", {}, 0, 50}}, "\t", true), ParseOptions{0, '\t', true}},
      {with(0, {}, "", false), ParseOptions{0, std::nullopt, false}},
      {with(0, {}, "\xC2\xA7", false), ParseOptions{0, std::nullopt, false}},
      {with(0, {}, "|", false), ParseOptions{0, '|', false}},
  };
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    paths.push_back("/f" + std::to_string(i) + ".csv");
    h.analyses[paths.back()] = cases[i].analysis;
    h.extractions[paths.back()] = emails({});  // stop after the extraction
  }
  h.queue(paths);
  h.start();
  dom.run_until_idle();
  ASSERT_EQ(h.parsed.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(h.parsed[i].first, paths[i]);
    EXPECT_EQ(h.parsed[i].second, cases[i].expected) << i;
  }
}

// Worker counts map none to 10, 0 and 1 to 1, and 64 or more to 64, so the count is kept within
// 1..64 with 10 as the default. The mailbox flag alternates, and each run must see the value set
// before its entry started.
TEST_F(BatchDriver, WorkerCountAndMailboxFlagAreReadWhenEachEntryStarts) {
  mount();
  h.queue({"/1.csv", "/2.csv", "/3.csv", "/4.csv", "/5.csv", "/6.csv"});
  const std::vector<std::pair<std::optional<std::uint64_t>, std::size_t>> counts = {
      {std::nullopt, 10}, {0, 1}, {1, 1}, {64, 64}, {65, 64}, {200, 64}};
  h.s().worker_count.set(counts[0].first);
  h.s().smtp_check.set(true);
  h.start();
  dom.run_until_idle();
  for (std::size_t i = 0; i < counts.size(); ++i) {
    ASSERT_EQ(h.runs.size(), 1u) << i;
    EXPECT_EQ(h.runs.front().worker_count, counts[i].second) << i;
    EXPECT_EQ(h.runs.front().smtp_check, i % 2 == 0) << i;
    EXPECT_EQ(h.runs.front().addresses, std::vector<std::string>{"a@example.com"});
    // Every run gets the same shared resolver the driver was mounted with.
    EXPECT_EQ(h.runs.front().resolver, h.resolver.value());
    // Changed while this entry runs: applies from the next one.
    if (i + 1 < counts.size()) h.s().worker_count.set(counts[i + 1].first);
    h.s().smtp_check.set(i % 2 != 0);
    deliver({}, 1);
  }
  EXPECT_EQ(h.s().view.peek(), View::Results);
}

// One progress tick arrives, then the run is dropped. The entry ends Error with no outcome, the
// global error stays empty, and the second entry still runs.
TEST_F(BatchDriver, ALostRunIsAnErrorAndThePassGoesOn) {
  mount();
  h.queue({"/a.csv", "/b.csv"});
  h.start();
  dom.run_until_idle();
  ASSERT_EQ(h.runs.size(), 1u);
  h.runs.front().tick_tx.send(Tick::progress(1, 2));
  drop_run();
  EXPECT_EQ(h.s().progress.peek(), (state::Progress{0, 1}));  // the next entry has started
  ASSERT_EQ(h.runs.size(), 1u);
  deliver({}, 1);
  EXPECT_EQ(h.statuses(), (std::vector<FileStatus>{Stage::Error, Stage::Complete}));
  EXPECT_EQ(h.s().batch_queue.peek()[0].outcome, nullptr);
  EXPECT_EQ(h.s().error.peek(), std::nullopt);
  EXPECT_EQ(h.s().view.peek(), View::Results);
}

TEST_F(BatchDriver, ARunThatStartsNothingEndsAsError) {
  mount();
  h.queue({"/a.csv"});
  h.start();
  dom.run_until_idle();
  // A run that ends abnormally before its first tick still lets the driver go on.
  ASSERT_EQ(h.runs.size(), 1u);
  RunRequest r = std::move(h.runs.front());
  h.runs.pop_front();
  // With only the outcome sender dropped, the driver keeps waiting, because it follows the tick
  // channel to its end.
  r.outcome_tx.reset();
  dom.run_until_idle();
  EXPECT_TRUE(h.s().batch_running.peek()) << "the tick channel still has a sender";
  r.tick_tx.reset();
  dom.run_until_idle();
  EXPECT_EQ(h.statuses(), (std::vector<FileStatus>{Stage::Error}));
  EXPECT_FALSE(h.s().batch_running.peek());
}

TEST_F(BatchDriver, PassLengthIsFixedAndRemovedEntriesArePassedOver) {
  mount();
  h.queue({"/a.csv", "/b.csv", "/c.csv"});
  h.start();
  dom.run_until_idle();
  // While the first entry runs: one entry is added, then the last two removed.
  h.queue({"/late.csv"});
  // The pass length was fixed at three when the pass started, so /late.csv at index 3 lies outside
  // it for now; finishing /a.csv moves the driver to index 1.
  deliver({}, 1);
  ASSERT_EQ(h.runs.size(), 1u);  // /b.csv
  std::vector<QueuedFile> q = h.s().batch_queue.peek();
  q.erase(q.begin() + 2);  // drop /c.csv: /late.csv moves to index 2
  h.s().batch_queue.set(q);
  deliver({}, 1);
  // Index 2 now holds /late.csv, Pending and inside the pass length: it is taken.
  ASSERT_EQ(h.runs.size(), 1u);
  deliver({}, 1);
  EXPECT_EQ(h.statuses(), (std::vector<FileStatus>{Stage::Complete, Stage::Complete, Stage::Complete}));

  // Entries removed below the pass length are passed over without a write.
  h.queue({"/d.csv", "/e.csv"});
  h.start();
  dom.run_until_idle();
  // The second pass starts at the first Pending index, 3, and its length is 5.
  ASSERT_EQ(h.runs.size(), 1u);  // /d.csv at index 3
  q = h.s().batch_queue.peek();
  // With /e.csv gone, index 4 is past the end and gets no write, yet batch_active_index still
  // moves to 4.
  q.pop_back();  // drop /e.csv
  h.s().batch_queue.set(q);
  twk_test::SignalRecorder<std::vector<QueuedFile>> writes(h.s().batch_queue);
  deliver({}, 1);
  EXPECT_EQ(writes.writes().size(), 2u);  // the outcome and Complete of /d.csv only
  EXPECT_EQ(h.s().batch_active_index.peek(), 4u);
  EXPECT_EQ(h.s().view.peek(), View::Results);
}

// An entry added mid-pass lies beyond the pass length fixed at the start, so it stays Pending
// until the next start.
TEST_F(BatchDriver, AnEntryAddedMidPassWaitsForTheNextPass) {
  mount();
  h.queue({"/a.csv"});
  h.start();
  dom.run_until_idle();
  h.queue({"/late.csv"});
  deliver({}, 1);
  EXPECT_EQ(h.statuses(), (std::vector<FileStatus>{Stage::Complete, Stage::Pending}));
  EXPECT_FALSE(h.s().batch_running.peek());
  EXPECT_EQ(h.s().view.peek(), View::Results);
  // The next pass takes only the new entry; the finished one keeps its outcome.
  const auto first_outcome = h.s().batch_queue.peek()[0].outcome;
  h.start();
  dom.run_until_idle();
  // The second pass starts at index 1 and passes over the Complete entry without analysing it
  // again.
  EXPECT_EQ(h.s().batch_active_index.peek(), 1u);
  deliver({}, 1);
  EXPECT_EQ(h.statuses(), (std::vector<FileStatus>{Stage::Complete, Stage::Complete}));
  EXPECT_EQ(h.s().batch_queue.peek()[0].outcome, first_outcome);
  EXPECT_EQ(h.analyzed, (std::vector<std::string>{"/a.csv", "/late.csv"}));
}

TEST_F(BatchDriver, StopFlagEndsThePassBeforeTheNextEntry) {
  mount();
  h.queue({"/a.csv", "/b.csv"});
  h.start();
  dom.run_until_idle();
  // Set while the first entry runs: the driver finishes that entry, reads the flag before index 1,
  // leaves index 1 Pending and keeps the active index at 0.
  h.stop.set(true);
  deliver({}, 1);
  EXPECT_EQ(h.statuses(), (std::vector<FileStatus>{Stage::Complete, Stage::Pending}));
  EXPECT_FALSE(h.s().batch_running.peek());
  EXPECT_EQ(h.s().view.peek(), View::Results);
  EXPECT_EQ(h.s().batch_active_index.peek(), 0u);
}

// The real jobs on fixture files, the real check run and a fake resolver.
TEST(BatchDriverReal, QueueOfFilesWithAMissingFirstFile) {
  // Two runtime threads run the check, and the DOM's blocking pool runs the file jobs. The fake
  // resolver answers NoSuchDomain by default and gives an MX only for example.com.
  rt::Runtime runtime(2);
  twk_ui::TestDom dom;
  Harness h;
  auto resolver = twk_test::FakeResolver::create(twk_test::MxLookup(twk_test::MxLookupError::NoSuchDomain));
  resolver->answer("example.com", twk_test::mx("mx.example.com."));
  h.resolver = SharedResolver(resolver);
  h.real = BatchDeps::real(dom.blocking(), runtime.executor(), {});
  dom.mount(DriverRoot, RootProps{&h});
  const std::string dir = std::string(TWK_FIXTURES_DIR) + "/csv/";
  h.queue({dir + "missing.csv", dir + "contacts.csv", dir + "kontakt.csv"});
  h.start();
  // Waits for the pass to end rather than for idle, because the real jobs finish on other threads.
  ASSERT_TRUE(dom.run_until([&] { return !h.s().batch_running.peek(); }));

  const auto queue = h.s().batch_queue.peek();
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0].status.kind, Stage::Skipped);
  EXPECT_TRUE(queue[0].status.reason.starts_with("File not found: ")) << queue[0].status.reason;
  struct Expected {
    std::size_t total;
    std::vector<std::string> invalid;
  };
  // For each completed file: the outcome total and the invalid addresses in order. Both files
  // share the one valid address.
  const std::vector<Expected> expected = {{3, {"bob@example.org", "carl@example.net"}}, {2, {"bob@example.org"}}};
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(queue[i].status.kind, Stage::Complete) << i;
    ASSERT_NE(queue[i].outcome, nullptr);
    EXPECT_EQ(queue[i].outcome->total, expected[i - 1].total) << i;
    EXPECT_EQ(queue[i].outcome->valid, std::vector<std::string>{"ann@example.com"}) << i;
    std::vector<std::string> invalid;
    for (const auto& r : queue[i].outcome->invalid) invalid.push_back(r.email);
    EXPECT_EQ(invalid, expected[i - 1].invalid) << i;
    EXPECT_EQ(queue[i].outcome->mailbox, std::nullopt);
  }
  // Progress ends on the last file's total, 2 of 2.
  EXPECT_EQ(h.s().progress.peek(), (state::Progress{2, 2}));
  EXPECT_EQ(h.s().batch_active_index.peek(), 2u);
  EXPECT_EQ(h.s().view.peek(), View::Results);
}

}  // namespace
}  // namespace twk_desktop::components::batch_driver
