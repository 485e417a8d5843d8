#pragma once
// Roots for interface tests on the test DOM: they provide what the desktop
// entry provides in the product (the platform's dialogs and runtime, the
// application's dependencies record) and, for a component that sits below the
// application root, a fresh AppState. Header only; needs twk_desktop.
//
//   twk_test::UiFixture fx;                      // fake dialogs, runtime, deps
//   twk_ui::TestDom dom;
//   dom.mount(twk_test::WithState, fx.props(SettingsPanel));
//   fx.state().settings_panel_open.set(true);
//
// The application root under WithDeps makes its own state; fx.state() gives
// that one too once the root has rendered:
//   dom.mount(twk_test::WithDeps, fx.props(App));
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/runtime/oneshot.h"
#include "core/runtime/runtime.h"
#include "desktop/components/app_deps.h"
#include "desktop/platform/file_dialogs.h"
#include "desktop/platform/platform.h"
#include "desktop/resolver_hook.h"
#include "desktop/settings.h"
#include "desktop/state.h"
#include "tests/support/fake_resolver.h"
#include "ui/tasks.h"
#include "ui/test_dom.h"

namespace twk_test {

// Open and save dialogs answered from queues; every request is recorded. An
// empty queue answers "dismissed". With `hold` set, a save waits until
// release_save() (a dialog the user leaves open).
class FakeDialogs final : public twk_desktop::platform::FileDialogs {
 public:
  struct OpenCall {
    bool multiple = false;
    twk_desktop::platform::FileTypeFilter filter;
  };
  struct SaveCall {
    std::string proposed_name;
    twk_desktop::platform::FileTypeFilter filter;
  };

  std::deque<std::vector<std::filesystem::path>> open_answers;
  std::deque<std::optional<std::filesystem::path>> save_answers;
  std::vector<OpenCall> opens;
  std::vector<SaveCall> saves;
  bool hold_saves = false;

  twk_core::runtime::Task<std::vector<std::filesystem::path>> open(
      bool multiple, twk_desktop::platform::FileTypeFilter filter) override {
    opens.push_back({multiple, std::move(filter)});
    if (open_answers.empty()) co_return std::vector<std::filesystem::path>{};
    auto answer = std::move(open_answers.front());
    open_answers.pop_front();
    co_return answer;
  }

  twk_core::runtime::Task<std::optional<std::filesystem::path>> save(
      std::string proposed_name, twk_desktop::platform::FileTypeFilter filter) override {
    saves.push_back({std::move(proposed_name), std::move(filter)});
    if (hold_saves) {
      auto [tx, rx] = twk_core::runtime::oneshot<bool>();
      held_.push_back(std::move(tx));
      co_await rx.recv();
    }
    if (save_answers.empty()) co_return std::nullopt;
    auto answer = std::move(save_answers.front());
    save_answers.pop_front();
    co_return answer;
  }

  // Lets every held save dialog answer.
  void release_saves() {
    for (auto& tx : held_) tx.send(true);
    held_.clear();
  }

 private:
  std::vector<twk_core::runtime::OneShotSender<bool>> held_;
};

// Records the pages it was asked to open; never starts a browser.
class RecordingOpener final : public twk_desktop::UrlOpener {
 public:
  std::error_code open(const std::string& url) const override {
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
    return {};
  }
  std::vector<std::string> urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> urls_;
};

struct FixtureProps {
  twk_desktop::platform::Platform platform;
  std::shared_ptr<const twk_desktop::components::app::AppDeps> deps;
  twk_desktop::SettingsData settings;
  // Receives the AppState that WithState made (before its child renders).
  std::function<void(const twk_desktop::state::AppState&)> on_state;
  twk_ui::Node (*child)() = nullptr;
  // Mounted once; never re-rendered with other props.
  friend bool operator==(const FixtureProps&, const FixtureProps&) { return true; }
};

// Provides the platform and the dependencies record, then renders the child
// (the application root creates its own state).
inline twk_ui::Node WithDeps(const FixtureProps& p) {
  twk_ui::provide_context<twk_desktop::platform::Platform>(p.platform);
  twk_ui::provide_context<twk_desktop::components::app::AppDeps>(*p.deps);
  return twk_ui::component(p.child);
}

// The same, plus a fresh AppState from `settings` and the resolver context
// from the record's factory, provided as the application root provides them.
inline twk_ui::Node WithState(const FixtureProps& p) {
  twk_ui::provide_context<twk_desktop::platform::Platform>(p.platform);
  twk_ui::provide_context<twk_desktop::components::app::AppDeps>(*p.deps);
  auto& state = twk_ui::use_hook([&] {
    auto s = twk_desktop::state::AppState::from_settings(p.settings);
    if (p.on_state) p.on_state(s);
    return s;
  });
  twk_ui::provide_context<twk_desktop::state::AppState>(state);
  (void)twk_desktop::init_resolver_hook(state.error, p.deps->make_resolver);
  return twk_ui::component(p.child);
}

// The usual set-up: fake dialogs, a small runtime, a fake resolver, an update
// check that finds nothing, no mailbox prober, a recording opener.
struct UiFixture {
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<FakeResolver> resolver = FakeResolver::create();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  twk_desktop::components::app::AppDeps deps = default_deps();
  twk_desktop::SettingsData settings = twk_desktop::SettingsData::defaults();
  twk_core::runtime::Runtime runtime{2};
  std::optional<twk_desktop::state::AppState> captured;

  twk_desktop::components::app::AppDeps default_deps() {
    twk_desktop::components::app::AppDeps d;
    auto r = resolver;
    d.make_resolver = [r] { return twk_core::resolver::ResolverContext(twk_core::resolver::SharedResolver(r)); };
    d.check_for_update = [] { return twk_desktop::UpdateCheckOutcome::none(); };
    d.make_prober = [] { return twk_core::smtp::SharedProber(); };
    d.url_opener = opener;
    return d;
  }

  FixtureProps props(twk_ui::Node (*child)()) {
    return FixtureProps{{dialogs, runtime.executor()},
                        std::make_shared<const twk_desktop::components::app::AppDeps>(capturing_state(deps)),
                        settings,
                        [this](const twk_desktop::state::AppState& s) { captured = s; },
                        child};
  }

  // The state WithState made, or the one the application root made (below).
  const twk_desktop::state::AppState& state() const { return *captured; }

  // The application root makes its own state and provides it before it calls
  // the resolver factory, inside its first render: the factory finds the state
  // in the context there and keeps it for state().
  twk_desktop::components::app::AppDeps capturing_state(twk_desktop::components::app::AppDeps d) {
    d.make_resolver = [this, inner = std::move(d.make_resolver)] {
      if (auto s = twk_ui::try_use_context<twk_desktop::state::AppState>()) captured = *s;
      return inner();
    };
    return d;
  }
};

// Runs the interface work that is ready now and returns without waiting for
// blocking jobs (the test DOM's events wait for every job; a test that holds a
// job on a Gate looks at the interface meanwhile with these).
inline void run_ready(twk_ui::TestDom& dom) {
  do {
    dom.io().restart();
  } while (dom.io().poll() > 0);
}

// A click as the page reports it, then run_ready.
inline void click_while_jobs_run(twk_ui::TestDom& dom, const twk_ui::DomNode& target) {
  twk_ui::PageEvent ev;
  ev.kind = twk_ui::EventKind::Click;
  ev.target = target.id;
  dom.ui().receive(twk_ui::PageMessage(ev));
  run_ready(dom);
}

}  // namespace twk_test
