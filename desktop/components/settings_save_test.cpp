#include "desktop/components/settings_save.h"
#include "desktop/components/settings_save_task.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "desktop/components/settings_panel.h"
#include "tests/support/env_var.h"
#include "tests/support/gate.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_fixture.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::settings_panel {
namespace {

namespace fs = std::filesystem;
namespace rt = twk_core::runtime;
using state::Theme;
using twk_core::error::AppError;
using twk_core::error::ErrorKind;

// The settings panel (or only the state) with HOME in a temporary folder.
class SettingsSaveTest : public ::testing::Test {
 protected:
  void mount(std::optional<std::uint64_t> stored_count = std::nullopt) {
    fx.settings.worker_count = stored_count;
    dom.mount(twk_test::WithState, fx.props(SettingsPanel));
    fx.state().settings_panel_open.set(true);
    dom.run_until_idle();
  }
  const state::AppState& state() const { return fx.state(); }
  fs::path settings_file() const { return home / ".tarnwick" / "settings.json"; }
  std::string on_disk() const { return twk_test::read_file(settings_file()); }
  std::string footer_status() const { return dom.by_class("modal-footer__status").at(0)->text_content(); }
  const twk_ui::DomNode& text(std::string_view t) const { return *dom.by_text(t).at(0); }
  // HOME names a plain file, so no settings folder can be made inside it.
  std::string file_as_home() const {
    const fs::path file = home / "not-a-folder";
    std::ofstream(file) << "x";
    return file.string();
  }

  twk_test::TempDir home{"twk-save-home"};
  twk_test::ScopedEnv home_var{"HOME", home.path().c_str()};
  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
};

TEST_F(SettingsSaveTest, TheCountIsSavedAsStoredNotAsShown) {
  mount();
  dom.click(text("Dark"));
  EXPECT_EQ(on_disk(), R"({"theme":"dark","workerCount":null,"smtpCheck":true})");
  EXPECT_EQ(footer_status(), "Saved");
  EXPECT_EQ(state().error.peek(), std::nullopt);
}

TEST_F(SettingsSaveTest, AStoredCountAboveTheRangeIsSavedAgainUnchanged) {
  mount(100);
  EXPECT_EQ(dom.by_id("worker-count-input")->value(), "64");
  dom.click(*dom.by_role("switch").at(0));
  EXPECT_EQ(on_disk(), R"({"theme":"light","workerCount":100,"smtpCheck":false})");

  // The titlebar's form: the signal first, then the save of what the signals hold.
  state().theme.set(Theme::Dark);
  save_settings_from_state(state());
  dom.run_until_idle();
  EXPECT_EQ(on_disk(), R"({"theme":"dark","workerCount":100,"smtpCheck":false})");
}

TEST_F(SettingsSaveTest, TheLatestOfQuickChangesIsWhatStaysOnDisk) {
  mount();
  // Twenty inputs in a row, none waiting for the one before: their saves overlap.
  twk_ui::PageEvent input;
  input.kind = twk_ui::EventKind::Input;
  input.target = dom.by_id("worker-count-input")->id;
  for (int i = 1; i <= 20; ++i) {
    input.value = std::to_string(i);
    dom.ui().receive(twk_ui::PageMessage(input));
  }
  dom.run_until_idle();
  EXPECT_EQ(on_disk(), R"({"theme":"light","workerCount":20,"smtpCheck":true})");
  EXPECT_EQ(state().error.peek(), std::nullopt);
}

TEST_F(SettingsSaveTest, AFailedSaveShowsWhyAndTakesBackItsSaved) {
  mount();
  const twk_test::ScopedEnv bad_home("HOME", file_as_home().c_str());
  dom.click(text("Dark"));
  ASSERT_TRUE(state().error.peek().has_value());
  EXPECT_TRUE(state().error.peek()->message.starts_with("failed to create app data dir: "))
      << state().error.peek()->message;
  EXPECT_EQ(state().error.peek()->kind, ErrorKind::System);
  EXPECT_EQ(footer_status(), "");
  // The user's choice stands.
  EXPECT_EQ(state().theme.peek(), Theme::Dark);
  EXPECT_EQ(dom.by_role("radio").at(1)->attr("aria-checked"), "true");
}

TEST_F(SettingsSaveTest, AnEarlierFailureLeavesALaterChangesSavedAlone) {
  mount();
  const std::string good_home = home.path().string();
  const twk_test::ScopedEnv bad_home("HOME", file_as_home().c_str());

  // Both pool threads held, so the saves queue up and then run one by one, in order.
  twk_test::Gate first, second;
  for (const auto* gate : {&first, &second}) {
    boost::asio::post(dom.blocking(), [gate, ex = fx.runtime.executor()] { rt::block_on(ex, gate->wait()); });
  }
  const auto click_now = [&](std::string_view t) { twk_test::click_while_jobs_run(dom, text(t)); };
  click_now("Dark");  // saved while HOME is a file: fails
  boost::asio::post(dom.blocking(), [good_home] { ::setenv("HOME", good_home.c_str(), 1); });
  click_now("Light");  // saved after HOME is put right
  EXPECT_EQ(footer_status(), "Saved");

  first.open();  // the one free thread runs the failing save, the fix, then the later save
  ASSERT_TRUE(dom.run_until([&] { return fs::exists(settings_file()) && state().error.peek().has_value(); }));
  second.open();
  dom.run_until_idle();
  EXPECT_TRUE(state().error.peek()->message.starts_with("failed to create app data dir: "));
  EXPECT_EQ(on_disk(), R"({"theme":"light","workerCount":null,"smtpCheck":true})");
  EXPECT_EQ(footer_status(), "Saved");
}

// save_settings_task over a job whose outcome is given.
rt::Task<rt::JobResult<Result<void>>> finished_job(rt::JobResult<Result<void>> outcome) { co_return outcome; }

TEST(SaveSettingsTask, EachOutcomeOfTheJob) {
  struct Case {
    const char* name;
    rt::JobResult<Result<void>> outcome;
    std::optional<AppError> error;
    bool saved;
  };
  const AppError failed("failed to write settings.json: disk full", ErrorKind::System);
  const Case cases[] = {
      {"saved", Result<void>{}, std::nullopt, true},
      {"failed", Result<void>(failed), failed, false},
      {"ended abnormally", std::nullopt, AppError("settings save failed", ErrorKind::System), false},
  };
  for (const auto& c : cases) {
    twk_test::UiFixture fx;
    twk_ui::TestDom dom;
    dom.mount(twk_test::WithState, fx.props(+[] { return twk_ui::empty(); }));
    std::optional<bool> told;
    twk_ui::spawn(save_settings_task(finished_job(c.outcome), fx.state().error, [&told](bool saved) { told = saved; }));
    dom.run_until_idle();
    EXPECT_EQ(fx.state().error.peek(), c.error) << c.name;
    EXPECT_EQ(told, c.saved) << c.name;
  }
}

}  // namespace
}  // namespace twk_desktop::components::settings_panel
