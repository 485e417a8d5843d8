/*
 * Tests the settings panel at three levels. Table tests cover typed-count parsing and the status
 * text; HandlerOrder tests record the order in which handlers write signals without rendering
 * them; and mounted-dialog tests drive TestDom through clicks, input and keys. SettingsPanelTest
 * points HOME at a temporary directory for the saves and replaces the update check with a
 * FakeCheck that counts calls and can block on a gate or throw. A gated check keeps
 * update_checking true, so a test can see the Checking state and close or reopen mid-check before
 * opening the gate. OpenAtEnd opens the gate during teardown so that no blocking call is left
 * waiting.
 */
#include "desktop/components/settings_panel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/channel.h"
#include "desktop/components/focus.h"
#include "tests/support/env_var.h"
#include "tests/support/gate.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_fixture.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::settings_panel {
namespace {

namespace rt = twk_core::runtime;
using state::Theme;
using twk_ui::DomNode;

// The note for the default count, expected after an empty or rejected entry; the dialog shows it
// followed by a space.
const std::string kNote10 = "Using 10; the range is 1 to 64.";

TEST(WorkerCountFromText, Table) {
  struct Case {
    const char* text;
    std::size_t count;
    bool note;
  };
  // A case has no note only when the trimmed text already equals the count's decimal form. "65"
  // gives 64 with a note; "+0" loses its plus, parses as 0 and clamps to 1, with a note.
  const Case cases[] = {
      {"64", 64, false},
      {"65", 64, true},
      {"0", 1, true},
      {"1", 1, false},
      {"10", 10, false},
      {" 12 ", 12, false},
      {"\t7\n", 7, false},
      {"\xC2\xA0" "12" "\xE3\x80\x80", 12, false},        // U+00A0 and U+3000 are white space
      {"\xC2\x85" "5" "\xE2\x80\xA8", 5, false},          // U+0085 and U+2028 too
      {"\xE2\x80\x8B" "12", 10, true},                    // U+200B is not
      {"12" "\xEF\xBB\xBF", 10, true},                    // nor U+FEFF
      {"+12", 12, true},
      {"012", 12, true},
      {"+0", 1, true},
      {"-3", 10, true},
      {"-0", 10, true},
      {"abc", 10, true},
      {"1.5", 10, true},
      {"1 2", 10, true},
      {"", 10, true},
      {"   ", 10, true},
      {"+", 10, true},
      {"-", 10, true},
      {"++1", 10, true},
      {"\xEF\xBC\x91\xEF\xBC\x92", 10, true},  // full-width digits are not ASCII digits
      {"18446744073709551615", 64, true},      // the largest 64-bit number is a number
      {"18446744073709551616", 10, true},      // one more is none
      {"99999999999999999999", 10, true},
  };
  for (const auto& c : cases) {
    const auto entry = worker_count_from_text(c.text);
    EXPECT_EQ(entry.count, c.count) << '"' << c.text << '"';
    // The expected note is built from the expected count, which checks that the note always names
    // the count actually in use.
    const std::optional<std::string> note =
        c.note ? std::optional(twk_test::text("Using ", c.count, "; the range is 1 to 64.")) : std::nullopt;
    EXPECT_EQ(entry.note, note) << '"' << c.text << '"';
  }
}

TEST(UpdateStatusText, Table) {
  EXPECT_EQ(update_status_text(UpdateCheckStatus::idle()), std::nullopt);
  EXPECT_EQ(update_status_text(UpdateCheckStatus::checking()), std::nullopt);
  EXPECT_EQ(update_status_text(UpdateCheckStatus::up_to_date()), "You're up to date.");
  EXPECT_EQ(update_status_text(UpdateCheckStatus::available("2.5.0-rc1")), "Version 2.5.0-rc1 is available.");
  EXPECT_EQ(update_status_text(UpdateCheckStatus::failed()), "Couldn't reach the update server. Try again later.");
}

// The update check the panel runs: counts its calls, may hold each call on a
// gate or throw (an abnormal end of the job).
struct FakeCheck {
  // Holds each gated check until it is opened, either by a test or at teardown.
  twk_test::Gate gate;
  bool gated = false;
  bool throws = false;
  UpdateCheckOutcome outcome = UpdateCheckOutcome::none();
  // Atomic because the check runs on a blocking-executor thread while the test reads the count.
  std::atomic<int> calls{0};
};

// The panel mounted as the window has it, with its saves going to a
// temporary HOME.
class SettingsPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures its own copy of the shared FakeCheck and the runtime's executor. The
    // gate is awaited through block_on inside the blocking call, and the throw comes after the
    // gate.
    fx.deps.check_for_update = [check = check, ex = fx.runtime.executor()] {
      ++check->calls;
      // gated and throws are read on each call, so a test may set them after SetUp or after mount.
      if (check->gated) rt::block_on(ex, check->gate.wait());
      if (check->throws) throw std::runtime_error("no route");
      return check->outcome;
    };
  }
  // The stored count is put into the fixture settings before mount, so the panel's first render
  // reads it from AppState.
  void mount(std::optional<std::uint64_t> stored_count = std::nullopt) {
    fx.settings.worker_count = stored_count;
    dom.mount(twk_test::WithState, fx.props(SettingsPanel));
  }
  // Sets the flag and runs until idle so that the dialog's body and footer are rendered before the
  // test looks.
  void open() {
    fx.state().settings_panel_open.set(true);
    dom.run_until_idle();
  }
  const state::AppState& state() const { return fx.state(); }
  const DomNode& by_id(std::string_view id) const {
    const DomNode* n = dom.by_id(id);
    if (!n) throw std::runtime_error("no element " + std::string(id));
    return *n;
  }
  // The minus and plus buttons are found by their order within the stepper.
  const DomNode& minus() const { return *dom.by_class("stepper__btn").at(0); }
  const DomNode& plus() const { return *dom.by_class("stepper__btn").at(1); }
  std::string field() const { return by_id("worker-count-input").value(); }
  std::string footer_status() const { return dom.by_class("modal-footer__status").at(0)->text_content(); }
  // The About row's status line, when there is one.
  std::optional<std::string> about_line() const {
    // The footer status also has aria-live, but only the About line carries the settings-row__hint
    // class.
    for (const DomNode* n : dom.by_class("settings-row__hint")) {
      if (n->attr("aria-live") == "polite") return n->text_content();
    }
    return std::nullopt;
  }
  const DomNode& update_button() const {
    // The fourth settings row holds the update control as its second element, after the text
    // wrapper.
    return *dom.by_class("settings-row").at(3)->elements().at(1);
  }
  const DomNode& text(std::string_view t) const { return *dom.by_text(t).at(0); }

  twk_test::TempDir home{"twk-panel-home"};
  twk_test::ScopedEnv home_var{"HOME", home.path().c_str()};
  std::shared_ptr<FakeCheck> check = std::make_shared<FakeCheck>();
  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
  // Before the test DOM waits for its pool: no check stays held.
  struct OpenAtEnd {
    std::shared_ptr<FakeCheck> check;
    ~OpenAtEnd() { check->gate.open(); }
  } open_at_end{check};
};

TEST_F(SettingsPanelTest, ClosedRendersNothingAndOpenShowsTheThreeGroups) {
  mount();
  // A closed panel renders no markup at all.
  EXPECT_EQ(dom.html(), "");
  open();
  const DomNode& panel = by_id("settings-panel-panel");
  EXPECT_EQ(panel.attr("class"), "modal-panel ");
  EXPECT_EQ(by_id("settings-panel-title").text_content(), "Settings");
  // Opening moves the focus to the modal panel itself.
  EXPECT_EQ(dom.focused(), &panel);

  std::vector<std::string> groups;
  for (const DomNode* s : dom.by_tag("section")) {
    groups.push_back(s->attr("aria-labelledby").value_or("") + ":" + by_id(*s->attr("aria-labelledby")).text_content());
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"settings-appearance:Appearance", "settings-checking:Checking",
                                              "settings-about:About"}));
  // Five rows across the three groups.
  EXPECT_EQ(dom.by_class("settings-row").size(), 5u);
  EXPECT_EQ(by_id("smtp-check-label").text_content(), "Mailbox check (SMTP)");
  EXPECT_EQ(dom.by_role("switch").at(0)->attr("aria-labelledby"), "smtp-check-label");
  EXPECT_EQ(dom.by_role("radiogroup").at(0)->attr("aria-label"), "Theme");

  // At the default count of 10, neither stepper carries a disabled attribute.
  EXPECT_EQ(dom.by_class("stepper").at(0)->elements().at(0)->html(),
            R"(<button class="stepper__btn" type="button" aria-label="Fewer parallel checks">)"
            "\xE2\x88\x92</button>");
  EXPECT_EQ(plus().html(), R"(<button class="stepper__btn" type="button" aria-label="More parallel checks">+</button>)");
  const DomNode& input = by_id("worker-count-input");
  EXPECT_EQ(input.attr("placeholder"), "10");
  EXPECT_EQ(input.attr("class"), "input");
  EXPECT_EQ(by_id("worker-count-label").text_content(), "Parallel checks");
  EXPECT_EQ(dom.by_class("settings-row__hint").at(1)->html(),
            R"(<p class="settings-row__hint">How many addresses are checked at the same time. )"
            R"(10 suits most connections.</p>)");

  EXPECT_EQ(dom.by_class("settings-row__label").at(3)->text_content(), "Tarnwick 2.4.0");
  EXPECT_EQ(about_line(), std::nullopt);
  EXPECT_EQ(update_button().html(),
            R"(<button class="btn btn--ghost btn--md" id="settings-update-check" aria-disabled="false">)"
            R"(Check for updates</button>)");
  EXPECT_EQ(text("Open Help").html(),
            R"(<button class="btn btn--ghost btn--md" type="button" aria-haspopup="dialog">Open Help</button>)");
  EXPECT_EQ(dom.by_class("modal-footer").at(0)->html(),
            R"(<div class="modal-footer"><span class="modal-footer__status" aria-live="polite"></span>)"
            R"(<button class="btn btn--ghost btn--md" aria-disabled="false">Done</button></div>)");
}

TEST_F(SettingsPanelTest, TheStoredCountIsShownWithinTheRange) {
  struct Case {
    std::optional<std::uint64_t> stored;
    const char* shown;
    bool minus_disabled, plus_disabled;
  };
  // Out-of-range stored values are shown clamped: 0 shows 1 with minus disabled, and 100 shows 64
  // with plus disabled.
  const Case cases[] = {
      {std::nullopt, "10", false, false}, {0, "1", true, false},   {1, "1", true, false},  {2, "2", false, false},
      {63, "63", false, false},           {64, "64", false, true}, {100, "64", false, true},
  };
  for (const auto& c : cases) {
    // A fresh TestDom per case, so every mount reads its own stored count from the reused fixture.
    twk_ui::TestDom page;
    fx.settings.worker_count = c.stored;
    page.mount(twk_test::WithState, fx.props(SettingsPanel));
    fx.state().settings_panel_open.set(true);
    page.run_until_idle();
    const auto steppers = page.by_class("stepper__btn");
    EXPECT_EQ(page.by_id("worker-count-input")->value(), c.shown);
    EXPECT_EQ(steppers.at(0)->has_attr("disabled"), c.minus_disabled) << c.shown;
    EXPECT_EQ(steppers.at(1)->has_attr("disabled"), c.plus_disabled) << c.shown;
    // Only a change of the count writes it: 100 stays stored meanwhile.
    EXPECT_EQ(fx.state().worker_count.peek(), c.stored);
  }
}

TEST_F(SettingsPanelTest, SteppersStepFromTheShownCount) {
  // Minus steps from the shown 64 and stores 63, not 99.
  mount(100);  // shown as 64
  open();
  dom.click(minus());
  EXPECT_EQ(state().worker_count.peek(), 63u);
  EXPECT_EQ(field(), "63");
  dom.click(plus());
  EXPECT_EQ(state().worker_count.peek(), 64u);
  EXPECT_TRUE(plus().has_attr("disabled"));

  // Set directly, then re-rendered, so that plus captures the shown 1 and stores 2.
  state().worker_count.set(0);  // shown as 1
  dom.run_until_idle();
  dom.click(plus());
  EXPECT_EQ(state().worker_count.peek(), 2u);
  dom.click(minus());
  EXPECT_EQ(state().worker_count.peek(), 1u);
  EXPECT_TRUE(minus().has_attr("disabled"));
  EXPECT_EQ(footer_status(), "Saved");
}

// A click that disables its own button would leave the focus on the page
// behind the dialog: the count field, or the panel while a check runs, takes it.
TEST_F(SettingsPanelTest, AButtonThatItsClickDisablesHandsTheFocusOnInsideTheDialog) {
  mount(3);
  open();
  const std::vector<std::string> to_field{focus::refocus_script("worker-count-input")};
  // Returns only the scripts evaluated during `act`, taken from the DOM's script log.
  const auto scripts_of = [&](const std::function<void()>& act) {
    const std::size_t before = dom.scripts().size();
    act();
    return std::vector<std::string>(dom.scripts().begin() + static_cast<std::ptrdiff_t>(before), dom.scripts().end());
  };
  const auto click = [&](const DomNode& button) { return scripts_of([&] { dom.click(button); }); };

  // 3 goes to 2, neither button becomes disabled, and no refocus is queued.
  EXPECT_EQ(click(minus()), std::vector<std::string>{});  // 2: both stay enabled
  EXPECT_EQ(click(minus()), to_field);                    // 1
  EXPECT_TRUE(minus().has_attr("disabled"));
  EXPECT_EQ(click(plus()), std::vector<std::string>{});
  // Jumps straight to 63 so a single plus click reaches the upper end.
  state().worker_count.set(63);
  dom.run_until_idle();
  EXPECT_EQ(click(plus()), to_field);  // 64
  EXPECT_TRUE(plus().has_attr("disabled"));

  // click_while_jobs_run leaves the gated job pending, so the button stays disabled and the focus
  // is handed to the panel.
  check->gated = true;  // the check runs until the test ends
  EXPECT_EQ(scripts_of([&] { twk_test::click_while_jobs_run(dom, update_button()); }),
            std::vector<std::string>{focus::refocus_script("settings-panel-panel")});
  EXPECT_TRUE(update_button().has_attr("disabled"));
}

TEST_F(SettingsPanelTest, TypedCountsAndTheirNote) {
  mount();
  open();
  // Sends an input event carrying the given text, as typing into the field would.
  const auto type = [&](std::string t) { dom.input(by_id("worker-count-input"), std::move(t)); };
  const auto note = [&]() -> std::optional<std::string> {
    auto found = dom.by_class("is-invalid");
    return found.empty() ? std::nullopt : std::optional(found.front()->text_content());
  };

  type("12");
  EXPECT_EQ(state().worker_count.peek(), 12u);
  EXPECT_EQ(note(), std::nullopt);
  EXPECT_EQ(by_id("worker-count-input").attr("aria-invalid"), "false");

  // Emptying the field that shows 12 brings back 10, with its note.
  type("");
  EXPECT_EQ(state().worker_count.peek(), 10u);
  EXPECT_EQ(field(), "10");
  EXPECT_EQ(note(), kNote10 + " ");
  EXPECT_EQ(by_id("worker-count-input").attr("class"), "input input--error");
  EXPECT_EQ(by_id("worker-count-input").attr("aria-invalid"), "true");
  EXPECT_EQ(dom.by_class("input-field__caption").size(), 0u);  // no caption, only the note
  EXPECT_TRUE(dom.by_class("settings-row__hint").at(1)->text_content().starts_with(kNote10 + " How many"));

  // Emptied again while it shows 10: the same value is written back.
  type("");
  EXPECT_EQ(field(), "10");

  // The plus sign is accepted, but since "+12" is not the plain form of 12, the note appears.
  type("+12");
  EXPECT_EQ(field(), "12");
  EXPECT_EQ(note(), "Using 12; the range is 1 to 64. ");

  // Either stepper removes the note.
  dom.click(plus());
  EXPECT_EQ(note(), std::nullopt);
  EXPECT_EQ(field(), "13");
  // 0 clamps to 1 with a note; the next plus click steps from 1 to 2 and removes the note.
  type("0");
  EXPECT_EQ(note(), "Using 1; the range is 1 to 64. ");
  dom.click(plus());
  EXPECT_EQ(note(), std::nullopt);
  EXPECT_EQ(footer_status(), "Saved");
}

// --- the handlers' write order ---

class HandlerOrder : public SettingsPanelTest {
 protected:
  // Handlers are called directly with this class's own panel signals rather than the mounted
  // panel's; mount only supplies the AppState.
  void SetUp() override {
    SettingsPanelTest::SetUp();
    mount();
    panel = SettingsPanelSignals::create();
    order.watch("theme", state().theme);
    order.watch("smtp_check", state().smtp_check);
    order.watch("worker_count", state().worker_count);
    order.watch("settings_panel_open", state().settings_panel_open);
    order.watch("help_panel_open", state().help_panel_open);
    order.watch("update_info", state().update_info);
    order.watch("worker_note", panel.worker_note);
    order.watch("save_status", panel.save_status);
    order.watch("update_status", panel.update_status);
    order.watch("update_checking", panel.update_checking);
  }
  // Returns the names written since the last take and starts a new record.
  std::vector<std::string> take() {
    auto names = order.names();
    order.clear();
    return names;
  }

  SettingsPanelSignals panel;
  twk_test::WriteOrder order;
};

using Names = std::vector<std::string>;
// Every count change writes in this order, whether it comes from typing or from a stepper.
const Names kCountWrites{"worker_count", "worker_note", "save_status"};

TEST_F(HandlerOrder, ChangesWriteTheirSignalThenSaved) {
  on_theme_change(state(), panel, 1);
  EXPECT_EQ(take(), (Names{"theme", "save_status"}));
  EXPECT_EQ(state().theme.peek(), Theme::Dark);
  EXPECT_EQ(panel.save_status.peek(), "Saved");
  on_theme_change(state(), panel, 0);
  EXPECT_EQ(take(), (Names{"theme", "save_status"}));
  EXPECT_EQ(state().theme.peek(), Theme::Light);
  on_smtp_check_change(state(), panel, false);
  EXPECT_EQ(take(), (Names{"smtp_check", "save_status"}));
  EXPECT_FALSE(state().smtp_check.peek());

  struct Step {
    std::function<void()> act;
    std::uint64_t count;
    std::optional<std::string> note;
  };
  // Includes both ends of the range: stepping down from 1 stays at 1 and stepping up from 64 stays
  // at 64, yet both still write all three signals.
  const Step steps[] = {
      {[&] { on_worker_count_input(state(), panel, "65"); }, 64, "Using 64; the range is 1 to 64."},
      {[&] { on_worker_count_input(state(), panel, "7"); }, 7, std::nullopt},
      {[&] { step_worker_count_down(state(), panel, 10); }, 9, std::nullopt},
      {[&] { step_worker_count_down(state(), panel, 1); }, 1, std::nullopt},
      {[&] { step_worker_count_up(state(), panel, 64); }, 64, std::nullopt},
      {[&] { step_worker_count_up(state(), panel, 10); }, 11, std::nullopt},
  };
  for (const auto& step : steps) {
    // A stale note before each step shows that typed text either replaces the note or clears it,
    // and that a step always clears it.
    panel.worker_note.set(std::string("an earlier note"));
    take();
    step.act();
    EXPECT_EQ(take(), kCountWrites) << step.count;
    EXPECT_EQ(state().worker_count.peek(), step.count);
    EXPECT_EQ(panel.worker_note.peek(), step.note) << step.count;
    EXPECT_EQ(panel.save_status.peek(), "Saved");
  }
  dom.run_until_idle();  // the saves write nothing more
  EXPECT_EQ(take(), Names{});
}

TEST_F(HandlerOrder, LeavingTheDialog) {
  state().settings_panel_open.set(true);
  panel.save_status.set("Saved");
  panel.update_status.set(UpdateCheckStatus::up_to_date());
  panel.update_checking.set(true);
  take();
  // Open Help clears the footer and swaps the open flags in that order, but it never touches
  // update_status.
  open_help_from_settings(state(), panel);
  EXPECT_EQ(take(), (Names{"save_status", "settings_panel_open", "help_panel_open"}));
  EXPECT_EQ(panel.save_status.peek(), "");
  EXPECT_FALSE(state().settings_panel_open.peek());
  EXPECT_TRUE(state().help_panel_open.peek());
  EXPECT_EQ(panel.update_status.peek(), UpdateCheckStatus::up_to_date());  // kept

  panel.save_status.set("Saved");
  take();
  const std::size_t scripts = dom.scripts().size();
  close_settings_panel(state(), panel);
  dom.run_until_idle();
  // Close clears the footer, resets the status to Idle and then closes the dialog.
  EXPECT_EQ(take(), (Names{"save_status", "update_status", "settings_panel_open"}));
  EXPECT_EQ(panel.save_status.peek(), "");
  EXPECT_EQ(panel.update_status.peek(), UpdateCheckStatus::idle());
  EXPECT_TRUE(panel.update_checking.peek());  // closing leaves a running check alone
  ASSERT_EQ(dom.scripts().size(), scripts + 1);
  // The return-focus script targets the settings trigger.
  EXPECT_EQ(dom.scripts().back(), R"(document.getElementById("settings-trigger")?.focus();)");
}

TEST_F(HandlerOrder, CheckClicksAndTheCheckTask) {
  // A bare channel stands in for the mounted coroutine, so the number of requests can be counted
  // directly.
  auto [tx, rx] = rt::unbounded_channel<UpdateCheckRequest>();
  const twk_ui::Coroutine<UpdateCheckRequest> requests(std::move(tx));
  check_for_updates_click(panel, requests);
  check_for_updates_click(panel, requests);  // the flag is read at click time
  EXPECT_EQ(take(), (Names{"update_checking"}));
  // Only one request was queued by the two clicks.
  EXPECT_TRUE(rx.try_recv().has_value());
  EXPECT_FALSE(rx.try_recv().has_value());

  // The task: Checking, then the result (a found version is stored first), then the flag.
  const UpdateInfo info{"2.5.0", std::string(SITE_BASE_URL) + "d"};
  check->outcome = UpdateCheckOutcome::found(info);
  twk_test::SignalRecorder<UpdateCheckStatus> statuses(panel.update_status);
  auto [tx2, rx2] = rt::unbounded_channel<UpdateCheckRequest>();
  // The task is spawned with the fake check; the test then waits for four recorded writes, since
  // the check runs on the blocking pool.
  twk_ui::spawn(settings_update_check_task(std::move(rx2), state(), panel, fx.deps.check_for_update));
  tx2.send(UpdateCheckRequest{});
  ASSERT_TRUE(dom.run_until([&] { return order.names().size() >= 4; }));
  // First Checking, then the found info, then Available, and the flag is cleared last.
  EXPECT_EQ(take(), (Names{"update_status", "update_info", "update_status", "update_checking"}));
  EXPECT_EQ(statuses.writes(),
            (std::vector<UpdateCheckStatus>{UpdateCheckStatus::checking(), UpdateCheckStatus::available("2.5.0")}));
  EXPECT_EQ(state().update_info.peek(), info);
  EXPECT_FALSE(panel.update_checking.peek());
}

// --- the update check through the dialog ---

TEST_F(SettingsPanelTest, ADoubleClickSendsOneRequest) {
  // Gated before mount; the fake check reads the flag only when it runs.
  check->gated = true;
  mount();
  open();
  twk_ui::PageEvent click;
  click.target = by_id("settings-update-check").id;
  // Both page events are queued before any render, so the second click finds update_checking
  // already set and sends nothing.
  dom.ui().receive(twk_ui::PageMessage(click));
  dom.ui().receive(twk_ui::PageMessage(click));  // before the render that disables the button
  // Runs the ready work without waiting for the held check.
  twk_test::run_ready(dom);
  EXPECT_EQ(update_button().text_content(), "Checking\xE2\x80\xA6");
  EXPECT_TRUE(update_button().has_attr("disabled"));
  EXPECT_EQ(about_line(), std::nullopt);

  check->gate.open();
  dom.run_until_idle();
  EXPECT_EQ(check->calls, 1);
  EXPECT_EQ(about_line(), "You're up to date.");
  EXPECT_EQ(update_button().text_content(), "Check for updates");
  EXPECT_FALSE(update_button().has_attr("disabled"));
}

TEST_F(SettingsPanelTest, ClosingMidCheckAndReopeningShowsTheCheckThenItsResult) {
  check->gated = true;
  check->outcome = UpdateCheckOutcome::found(UpdateInfo{"2.5.0", std::string(SITE_BASE_URL) + "get"});
  mount();
  open();
  twk_test::click_while_jobs_run(dom, by_id("settings-update-check"));
  twk_test::click_while_jobs_run(dom, text("Done"));
  // Closing while the check is held still renders nothing.
  EXPECT_EQ(dom.html(), "");
  EXPECT_FALSE(state().settings_panel_open.peek());

  state().settings_panel_open.set(true);
  twk_test::run_ready(dom);
  // Reopening shows Checking, because close leaves update_checking as it was.
  EXPECT_EQ(update_button().text_content(), "Checking\xE2\x80\xA6");
  EXPECT_TRUE(update_button().has_attr("disabled"));
  EXPECT_EQ(about_line(), std::nullopt);

  check->gate.open();
  dom.run_until_idle();
  EXPECT_EQ(about_line(), "Version 2.5.0 is available.");
  EXPECT_EQ(update_button().text_content(), "Download update");
  EXPECT_EQ(update_button().attr("class"), "btn btn--primary btn--md");
  EXPECT_EQ(state().update_info.peek(), (UpdateInfo{"2.5.0", std::string(SITE_BASE_URL) + "get"}));
}

TEST_F(SettingsPanelTest, AResultThatArrivesWhileClosedShowsAtTheNextOpening) {
  check->gated = true;
  mount();
  open();
  twk_test::click_while_jobs_run(dom, by_id("settings-update-check"));
  twk_test::click_while_jobs_run(dom, text("Done"));
  // The result is stored while the dialog is closed and is shown at the next opening.
  check->gate.open();
  dom.run_until_idle();
  EXPECT_EQ(dom.html(), "");

  open();
  EXPECT_EQ(about_line(), "You're up to date.");
  EXPECT_FALSE(update_button().has_attr("disabled"));
}

TEST_F(SettingsPanelTest, DoneForgetsTheResultOpenHelpKeepsIt) {
  const std::string url = std::string(SITE_BASE_URL) + "downloads/setup.exe";
  check->outcome = UpdateCheckOutcome::found(UpdateInfo{"2.5.0", url});
  mount();
  open();
  // An ungated check finishes within the click, so its result shows at once.
  dom.click(by_id("settings-update-check"));
  EXPECT_EQ(about_line(), "Version 2.5.0 is available.");

  // Done resets the status to Idle, so the next opening offers a new check.
  dom.click(text("Done"));
  open();
  EXPECT_EQ(about_line(), std::nullopt);
  EXPECT_EQ(update_button().text_content(), "Check for updates");

  dom.click(by_id("settings-update-check"));
  // Open Help keeps the Available status and the stored info for the next opening.
  dom.click(text("Open Help"));
  EXPECT_TRUE(state().help_panel_open.peek());
  open();
  EXPECT_EQ(about_line(), "Version 2.5.0 is available.");
  // Each click starts its own open job with the address captured at render, so two clicks give two
  // opens.
  dom.click(text("Download update"));
  dom.click(text("Download update"));
  EXPECT_EQ(fx.opener->urls(), (std::vector<std::string>{url, url}));
}

TEST_F(SettingsPanelTest, AFailedOrAbnormallyEndedCheckSaysSoAndNothingElse) {
  // Both an explicit Failed outcome and a throwing check must end as the same Failed line, with no
  // stored info and no app error.
  for (bool throws : {false, true}) {
    check->throws = throws;
    check->outcome = UpdateCheckOutcome::failed();
    // A fresh page per iteration, so the second run starts from Idle.
    twk_ui::TestDom page;
    page.mount(twk_test::WithState, fx.props(SettingsPanel));
    fx.state().settings_panel_open.set(true);
    page.run_until_idle();
    page.click(*page.by_id("settings-update-check"));
    const auto lines = page.by_class("settings-row__hint");
    EXPECT_EQ(lines.back()->text_content(), "Couldn't reach the update server. Try again later.") << throws;
    EXPECT_EQ(fx.state().update_info.peek(), std::nullopt);
    EXPECT_EQ(fx.state().error.peek(), std::nullopt);
    EXPECT_FALSE(page.by_id("settings-update-check")->has_attr("disabled"));
  }
}

TEST_F(SettingsPanelTest, TheFooterIsEmptyAfterEveryReopening) {
  mount();
  open();
  EXPECT_EQ(footer_status(), "");
  dom.click(*dom.by_role("switch").at(0));
  EXPECT_EQ(footer_status(), "Saved");
  EXPECT_FALSE(state().smtp_check.peek());
  // Escape closes the dialog through the Modal's onclose, which clears the footer before the next
  // opening.
  dom.keydown(by_id("worker-count-input"), "Escape");
  EXPECT_EQ(dom.html(), "");
  open();
  EXPECT_EQ(footer_status(), "");
  dom.click(text("Dark"));
  EXPECT_EQ(state().theme.peek(), Theme::Dark);
  EXPECT_EQ(footer_status(), "Saved");
}

}  // namespace
}  // namespace twk_desktop::components::settings_panel
