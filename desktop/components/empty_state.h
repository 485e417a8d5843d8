#pragma once
// EmptyState: what stands in a view's place when there is nothing to show: a
// heading, an optional line, picture and action. Announced as a status.
#include <optional>
#include <string>

#include "ui/node_base.h"

namespace twk_desktop::components::empty_state {

struct EmptyStateProps {
  std::optional<twk_ui::Node> icon = std::nullopt;
  std::optional<twk_ui::Node> action = std::nullopt;
  std::string heading;
  std::string body;  // empty: no body line
  bool compact = false;
  bool operator==(const EmptyStateProps&) const = default;
};

twk_ui::Node EmptyState(const EmptyStateProps& props);

}  // namespace twk_desktop::components::empty_state
