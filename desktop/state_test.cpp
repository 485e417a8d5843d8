/*
 * Tests AppState as the application makes it. make mounts Root, whose hook builds the record from
 * the given SettingsData or, when none is given, from STORED_SETTINGS. Root then copies that
 * record and a render count into Made. The tests peek at the signals, compare settings_record with
 * the input, and write through a copy.
 */
#include "desktop/state.h"

#include <gtest/gtest.h>

#include "desktop/stored_settings.h"
#include "ui/hooks.h"
#include "ui/test_dom.h"

namespace twk_desktop::state {
namespace {

struct Made {
  std::optional<SettingsData> from;  // none: AppState::create()
  std::optional<AppState> state;
  int renders = 0;
};

struct RootProps {
  Made* made;
  bool operator==(const RootProps&) const = default;
};

twk_ui::Node Root(const RootProps& p) {
  // The later test expects the same signals after a second render, so this maker runs only once
  // per mounted root.
  const AppState& s = twk_ui::use_hook(
      [&] { return p.made->from ? AppState::from_settings(*p.made->from) : AppState::create(); });
  p.made->state = s;
  ++p.made->renders;
  // Reading a signal makes the root render again on a write.
  return twk_ui::h("div").text(theme_text(s.theme.get()));
}

// made.state is written inside Root, so the dereference relies on mount rendering once before it
// returns.
AppState make(std::optional<SettingsData> from, twk_ui::TestDom& dom, Made& made) {
  made.from = std::move(from);
  dom.mount(Root, RootProps{&made});
  return *made.state;
}

// Covers all fields but theme, worker_count and smtp_check, which come from settings; each of
// these starts empty, false or zero.
void expect_initial_except_settings(const AppState& s) {
  EXPECT_EQ(s.view.peek(), View::Idle);
  EXPECT_EQ(s.error.peek(), std::nullopt);
  EXPECT_EQ(s.file_path.peek(), std::nullopt);
  EXPECT_EQ(s.analysis.peek(), std::nullopt);
  EXPECT_EQ(s.selected_column.peek(), std::nullopt);
  EXPECT_EQ(s.parse_result.peek(), std::nullopt);
  EXPECT_EQ(s.parse_options.peek(), std::nullopt);
  EXPECT_EQ(s.progress.peek(), (Progress{0, 0}));
  EXPECT_EQ(s.run_result.peek(), std::nullopt);
  EXPECT_FALSE(s.export_modal_open.peek());
  EXPECT_FALSE(s.export_in_flight.peek());
  EXPECT_EQ(s.update_info.peek(), std::nullopt);
  EXPECT_FALSE(s.update_dismissed.peek());
  EXPECT_FALSE(s.settings_panel_open.peek());
  EXPECT_TRUE(s.batch_queue.peek().empty());
  EXPECT_EQ(s.batch_active_index.peek(), 0u);
  EXPECT_FALSE(s.batch_running.peek());
  EXPECT_EQ(s.header_override.peek(), std::nullopt);
  EXPECT_FALSE(s.help_panel_open.peek());
}

// The cell takes one value per process, so the defaults case runs while it is empty, and only then
// is {"dark", 500, false} stored.
TEST(AppState, CreateReadsTheStoredSettingsOrTheDefaults) {
  // This is the only test that sets the process-wide cell.
  ASSERT_EQ(STORED_SETTINGS.get(), nullptr);
  {
    twk_ui::TestDom dom;
    Made made;
    const AppState s = make(std::nullopt, dom, made);
    EXPECT_EQ(s.theme.peek(), Theme::Light);
    EXPECT_EQ(s.worker_count.peek(), std::nullopt);
    EXPECT_TRUE(s.smtp_check.peek());
    expect_initial_except_settings(s);
  }
  ASSERT_TRUE(STORED_SETTINGS.set(SettingsData{"dark", 500, false}));
  twk_ui::TestDom dom;
  Made made;
  const AppState s = make(std::nullopt, dom, made);
  EXPECT_EQ(s.theme.peek(), Theme::Dark);
  EXPECT_EQ(s.worker_count.peek(), std::optional<std::uint64_t>(500));  // unchanged: users clamp
  EXPECT_FALSE(s.smtp_check.peek());
  expect_initial_except_settings(s);
}

// Only the exact text "dark" gives Dark, so "Dark" and "dark " read as Light and settings_record
// writes them back as "light"; the count and flag pass through unchanged.
TEST(AppState, ThemeAndCountsFromTheSettingsText) {
  struct Case {
    SettingsData settings;
    Theme theme;
  };
  const std::vector<Case> cases = {
      {{"dark", 0, true}, Theme::Dark},
      {{"Dark", std::nullopt, true}, Theme::Light},
      {{"dark ", 3, true}, Theme::Light},
      {{"light", 64, false}, Theme::Light},
      {{"", std::nullopt, true}, Theme::Light},
  };
  for (const auto& c : cases) {
    twk_ui::TestDom dom;
    Made made;
    const AppState s = make(c.settings, dom, made);
    EXPECT_EQ(s.theme.peek(), c.theme) << c.settings.theme;
    EXPECT_EQ(s.worker_count.peek(), c.settings.worker_count);
    EXPECT_EQ(s.smtp_check.peek(), c.settings.smtp_check);
    // What a save writes back: the theme as "dark" or "light".
    EXPECT_EQ(s.settings_record(),
              (SettingsData{c.theme == Theme::Dark ? "dark" : "light", c.settings.worker_count, c.settings.smtp_check}));
  }
}

// The copy holds the same signals, so its write reaches the root: after run_until_idle the text is
// "dark", Root has rendered twice, and the hook returns the first record again.
TEST(AppState, OneRecordForTheRootsLifeAndWritesReRender) {
  twk_ui::TestDom dom;
  Made made;
  const AppState first = make(SettingsData::defaults(), dom, made);
  EXPECT_EQ(dom.text_content(), "light");
  const AppState copy = first;
  copy.theme.set(Theme::Dark);
  dom.run_until_idle();
  EXPECT_EQ(dom.text_content(), "dark");
  EXPECT_EQ(made.renders, 2);
  EXPECT_EQ(*made.state, first);  // the same signals after the second render
  EXPECT_EQ(first.theme.peek(), Theme::Dark);
}

}  // namespace
}  // namespace twk_desktop::state
