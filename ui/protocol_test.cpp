/*
 * Checks the wire format end to end. js_string is tested against a table of inputs and exact
 * literals, and to_json against one batch holding every op with its full expected text.
 * parse_page_message is tested with one valid message per kind, plus a list of malformed ones that
 * must all yield nullopt.
 */
#include "ui/protocol.h"

#include <gtest/gtest.h>

namespace twk_ui {
namespace {

TEST(JsString, EscapesQuotesBackslashControlsAndLineSeparators) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"help-trigger", "\"help-trigger\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("x\ny\t\x01", 5), "\"x\\u000ay\\u0009\\u0001\""},
      {"p\xE2\x80\xA8q\xE2\x80\xA9", "\"p\\u2028q\\u2029\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
      {"</script>", "\"</script>\""},
  };
  for (const auto& c : cases) EXPECT_EQ(js_string(c.in), c.out) << c.in;
}

TEST(BatchJson, WritesEveryOpInOrder) {
  Batch b;
  // Returns a reference into b.patches that stays valid only until the next add, since
  // emplace_back may reallocate. Each patch is therefore finished before the next one is added.
  auto add = [&](PatchOp op, NodeId id, std::string name = {}, std::string value = {}) -> Patch& {
    Patch& p = b.patches.emplace_back();
    p.op = op;
    p.id = id;
    p.name = std::move(name);
    p.value = std::move(value);
    return p;
  };
  add(PatchOp::CreateElement, 1, "div");
  add(PatchOp::CreateElement, 2, "path").svg = true;
  add(PatchOp::CreateText, 3, {}, "<b>\"hi\"");
  add(PatchOp::SetAttribute, 1, "class", "a");
  add(PatchOp::RemoveAttribute, 1, "title");
  add(PatchOp::SetProperty, 1, "value", "v");
  add(PatchOp::SetText, 3, {}, "t");
  // before keeps its default here and the expected insert has no before key, so that default must
  // equal kAppend.
  add(PatchOp::Insert, 1).parent = 0;
  {
    auto& p = add(PatchOp::Move, 3);
    p.parent = 1;
    p.before = 2;
  }
  {
    // Setting both stop and prevent_keys shows the array form followed by stop; the next listen
    // shows prevent_always written as true.
    auto& p = add(PatchOp::Listen, 1, "keydown");
    p.stop = true;
    p.prevent_keys = {"Tab", " "};
  }
  add(PatchOp::Listen, 1, "dragover").prevent_always = true;
  add(PatchOp::Unlisten, 1, "click");
  add(PatchOp::Remove, 2);
  add(PatchOp::Focus, 1).request = 7;
  b.scripts.push_back("document.getElementById(\"x\")?.focus();");
  EXPECT_EQ(to_json(b),
            "{\"patches\":["
            "{\"op\":\"create\",\"id\":1,\"tag\":\"div\"},"
            "{\"op\":\"create\",\"id\":2,\"tag\":\"path\",\"ns\":\"svg\"},"
            "{\"op\":\"text\",\"id\":3,\"text\":\"<b>\\\"hi\\\"\"},"
            "{\"op\":\"set_attr\",\"id\":1,\"name\":\"class\",\"value\":\"a\"},"
            "{\"op\":\"remove_attr\",\"id\":1,\"name\":\"title\"},"
            "{\"op\":\"set_prop\",\"id\":1,\"name\":\"value\",\"value\":\"v\"},"
            "{\"op\":\"set_text\",\"id\":3,\"text\":\"t\"},"
            "{\"op\":\"insert\",\"parent\":0,\"id\":1},"
            "{\"op\":\"move\",\"parent\":1,\"id\":3,\"before\":2},"
            "{\"op\":\"listen\",\"id\":1,\"event\":\"keydown\",\"prevent\":[\"Tab\",\" \"],\"stop\":true},"
            "{\"op\":\"listen\",\"id\":1,\"event\":\"dragover\",\"prevent\":true},"
            "{\"op\":\"unlisten\",\"id\":1,\"event\":\"click\"},"
            "{\"op\":\"remove\",\"id\":2},"
            "{\"op\":\"focus\",\"id\":1,\"req\":7}"
            "],\"scripts\":[\"document.getElementById(\\\"x\\\")?.focus();\"]}");
}

TEST(PageMessages, ParsesEachEventKind) {
  auto click = parse_page_message(R"({"type":"event","event":"click","target":12})");
  ASSERT_TRUE(click);
  EXPECT_EQ(std::get<PageEvent>(*click).kind, EventKind::Click);
  EXPECT_EQ(std::get<PageEvent>(*click).target, 12u);

  auto input = parse_page_message(R"({"type":"event","event":"input","target":3,"value":"a\u00e9"})");
  ASSERT_TRUE(input);
  EXPECT_EQ(std::get<PageEvent>(*input).value, "a\xC3\xA9");

  auto key = parse_page_message(R"({"type":"event","event":"keydown","target":3,"key":"Tab","shift":true,"height":389})");
  ASSERT_TRUE(key);
  EXPECT_EQ(std::get<PageEvent>(*key).key, "Tab");
  EXPECT_TRUE(std::get<PageEvent>(*key).shift);
  EXPECT_DOUBLE_EQ(std::get<PageEvent>(*key).height, 389);

  // dy is fractional and negative, so it is read as a double and not as an integer.
  auto wheel = parse_page_message(R"({"type":"event","event":"wheel","target":3,"dy":-53.5,"height":600})");
  ASSERT_TRUE(wheel);
  EXPECT_EQ(std::get<PageEvent>(*wheel).kind, EventKind::Wheel);
  EXPECT_DOUBLE_EQ(std::get<PageEvent>(*wheel).delta, -53.5);
  EXPECT_DOUBLE_EQ(std::get<PageEvent>(*wheel).height, 600);

  auto scroll = parse_page_message(R"({"type":"event","event":"scroll","target":3,"top":1440.5,"height":600})");
  ASSERT_TRUE(scroll);
  EXPECT_DOUBLE_EQ(std::get<PageEvent>(*scroll).top, 1440.5);
  EXPECT_DOUBLE_EQ(std::get<PageEvent>(*scroll).height, 600);

  auto drop = parse_page_message(R"({"type":"event","event":"drop","target":3,"paths":["/a b.csv","/c.xls"]})");
  ASSERT_TRUE(drop);
  ASSERT_EQ(std::get<PageEvent>(*drop).paths.size(), 2u);
  EXPECT_EQ(std::get<PageEvent>(*drop).paths[0], "/a b.csv");

  auto focus = parse_page_message(R"({"type":"focus","req":9,"ok":true})");
  ASSERT_TRUE(focus);
  EXPECT_EQ(std::get<FocusResult>(*focus).request, 9u);
  EXPECT_TRUE(std::get<FocusResult>(*focus).ok);
}

TEST(PageMessages, RefusesMalformedMessages) {
  // In order these are: not JSON, not an object, not JSON, an event without name or target, an
  // unknown event name, then negative, string and out-of-range targets, a focus without req, and
  // an unknown type.
  for (const char* bad : {"", "[]", "{", R"({"type":"event"})", R"({"type":"event","event":"hover","target":1})",
                          R"({"type":"event","event":"click","target":-1})",
                          R"({"type":"event","event":"click","target":"1"})",
                          R"({"type":"event","event":"click","target":4294967296})", R"({"type":"focus"})",
                          R"({"type":"other"})"}) {
    EXPECT_FALSE(parse_page_message(bad)) << bad;
  }
}

}  // namespace
}  // namespace twk_ui
