#pragma once
// Badge, a coloured status label, and Chip, a toggle button for picking one of
// a few candidates. Neither keeps state: the caller passes `selected`.
#include <cstdint>

#include "ui/node_base.h"

namespace twk_desktop::components::badge {

enum class BadgeKind : std::uint8_t { Neutral = 0, Valid = 1, Invalid = 2, Accent = 3 };

// "badge badge--neutral", "badge badge--valid", ...
const char* badge_class(BadgeKind kind);

struct BadgeProps {
  twk_ui::Node children;
  BadgeKind kind = BadgeKind::Neutral;
  bool operator==(const BadgeProps&) const = default;
};

twk_ui::Node Badge(const BadgeProps& props);

struct ChipProps {
  twk_ui::Node children;
  twk_ui::EventHandler onclick;
  bool selected = false;
  bool operator==(const ChipProps&) const = default;
};

twk_ui::Node Chip(const ChipProps& props);

}  // namespace twk_desktop::components::badge
