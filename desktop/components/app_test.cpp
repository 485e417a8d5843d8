// The application root on the test DOM with fakes: the shell's frame, the
// resolver built once, the start-up update check, and a batch run through
// the real file jobs.
#include "desktop/components/app.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/stylesheet.h"
#include "desktop/components/views/idle/batch_queue.h"
#include "tests/support/ui_fixture.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::app {
namespace {

using state::AppState;
using state::View;
using twk_core::error::AppError;
using twk_core::error::ErrorKind;
using twk_core::resolver::ResolverContext;
using twk_ui::DomNode;
using Stage = FileStatus::Kind;

// Joins a fixture name onto the directory given by TWK_FIXTURES_DIR.
std::string fixture(const char* name) { return std::string(TWK_FIXTURES_DIR) + "/" + name; }

// Gives each element as "tag.class", using an empty class when the attribute is absent, so a child
// order compares as one vector.
std::vector<std::string> element_classes(const std::vector<const DomNode*>& nodes) {
  std::vector<std::string> out;
  for (const auto* n : nodes) out.push_back(n->tag + "." + n->attr("class").value_or(""));
  return out;
}

// Pairs the UI fixture with a test DOM. Tests change fx.deps before mount, because App takes its
// AppDeps once, in a hook, during its first render.
struct AppOnDom {
  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
  void mount() { dom.mount(twk_test::WithDeps, fx.props(App)); }
  const AppState& s() const { return fx.state(); }
};

TEST(AppShell, StyleThenTheThemedRootWithItsChildrenInOrder) {
  AppOnDom app;
  app.mount();
  const auto top = app.dom.root().elements();
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]->tag, "style");
  EXPECT_TRUE(top[0]->attrs.empty());
  EXPECT_EQ(top[0]->text_content(), assets::stylesheet());
  EXPECT_EQ(top[1]->attr("class"), "app-root");
  EXPECT_EQ(top[1]->attr("data-theme"), "light");
  // The dialogs and banners render nothing while they have nothing to show.
  EXPECT_EQ(element_classes(top[1]->elements()),
            (std::vector<std::string>{"header.titlebar", "div.banner-stack", "div.idle-view view"}));
}

TEST(AppShell, AnUpdateAndAnErrorShowTheUpdateBannerAboveTheErrorBanner) {
  AppOnDom app;
  // The resolver factory returns an error context, which init_resolver_hook puts in error.
  // Meanwhile the update check finds a newer version. Both banners must then render in the stack,
  // update first.
  app.fx.deps.make_resolver = [] {
    return ResolverContext(AppError("failed to init system resolver: no name servers", ErrorKind::System));
  };
  app.fx.deps.check_for_update = [] {
    return UpdateCheckOutcome::found({"9.0.0", "https://" TWK_SITE_HOST "/downloads/tarnwick-9.0.0.exe"});
  };
  app.mount();
  const auto banners = app.dom.by_class("banner-stack").front()->elements();
  ASSERT_EQ(banners.size(), 2u);
  EXPECT_TRUE(banners[0]->has_class("update-banner"));
  EXPECT_TRUE(banners[1]->has_class("error-alert"));
  EXPECT_EQ(app.dom.by_class("error-alert__msg").front()->text_content(),
            "failed to init system resolver: no name servers");
}

TEST(App, BuildsTheResolverOnceAndKeepsItThroughLaterRenders) {
  AppOnDom app;
  // Counts factory calls across later re-renders, which must all reuse the first resolver.
  std::atomic<int> created{0};
  auto resolver = app.fx.resolver;
  app.fx.deps.make_resolver = [&created, resolver] {
    ++created;
    return ResolverContext(twk_core::resolver::SharedResolver(resolver));
  };
  app.mount();
  EXPECT_EQ(created, 1);
  // Each step changes both the view and the theme, so the shell and the router re-render four
  // times. The resolver hook must not run its factory again.
  for (View v : {View::Preview, View::Idle, View::Results, View::Idle}) {
    app.s().view.set(v);
    app.s().theme.set(app.s().theme.peek() == state::Theme::Light ? state::Theme::Dark : state::Theme::Light);
    app.dom.run_until_idle();
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(app.s().error.peek(), std::nullopt);
}

// The failure is in error straight after mount. Starting a batch with pending files then hits
// run_pass's missing-resolver branch. That branch wraps the message as "email validation is
// unavailable", keeps the view on Idle and never touches the queue.
TEST(App, AResolverFailureShowsAtOnceAndEveryBatchReportsIt) {
  AppOnDom app;
  const AppError failure("failed to init system resolver: no name servers", ErrorKind::System);
  app.fx.deps.make_resolver = [failure] { return ResolverContext(failure); };
  app.mount();
  EXPECT_EQ(app.s().error.peek(), failure);

  views::idle::enqueue_files(
      app.s(), views::idle::queue_items_from_paths({fixture("csv/contacts.csv"), fixture("csv/kontakt.csv")}));
  app.dom.run_until_idle();
  const auto queue_before = app.s().batch_queue.peek();
  app.dom.click(*app.dom.by_id("start-batch-trigger"));
  // run_pass clears batch_running on the resolver failure path too, so this wait ends without any
  // file being run.
  ASSERT_TRUE(app.dom.run_until([&] { return !app.s().batch_running.peek(); }));
  EXPECT_EQ(
      app.s().error.peek(),
      AppError("email validation is unavailable: failed to init system resolver: no name servers", ErrorKind::System));
  EXPECT_EQ(app.s().view.peek(), View::Idle);
  // No entry changed status, because run_pass returned before reading a single path.
  EXPECT_EQ(app.s().batch_queue.peek(), queue_before);
}

TEST(App, TheStartUpCheckStoresANewerVersionAndIsSilentOtherwise) {
  const UpdateInfo newer{"9.0.0", "https://" TWK_SITE_HOST "/downloads/tarnwick-9.0.0.exe"};
  // Each case mounts a fresh App, so the check runs exactly once per case. A check that throws is
  // the job that ends abnormally. Like "failed" and "nothing newer", it must leave both
  // update_info and error empty.
  const struct {
    const char* name;
    std::function<UpdateCheckOutcome()> check;
    std::optional<UpdateInfo> shown;
  } cases[] = {
      {"found", [newer] { return UpdateCheckOutcome::found(newer); }, newer},
      {"nothing newer", [] { return UpdateCheckOutcome::none(); }, std::nullopt},
      {"failed", [] { return UpdateCheckOutcome::failed(); }, std::nullopt},
      {"job ends abnormally", []() -> UpdateCheckOutcome { throw std::runtime_error("boom"); }, std::nullopt},
  };
  for (const auto& c : cases) {
    AppOnDom app;
    int calls = 0;
    // calls is captured by reference. It is read only after mount, which has waited for the
    // blocking job.
    app.fx.deps.check_for_update = [&calls, check = c.check] {
      ++calls;
      return check();
    };
    app.mount();  // waits for the blocking job
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(app.s().update_info.peek(), c.shown) << c.name;
    EXPECT_EQ(app.s().error.peek(), std::nullopt) << c.name;
  }
}

TEST(App, ABatchRunsEveryQueuedFileWithTheRealJobsAndEndsOnResults) {
  AppOnDom app;
  app.mount();
  app.s().smtp_check.set(false);  // format and DNS only: the fake resolver answers
  const std::vector<std::filesystem::path> files{fixture("csv/contacts.csv"), fixture("csv/latin1.csv"),
                                                 fixture("csv/kontakt.csv")};
  // Dropping the three paths on the idle view queues them in the given order, all Pending.
  app.dom.drag(twk_ui::EventKind::Drop, *app.dom.by_class("idle-view").front(), files);
  ASSERT_EQ(app.s().batch_queue.peek().size(), 3u);

  app.dom.click(*app.dom.by_id("start-batch-trigger"));
  // The pass has begun: it left the idle view (it may already have ended, as the files are small).
  EXPECT_NE(app.s().view.peek(), View::Idle);
  ASSERT_TRUE(app.dom.run_until([&] { return app.s().view.peek() == View::Results; }));
  EXPECT_FALSE(app.s().batch_running.peek());
  const auto queue = app.s().batch_queue.peek();
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0].status, FileStatus(Stage::Complete));
  // The middle file's reason is a message from the file jobs, not one of run_entry's fixed
  // strings. The pass still goes on to the third file.
  EXPECT_EQ(queue[1].status, FileStatus::skipped("No data found in file"));
  EXPECT_EQ(queue[2].status, FileStatus(Stage::Complete));
  ASSERT_TRUE(queue[0].outcome && queue[2].outcome);
  EXPECT_EQ(queue[0].outcome->total, 3u);  // four addresses, one repeat in another case
  EXPECT_EQ(queue[2].outcome->total, 2u);
}

}  // namespace
}  // namespace twk_desktop::components::app
