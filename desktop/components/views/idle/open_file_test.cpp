// The open-file task on its own: what it writes, in which order, for a file
// that opens and for each way one can fail.
#include "desktop/components/views/idle/open_file.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/export/jobs.h"
#include "ui/scope.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::views::idle {
namespace {

namespace fs = std::filesystem;
namespace rt = twk_core::runtime;
using state::AppState;
using state::View;
using twk_core::error::AppError;
using twk_core::error::ErrorKind;
using twk_core::fileparser::FileAnalysis;

// Builds a path under TWK_FIXTURES_DIR.
std::string fixture(const char* name) { return std::string(TWK_FIXTURES_DIR) + "/" + name; }

// The names of the signals written, in the one order the writes happened.
class WriteOrder {
 public:
  // All watchers share log_, so every watched signal appends to one list in the order its
  // notifications arrive. watchers_ keeps the watchers alive.
  template <class T>
  void watch(std::string name, twk_ui::Signal<T> signal) {
    auto w = std::make_shared<Watcher<T>>(log_, std::move(name), std::move(signal));
    w->subscribe();
    watchers_.push_back(std::move(w));
  }
  const std::vector<std::string>& names() const { return *log_; }

 private:
  template <class T>
  struct Watcher final : twk_ui::detail::Observer, std::enable_shared_from_this<Watcher<T>> {
    Watcher(std::shared_ptr<std::vector<std::string>> l, std::string n, twk_ui::Signal<T> s)
        : log(std::move(l)), name(std::move(n)), signal(std::move(s)) {}
    // Without re-subscribing here, only the first write to each signal would be logged.
    void notify() override {
      log->push_back(name);
      subscribe();  // a write ends every subscription
    }
    // The read runs under a CurrentGuard that makes this watcher the current observer, which is
    // what subscribes it; the value itself is discarded.
    void subscribe() {
      ++this->epoch;
      twk_ui::detail::CurrentGuard guard(twk_ui::detail::current().ui, nullptr, this->shared_from_this());
      (void)signal.get();
    }
    std::shared_ptr<std::vector<std::string>> log;
    std::string name;
    twk_ui::Signal<T> signal;
  };
  std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
  std::vector<std::shared_ptr<twk_ui::detail::Observer>> watchers_;
};

// Runs the task as its own coroutine and records, on every render, whether
// the analysis is stored and which view is current.
struct Harness {
  AnalyzeJob analyze;  // empty: the real job
  std::optional<AppState> state;
  twk_ui::Coroutine<fs::path> paths;
  // One entry per render of Root: whether an analysis is stored, and the current view.
  std::vector<std::pair<bool, View>> renders;
};

struct RootProps {
  Harness* h;
  bool operator==(const RootProps&) const = default;
};

// Creates the state once through use_hook and publishes it to the harness. It starts the same
// coroutine the idle view uses, with h.analyze when that is set. Root reads analysis and view with
// get, which subscribes it, so each write to either triggers a render that is logged.
twk_ui::Node Root(const RootProps& p) {
  Harness& h = *p.h;
  const AppState& s = twk_ui::use_hook([] { return AppState::from_settings(SettingsData::defaults()); });
  h.state = s;
  AnalyzeJob analyze = h.analyze ? h.analyze : analyze_job_on(twk_ui::blocking_executor());
  h.paths = twk_ui::use_coroutine<fs::path>(
      [s, analyze](rt::UnboundedReceiver<fs::path> rx) { return open_file_task(std::move(rx), s, analyze); });
  h.renders.emplace_back(s.analysis.get().has_value(), s.view.get());
  return twk_ui::empty();
}

struct OpenFile : ::testing::Test {
  // The watchers are attached after the first render, so only writes made by the test and by the
  // task are logged.
  void mount() {
    dom.mount(Root, RootProps{&h});
    order.watch("error", s().error);
    order.watch("file_path", s().file_path);
    order.watch("analysis", s().analysis);
    order.watch("view", s().view);
  }
  const AppState& s() const { return *h.state; }
  // Runs until idle after sending, so the task has finished with the path when open returns.
  void open(const fs::path& path) {
    h.paths.send(path);
    dom.run_until_idle();
  }

  Harness h;
  twk_ui::TestDom dom;
  WriteOrder order;
};

TEST_F(OpenFile, AFileThatOpensWritesPathThenAnalysisThenViewWithNoRenderBetween) {
  mount();
  s().error.set(AppError("an earlier failure", ErrorKind::NoData));
  dom.run_until_idle();
  const fs::path csv = fixture("csv/kontakt.csv");
  open(csv);
  // The leading "error" is the test's own write above; the task itself writes file_path, analysis
  // and view.
  EXPECT_EQ(order.names(), (std::vector<std::string>{"error", "file_path", "analysis", "view"}));
  EXPECT_EQ(s().file_path.peek(), csv);
  ASSERT_TRUE(s().analysis.peek());
  EXPECT_EQ(*s().analysis.peek(), twk_core::fileparser::analyze_file(csv.string()));
  EXPECT_EQ(s().view.peek(), View::Preview);
  // The earlier message stays: the task never clears it.
  EXPECT_EQ(s().error.peek(), AppError("an earlier failure", ErrorKind::NoData));
  // No render saw the analysis while the view was still Idle.
  for (const auto& [stored, view] : h.renders) EXPECT_FALSE(stored && view == View::Idle);
  // The last render shows the stored analysis together with Preview.
  EXPECT_EQ(h.renders.back(), std::make_pair(true, View::Preview));
}

// Type rejections write only error. The other failures write file_path, then error: the latin1
// fixture gets through path conversion but its analysis has no data. View and the stored analysis
// stay unchanged in every case.
TEST_F(OpenFile, EachFailureWritesItsMessageAndLeavesViewAndAnalysisAlone) {
  const fs::path missing = fs::path(TWK_FIXTURES_DIR) / "csv" / "missing.csv";
  const fs::path not_text = "/tmp/caf\xe9.csv";
  const std::vector<std::string> path_and_error{"file_path", "error"};
  const std::vector<std::string> error_only{"error"};
  const struct {
    const char* name;
    fs::path path;
    AppError error;
    std::vector<std::string> writes;
  } cases[] = {
      {"a pdf", "/d/report.pdf",
       AppError("That file type isn't supported. Use a CSV, XLSX or XLS file.", ErrorKind::BadInput), error_only},
      {"a backup of a csv", "/d/list.csv.bak",
       AppError("That file type isn't supported. Use a CSV, XLSX or XLS file.", ErrorKind::BadInput), error_only},
      {"a name without a dot", "/d/list",
       AppError("That file type isn't supported. Use a CSV, XLSX or XLS file.", ErrorKind::BadInput), error_only},
      {"a hidden .csv", "/d/.csv",
       AppError("That file type isn't supported. Use a CSV, XLSX or XLS file.", ErrorKind::BadInput), error_only},
      {"a path that is not text", not_text,
       AppError("file path is not valid UTF-8 and cannot be processed", ErrorKind::BadInput), path_and_error},
      {"a missing file", missing, AppError("File not found: " + missing.string(), ErrorKind::FileAccess),
       path_and_error},
      {"a file with no readable data", fixture("csv/latin1.csv"), AppError("No data found in file", ErrorKind::NoData),
       path_and_error},
  };
  mount();
  // A default analysis is stored first, and each case checks that it is still there.
  const FileAnalysis earlier;
  s().analysis.set(earlier);
  s().file_path.set(fs::path("/before.csv"));
  dom.run_until_idle();
  for (const auto& c : cases) {
    const auto path_before = s().file_path.peek();
    const std::size_t logged = order.names().size();
    open(c.path);
    EXPECT_EQ(s().error.peek(), c.error) << c.name;
    EXPECT_EQ(
        std::vector<std::string>(order.names().begin() + static_cast<std::ptrdiff_t>(logged), order.names().end()),
        c.writes)
        << c.name;
    // With a single write only error changed, so file_path keeps its earlier value; with two
    // writes it holds the case's path.
    EXPECT_EQ(s().file_path.peek(), c.writes.size() == 1 ? path_before : std::optional<fs::path>(c.path)) << c.name;
    EXPECT_EQ(s().view.peek(), View::Idle) << c.name;
    EXPECT_EQ(s().analysis.peek(), earlier) << c.name;
  }
  // The task is still there for the next path: it opens.
  open(fixture("csv/contacts.csv"));
  // Opening after seven failures shows the loop kept running through each of them.
  EXPECT_EQ(s().view.peek(), View::Preview);
}

TEST_F(OpenFile, AReadThatEndsAbnormallyIsReportedAsAnalysisTaskFailed) {
  // Stands in for a read that ended abnormally. file_path is still recorded, but nothing is stored
  // as the analysis.
  h.analyze = [](std::string) -> rt::Task<rt::JobResult<FileAnalysis>> { co_return std::nullopt; };
  mount();
  open("/d/list.csv");
  EXPECT_EQ(s().error.peek(), AppError("analysis task failed", ErrorKind::BadInput));
  EXPECT_EQ(s().file_path.peek(), fs::path("/d/list.csv"));
  EXPECT_EQ(s().analysis.peek(), std::nullopt);
  EXPECT_EQ(s().view.peek(), View::Idle);
}

// Three paths are sent before anything runs, so they wait in the channel. The missing file writes
// file_path then error, the first fixture opens and ends the task, and the third path is never
// read.
TEST_F(OpenFile, PathsWaitTheirTurnAndTheTaskEndsOnceAFileHasOpened) {
  mount();
  const fs::path missing = "/nowhere/a.csv";
  const fs::path first = fixture("csv/contacts.csv");
  const fs::path second = fixture("csv/kontakt.csv");
  h.paths.send(missing);
  h.paths.send(first);
  h.paths.send(second);
  dom.run_until_idle();
  EXPECT_EQ(order.names(), (std::vector<std::string>{"file_path", "error", "file_path", "analysis", "view"}));
  // The path and the analysis describe the same file; the third path went with the view.
  EXPECT_EQ(s().file_path.peek(), first);
  EXPECT_EQ(s().analysis.peek()->file_name, "contacts.csv");
  // Once the task has returned, send reports false.
  EXPECT_FALSE(h.paths.send(second));
}

}  // namespace
}  // namespace twk_desktop::components::views::idle
