/*
 * Mounts ErrorAlert beside an ordinary button and drives it through the shared error signal. Each
 * test sets or clears the error through fx.state() and waits with run_until_idle. It then inspects
 * the markup, the focused element, the recorded focus requests and the scripts evaluated. Each
 * test gets a fresh fixture and DOM, so these lists count from zero.
 */
#include "desktop/components/error_alert.h"

#include <string>

#include <gtest/gtest.h>

#include "desktop/components/focus.h"
#include "desktop/components/icons.h"
#include "tests/support/ui_fixture.h"
#include "ui/hooks.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::error_alert {
namespace {

using twk_core::error::AppError;
using twk_core::error::ErrorKind;
using twk_ui::h;
using twk_ui::Node;

// The alert beside another control, as in the window.
Node AlertPage() {
  // The extra button gives the tests a place outside the alert to click and to send keys to.
  return h("div").child(h("button").id("elsewhere").text("Other")).child(twk_ui::component(ErrorAlert));
}

class ErrorAlertTest : public ::testing::Test {
 protected:
  void SetUp() override { dom.mount(twk_test::WithState, fx.props(AlertPage)); }
  void show(std::string message, ErrorKind kind = ErrorKind::BadInput) {
    // Waiting here means the checks made right after show see the new message.
    fx.state().error.set(AppError(std::move(message), kind));
    dom.run_until_idle();
  }
  const twk_ui::DomNode* alert() const {
    auto found = dom.by_role("alert");
    // Null when nothing has the alert role, so tests can check for absence without indexing an
    // empty list.
    return found.empty() ? nullptr : found.front();
  }

  twk_test::UiFixture fx;
  twk_ui::TestDom dom;
};

TEST_F(ErrorAlertTest, MessageIsPlainTextAndNothingShowsWithoutAnError) {
  EXPECT_EQ(alert(), nullptr);
  EXPECT_EQ(dom.html(), R"(<div><button id="elsewhere">Other</button></div>)");

  // Markup characters in the message must reach the page as text. The expected span has them
  // escaped, while the double quotes stay as they are.
  show("a <b> & \"c\"", ErrorKind::System);
  // The expected icons are rendered with the same props the component passes, so the comparison
  // does not depend on the drawings themselves.
  const std::string warning = twk_ui::render_to_string(
      icons::Icon, icons::IconProps{icons::IconName::Warning, 16, false, std::string("error-alert__glyph")});
  const std::string close =
      twk_ui::render_to_string(icons::Icon, icons::IconProps{icons::IconName::Close, 16, false, std::nullopt});
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->html(), R"(<div role="alert" class="error-alert" tabindex="0">)" + warning +
                                 R"(<span class="error-alert__msg">a &lt;b&gt; &amp; "c"</span>)"
                                 R"(<button class="icon-btn" aria-label="Dismiss">)" +
                                 close + "</button></div>");

  // An empty message still shows the banner with its icon and button.
  show("");
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(dom.by_class("error-alert__msg").front()->text_content(), "");
  EXPECT_EQ(dom.by_class("error-alert__glyph").size(), 1u);
  EXPECT_EQ(dom.by_class("icon-btn").size(), 1u);
}

TEST_F(ErrorAlertTest, TakesFocusWhenItAppearsNotWhenTheMessageIsReplaced) {
  show("first");
  ASSERT_NE(alert(), nullptr);
  // The element id tells a kept element from a recreated one in the checks below.
  const auto element = alert()->id;
  EXPECT_EQ(dom.focused(), alert());
  // Exactly one request, made when the alert was mounted.
  EXPECT_EQ(dom.focus_requests().size(), 1u);

  // Moving the focus away first means a refocus on the new message would show up as a second
  // request.
  dom.click(*dom.by_id("elsewhere"));
  show("second");
  EXPECT_EQ(alert()->id, element);
  EXPECT_EQ(dom.by_class("error-alert__msg").front()->text_content(), "second");
  // Still one request: the new message reused the mounted element, so on_mounted did not run
  // again.
  EXPECT_EQ(dom.focus_requests().size(), 1u);

  // Shown again after a dismissal: a new element, focused again.
  fx.state().error.set(std::nullopt);
  dom.run_until_idle();
  show("third");
  // Clearing the error removed the element, so the third message mounts a new one, which asks for
  // focus: two requests in all.
  EXPECT_NE(alert()->id, element);
  EXPECT_EQ(dom.focus_requests().size(), 2u);
}

TEST_F(ErrorAlertTest, LeavesTheFocusInAnOpenDialog) {
  // A failed settings save while the settings dialog is open, say.
  for (const bool settings : {true, false}) {
    fx.state().settings_panel_open.set(settings);
    fx.state().help_panel_open.set(!settings);
    dom.run_until_idle();
    show("settings save failed");
    ASSERT_NE(alert(), nullptr);
    EXPECT_TRUE(dom.focus_requests().empty());
    fx.state().error.set(std::nullopt);
    dom.run_until_idle();
  }
  // After the loop help was still open. Closing it leaves neither flag set, so the alert takes the
  // focus as usual.
  fx.state().help_panel_open.set(false);
  dom.run_until_idle();
  show("again, no dialog open");
  EXPECT_EQ(dom.focused(), alert());
}

TEST_F(ErrorAlertTest, EscapeInsideTheAlertAndDismissClearTheErrorOnly) {
  // Each dismissal hands the focus that went with the alert to the view.
  auto handed_to_view = [&, seen = std::size_t{0}]() mutable {
    const auto& scripts = dom.scripts();
    const bool handed = scripts.size() == seen + 1 && scripts.back() == focus::refocus_view_script();
    seen = scripts.size();
    return handed;
  };
  show("broken");

  // Escape elsewhere in the window leaves it.
  dom.keydown(*dom.by_id("elsewhere"), "Escape");
  // The keydown went to an element outside the alert, so the alert's handler never saw it.
  EXPECT_TRUE(fx.state().error.peek().has_value());
  // Other keys in the alert do nothing and are not prevented.
  auto enter = dom.keydown(*alert(), "Enter");
  EXPECT_FALSE(enter.default_prevented);
  EXPECT_TRUE(fx.state().error.peek().has_value());

  EXPECT_FALSE(handed_to_view());
  auto escape = dom.keydown(*alert(), "Escape");
  // The handler clears the error without preventing the key's default action.
  EXPECT_FALSE(escape.default_prevented);
  EXPECT_FALSE(fx.state().error.peek().has_value());
  EXPECT_EQ(alert(), nullptr);
  EXPECT_TRUE(handed_to_view());

  // Escape on the button bubbles to the alert.
  show("again");
  // The button has no key handler of its own; the keydown reaches the alert's handler by bubbling.
  dom.keydown(*dom.by_class("icon-btn").front(), "Escape");
  EXPECT_FALSE(fx.state().error.peek().has_value());
  EXPECT_TRUE(handed_to_view());

  show("once more");
  dom.click(*dom.by_class("icon-btn").front());
  EXPECT_FALSE(fx.state().error.peek().has_value());
  EXPECT_EQ(alert(), nullptr);
  EXPECT_TRUE(handed_to_view());
}

}  // namespace
}  // namespace twk_desktop::components::error_alert
