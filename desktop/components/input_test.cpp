/*
 * Tests the Input component in two ways. A table renders each look with render_to_string and
 * compares the full markup. A mounted owner checks that an input event carries the typed text,
 * while the next render writes the owner's own value back into the field. The table covers the
 * screen-reader-only label, the search icon and the error caption with its aria-describedby link.
 * The owner keeps only digits, so the text shown differs from the text typed.
 */
#include "desktop/components/input.h"

#include <gtest/gtest.h>

#include "ui/hooks.h"
#include "ui/test_dom.h"

namespace twk_desktop::components::input {
namespace {

using twk_ui::render_to_string;

// The icon markup that the Search look puts before the input inside the control div, kept apart so
// one case can splice it in.
constexpr const char* kSearchIcon =
    R"(<svg class="input__search-icon" width="14" height="14" viewBox="0 0 24 24" fill="none" )"
    R"(stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" )"
    R"(aria-hidden="true"><circle cx="11" cy="11" r="7"></circle><path d="M21 21l-4.35-4.35"></path></svg>)";

TEST(Input, TheThreeLooks) {
  struct Case {
    InputVariant variant;
    bool hide_label;
    std::string error_text;
    std::string want;
  };
  // Every case uses the value 1"2, so the quote must come out as &quot;. The first case gives
  // error text to the Default look, where it is ignored. The third gives empty text to Error,
  // which still sets aria-invalid and aria-describedby but renders no caption. The last case shows
  // the caption's angle brackets escaped.
  const Case cases[] = {
      {InputVariant::Default, false, "ignored",
       R"(<div class="input-field"><label class="input-field__label" for="f">Count</label>)"
       R"(<div class="input-field__control"><input id="f" class="input" value="1&quot;2" placeholder="10" )"
       R"(aria-invalid="false"></div></div>)"},
      {InputVariant::Search, true, "",
       std::string(R"(<div class="input-field"><label class="input-field__label sr-only" for="f">Count</label>)"
                   R"(<div class="input-field__control">)") +
           kSearchIcon +
           R"(<input id="f" class="input input--search" value="1&quot;2" placeholder="10" )"
           R"(aria-invalid="false"></div></div>)"},
      {InputVariant::Error, true, "",
       R"(<div class="input-field"><label class="input-field__label sr-only" for="f">Count</label>)"
       R"(<div class="input-field__control"><input id="f" class="input input--error" value="1&quot;2" )"
       R"(placeholder="10" aria-invalid="true" aria-describedby="f-caption"></div></div>)"},
      {InputVariant::Error, false, "Too <many>",
       R"(<div class="input-field"><label class="input-field__label" for="f">Count</label>)"
       R"(<div class="input-field__control"><input id="f" class="input input--error" value="1&quot;2" )"
       R"(placeholder="10" aria-invalid="true" aria-describedby="f-caption"></div>)"
       R"(<p id="f-caption" class="input-field__caption">Too &lt;many&gt;</p></div>)"},
  };
  for (const auto& c : cases) {
    // The fields in order: id, label, value, placeholder, error_text, an empty oninput,
    // hide_label, variant.
    EXPECT_EQ(render_to_string(Input, InputProps{"f", "Count", "1\"2", "10", c.error_text, {}, c.hide_label,
                                                 c.variant}),
              c.want);
  }
}

// An owner that keeps only digits of what is typed: the field shows the owner's text.
twk_ui::Node DigitsOnly() {
  // It starts at 12. Typing 1a2b filters back to 12, so the render writes an unchanged value into
  // a field that now holds different text.
  auto text = twk_ui::use_signal([] { return std::string("12"); });
  auto seen = twk_ui::use_signal([] { return std::string(); });
  return twk_ui::h("div")
      .child(twk_ui::component(Input, InputProps{"n", "N", text.get(), "", "",
                                                 [text, seen](twk_ui::Event& e) {
                                                   // The raw event text is stored before filtering, so
                                                   // the test can tell what was typed from what is
                                                   // shown.
                                                   seen.set(e.value);
                                                   std::string digits;
                                                   for (char c : e.value) {
                                                     if (c >= '0' && c <= '9') digits += c;
                                                   }
                                                   text.set(digits);
                                                 }}))
      .child(twk_ui::h("p").id("seen").text(seen.get()));
}

TEST(Input, InputEventsCarryTheTextAndEveryRenderWritesTheValueBack) {
  twk_ui::TestDom dom;
  dom.mount(DigitsOnly);
  // Typing 1a2b: seen holds the raw text, while the field shows 12, because the render writes the
  // owner's filtered text over what the input left.
  dom.input(*dom.by_id("n"), "1a2b");
  EXPECT_EQ(dom.by_id("seen")->text_content(), "1a2b");
  EXPECT_EQ(dom.by_id("n")->value(), "12");  // the same text as before, written again
}

}  // namespace
}  // namespace twk_desktop::components::input
