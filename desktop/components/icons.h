#pragma once
// Icon: eleven small line drawings as inline SVG in the current text colour;
// Mark: the application's logo. Both are decorative (aria-hidden): the element
// holding one carries the accessible name.
#include <cstdint>
#include <optional>
#include <string>

#include "ui/node_base.h"

namespace twk_desktop::components::icons {

enum class IconName : std::uint8_t {
  Check = 0,
  Close = 1,
  Download = 2,
  File = 3,
  Gear = 4,
  Help = 5,
  Lock = 6,
  Moon = 7,
  Search = 8,
  Sun = 9,
  Warning = 10,
};

struct IconProps {
  IconName name = IconName::Check;
  std::uint32_t size = 16;
  bool strong = false;  // stroke-width 2.5 instead of 1.5
  std::optional<std::string> cls = std::nullopt;
  bool operator==(const IconProps&) const = default;
};

twk_ui::Node Icon(const IconProps& props);

struct MarkProps {
  std::optional<std::string> cls;
  bool operator==(const MarkProps&) const = default;
};

twk_ui::Node Mark(const MarkProps& props);

}  // namespace twk_desktop::components::icons
