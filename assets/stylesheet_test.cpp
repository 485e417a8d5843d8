/*
 * Checks the embedded stylesheet text against its source file and its layout. The text must match
 * assets/app.css byte for byte and must not contain a closing style tag in any letter case. Its
 * section banners must come in a fixed order, with each theme block inside its own section, and
 * both themes must declare the same 26 custom properties. Text helpers cut out a theme's block and
 * list its property names, and an OKLCH to 8-bit sRGB conversion lets the test compare each
 * theme's --bg with the native window colours. A last test runs the CMake embedding script on good
 * and bad inputs.
 */
#include "assets/stylesheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/window_description.h"
#include "tests/support/temp_dir.h"
#include "tests/support/read_file.h"

namespace twk_desktop::assets {
namespace {

// Lower-cases ASCII so that a search finds a closing tag however it is cased. The lambda takes
// unsigned char because std::tolower is undefined for negative char values.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The declarations block that follows `prelude` (up to its closing brace).
std::string block_after(std::string_view text, std::string_view prelude) {
  // A missing prelude gives an empty block, which later checks then fail on.
  auto at = text.find(prelude);
  if (at == std::string_view::npos) return {};
  auto open = text.find('{', at);
  // Takes the first '}' after the opening brace, so the block must hold no nested braces or it is
  // cut short.
  auto close = text.find('}', open);
  return std::string(text.substr(open + 1, close - open - 1));
}

// Custom property names declared in a block, in order.
std::vector<std::string> custom_properties(const std::string& block) {
  std::vector<std::string> names;
  // After each name the search resumes at the declaration's ';', so a "--" inside a value such as
  // var(--x) is not read as a name. A last declaration with no ';' ends the loop.
  for (std::size_t at = block.find("--"); at != std::string::npos; at = block.find("--", at)) {
    auto colon = block.find(':', at);
    names.push_back(block.substr(at, colon - at));
    at = block.find(';', colon);
  }
  return names;
}

struct Oklch {
  double l = 0, c = 0, h = 0;
};

// Looks for "name: oklch(" with exactly one space after the colon. The 8 skips ": oklch(", and the
// stream then reads three bare numbers separated by whitespace: lightness, chroma and hue in
// degrees.
Oklch parse_oklch(const std::string& block, const std::string& name) {
  auto at = block.find(name + ": oklch(");
  EXPECT_NE(at, std::string::npos) << name;
  Oklch v;
  std::istringstream in(block.substr(at + name.size() + 8));
  in >> v.l >> v.c >> v.h;
  return v;
}

// OKLCH -> OKLab -> linear sRGB -> gamma-encoded sRGB, each channel rounded to 0..255.
Rgba to_srgb(Oklch v) {
  // The hue is turned from degrees into radians, and the chroma and hue into the a and b axes of
  // OKLab.
  const double rad = v.h * std::numbers::pi / 180.0;
  const double a = v.c * std::cos(rad), b = v.c * std::sin(rad);
  const double l = std::pow(v.l + 0.3963377774 * a + 0.2158037573 * b, 3);
  const double m = std::pow(v.l - 0.1055613458 * a - 0.0638541728 * b, 3);
  const double s = std::pow(v.l - 0.0894841775 * a - 1.2914855480 * b, 3);
  // Worked case: for {1, 0, 0}, a and b are 0 and l, m and s are all 1, so each row sums its three
  // coefficients to about 1.0. That encodes to 255.
  const double linear[3] = {
      4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
      -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
      -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s,
  };
  std::uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    // Out-of-gamut channels are clamped first, so a colour outside sRGB still gives 0 to 255
    // rather than a wrapped byte.
    const double x = std::clamp(linear[i], 0.0, 1.0);
    // The sRGB transfer curve: linear below 0.0031308, a 1/2.4 power above it.
    const double encoded = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    out[i] = static_cast<std::uint8_t>(std::lround(encoded * 255));
  }
  return {out[0], out[1], out[2], 255};
}

// These must match the stylesheet's selector text exactly, including the newline and the space
// before the brace. Otherwise block_after finds nothing.
constexpr std::string_view kLight = ":root,\n[data-theme=\"light\"] {";
constexpr std::string_view kDark = "\n[data-theme=\"dark\"] {";

TEST(Stylesheet, EmbeddedTextIsTheSourceFileByteForByte) {
  const std::string source = twk_test::read_file(TWK_SOURCE_DIR "/assets/app.css");
  ASSERT_FALSE(source.empty());
  // A non-empty source is asserted first so that an unreadable file cannot pass as an empty
  // stylesheet.
  EXPECT_EQ(stylesheet(), source);
}

TEST(Stylesheet, CanStandInsideAStyleElement) {
  // A style element's content ends at the first "</style" in any case, so such text would cut the
  // stylesheet short.
  EXPECT_EQ(lower(std::string(stylesheet())).find("</style"), std::string::npos);
}

TEST(Stylesheet, SectionsComeInTheirOrder) {
  const std::vector<std::string> expected = {
      "light theme", "dark theme", "theme-invariant scales", "type", "base", "title bar", "icon button",
      "buttons", "text link", "views", "idle", "grouped list", "badge and chip", "preview", "switch",
      "segmented control", "input", "progress", "processing", "results ruling", "results table",
      "export option list", "empty state", "banners", "dialogs", "settings", "help",
      "short and narrow windows", "accessibility preferences"};
  const std::string_view text = stylesheet();
  std::vector<std::string> found;
  for (auto at = text.find("/* ==== "); at != std::string_view::npos; at = text.find("/* ==== ", at + 1)) {
    auto end = text.find(" ==== */", at);
    ASSERT_NE(end, std::string_view::npos);
    found.emplace_back(text.substr(at + 8, end - at - 8));
  }
  EXPECT_EQ(found, expected);
  // The theme blocks open their sections.
  EXPECT_LT(text.find("/* ==== light theme ==== */"), text.find(kLight));
  EXPECT_LT(text.find(kLight), text.find("/* ==== dark theme ==== */"));
  EXPECT_LT(text.find("/* ==== dark theme ==== */"), text.find(kDark));
  EXPECT_LT(text.find(kDark), text.find("/* ==== theme-invariant scales ==== */"));
}

TEST(Stylesheet, BothThemesDeclareTheSameTwentySixProperties) {
  const std::string light = block_after(stylesheet(), kLight);
  const std::string dark = block_after(stylesheet(), kDark);
  const auto names = custom_properties(light);
  EXPECT_EQ(names.size(), 26u);
  // The set has the same size only if no name repeats.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 26u);
  // Comparing vectors also requires the dark theme to list the names in the same order.
  EXPECT_EQ(custom_properties(dark), names);
  EXPECT_NE(light.find("color-scheme: light;"), std::string::npos);
  EXPECT_NE(dark.find("color-scheme: dark;"), std::string::npos);
}

// The native window shows --bg before the page paints: the two must agree.
TEST(Stylesheet, ThemeBackgroundsAreTheNativeWindowColours) {
  EXPECT_EQ(to_srgb(parse_oklch(block_after(stylesheet(), kLight), "--bg")), kLightBackground);
  EXPECT_EQ(to_srgb(parse_oklch(block_after(stylesheet(), kDark), "--bg")), kDarkBackground);
  // The conversion itself, on colours with known sRGB values.
  EXPECT_EQ(to_srgb({1, 0, 0}), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(to_srgb({0, 0, 0}), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(to_srgb({0.627955, 0.257683, 29.2339}), (Rgba{255, 0, 0, 255}));
}

// The embedding step refuses a text that would break out of the style element
// or whose blocks do not close.
TEST(StylesheetEmbedding, RefusesClosingTagsAndUnbalancedBraces) {
  struct Case {
    const char* css;
    bool builds;
  };
  // Each case pairs a stylesheet with whether the script should produce output. The second case
  // expects a brace inside a comment to be ignored, the fourth expects a closing tag to be refused
  // even in upper case inside a string, and the last expects a close before an open to fail even
  // though the counts are equal.
  const Case cases[] = {
      {"a { b: c; }\n@media (x) { a { b: c; } }\n", true},
      {"/* a { stray brace in a comment */ a { b: c; }\n", true},
      {"a { b: c; }\n</style><script>", false},
      {"a { content: \"</STYLE \"; }", false},
      {"a { b: c;\n", false},
      {"a { b: c; } }", false},
      {"} a { b: c; {", false},
  };
  twk_test::TempDir dir("twk-css");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the script reads it.
    std::ofstream(dir / "in.css", std::ios::binary) << c.css;
    // The earlier case's output is removed, so the existence check only sees what this run
    // produced.
    std::filesystem::remove(dir / "out.cpp");
    // Paths are single-quoted for the shell, and all output is discarded. Only the exit status and
    // the output file count.
    const std::string cmd = std::string("'") + TWK_CMAKE_COMMAND + "' -DCSS='" + (dir / "in.css").string() +
                            "' -DOUT='" + (dir / "out.cpp").string() + "' -P '" TWK_SOURCE_DIR
                            "/assets/embed.cmake' >/dev/null 2>&1";
    const bool built = std::system(cmd.c_str()) == 0;
    EXPECT_EQ(built, c.builds);
    // A refusal must also leave no output file behind, not only return a failing status.
    EXPECT_EQ(std::filesystem::exists(dir / "out.cpp"), c.builds);
  }
}

}  // namespace
}  // namespace twk_desktop::assets
