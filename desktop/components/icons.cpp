/*
 * Builds inline SVG icons and the application mark as node trees. Icon sets a 24-unit view box,
 * uses the props size for both width and height, and puts the shared stroke settings on the outer
 * svg. It then appends the shapes that drawing picks for the name; those shapes carry only
 * geometry. Mark uses a 100-unit view box, sets no width or height, and gives each of its shapes
 * its own class.
 */
#include "desktop/components/icons.h"

#include <vector>

namespace twk_desktop::components::icons {

using twk_ui::Node;
using twk_ui::svg;

namespace {

// Only the d attribute is set; fill and stroke come from the enclosing svg element.
Node path(const char* d) { return svg("path").attr("d", d); }

// Coordinates are passed as strings and written exactly as given.
Node circle(const char* cx, const char* cy, const char* r) {
  return svg("circle").attr("cx", cx).attr("cy", cy).attr("r", r);
}

// A named constant because of its length; it is the second shape of Gear, after the circle.
constexpr const char* kGearCog =
    "M19.4 15a1.65 1.65 0 0 0 .33 1.82l.06.06a2 2 0 1 1-2.83 2.83l-.06-.06a1.65 1.65 0 0 0-1.82-.33 1.65 1.65 0 0 "
    "0-1 1.51V21a2 2 0 0 1-4 0v-.09A1.65 1.65 0 0 0 9 19.4a1.65 1.65 0 0 0-1.82.33l-.06.06a2 2 0 1 1-2.83-2.83l.06-"
    ".06a1.65 1.65 0 0 0 .33-1.82 1.65 1.65 0 0 0-1.51-1H3a2 2 0 0 1 0-4h.09A1.65 1.65 0 0 0 4.6 9a1.65 1.65 0 0 0-"
    ".33-1.82l-.06-.06a2 2 0 1 1 2.83-2.83l.06.06a1.65 1.65 0 0 0 1.82.33H9a1.65 1.65 0 0 0 1-1.51V3a2 2 0 0 1 4 0v."
    "09a1.65 1.65 0 0 0 1 1.51 1.65 1.65 0 0 0 1.82-.33l.06-.06a2 2 0 1 1 2.83 2.83l-.06.06a1.65 1.65 0 0 0-.33 1.8"
    "2V9a1.65 1.65 0 0 0 1.51 1H21a2 2 0 0 1 0 4h-.09a1.65 1.65 0 0 0-1.51 1z";

// The shapes of each drawing, in order; they inherit the stroke from the svg.
std::vector<Node> drawing(IconName name) {
  // Each case returns its shapes in drawing order, so later shapes paint over earlier ones.
  switch (name) {
    case IconName::Check: return {path("M5 12.5 10 17.5 19 7")};
    case IconName::Close: return {path("M6.5 6.5l11 11M17.5 6.5l-11 11")};
    case IconName::Download: return {path("M12 4v11M7.5 10.5 12 15l4.5-4.5M5 20h14")};
    case IconName::File:
      return {path("M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"), path("M14 3v5h5")};
    case IconName::Gear: return {circle("12", "12", "3"), path(kGearCog)};
    case IconName::Help:
      return {circle("12", "12", "9"), path("M9.3 9.2a2.7 2.7 0 0 1 5.2 1c0 1.8-2.7 2.3-2.7 4"),
              path("M11.8 17.2h.01")};
    case IconName::Lock:
      return {svg("rect").attr("x", "5").attr("y", "11").attr("width", "14").attr("height", "10").attr("rx", "2"),
              path("M8 11V7a4 4 0 0 1 8 0v4")};
    case IconName::Moon: return {path("M21 12.79A9 9 0 1 1 11.21 3 7 7 0 0 0 21 12.79z")};
    case IconName::Search: return {circle("11", "11", "7"), path("M21 21l-4.35-4.35")};
    case IconName::Sun:
      return {circle("12", "12", "4.2"),
              path("M12 2v2.4M12 19.6V22M4.22 4.22l1.7 1.7M18.08 18.08l1.7 1.7M2 12h2.4M19.6 12H22M4.22 19.78l1.7-"
                   "1.7M18.08 5.92l1.7-1.7")};
    case IconName::Warning:
      return {path("M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z"),
              path("M12 9v4M12 17h.01")};
  }
  // Reached only for a value outside the enumerators, such as an out-of-range cast; the icon then
  // has no shapes.
  return {};
}

}  // namespace

Node Icon(const IconProps& p) {
  // The size is written in decimal to both width and height (16 gives width="16" height="16"). A
  // null cls leaves out the class attribute, as the test markup shows.
  const std::string size = std::to_string(p.size);
  return svg("svg")
      .attr("class", p.cls)
      .attr("width", size)
      .attr("height", size)
      .attr("viewBox", "0 0 24 24")
      .attr("fill", "none")
      .attr("stroke", "currentColor")
      .attr("stroke-width", p.strong ? "2.5" : "1.5")
      .attr("stroke-linecap", "round")
      .attr("stroke-linejoin", "round")
      .attr("aria-hidden", "true")
      .children(drawing(p.name));
}

// Four shapes in a fixed order: tile, edge, strike and check. Only the two paths set fill none and
// line caps; the rects set no fill.
Node Mark(const MarkProps& p) {
  return svg("svg")
      .attr("class", p.cls)
      .attr("viewBox", "0 0 100 100")
      .attr("aria-hidden", "true")
      .child(svg("rect").cls("mark__tile").attr("width", "100").attr("height", "100").attr("rx", "23"))
      .child(svg("rect")
                 .cls("mark__edge")
                 .attr("x", "1")
                 .attr("y", "1")
                 .attr("width", "98")
                 .attr("height", "98")
                 .attr("rx", "22")
                 .attr("stroke-width", "2"))
      .child(svg("path")
                 .cls("mark__strike")
                 .attr("d", "M25 30H75")
                 .attr("fill", "none")
                 .attr("stroke-width", "9.5")
                 .attr("stroke-linecap", "round"))
      .child(svg("path")
                 .cls("mark__check")
                 .attr("d", "M27 60 42.5 75 74 47")
                 .attr("fill", "none")
                 .attr("stroke-width", "11")
                 .attr("stroke-linecap", "round")
                 .attr("stroke-linejoin", "round"));
}

}  // namespace twk_desktop::components::icons
