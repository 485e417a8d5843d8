#pragma once
// SegmentedControl: two or more mutually exclusive options as an accessible
// radio group with one sliding thumb. Stateless: the caller passes the
// selected index and changes it in onchange (called even for the same index).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/node_base.h"

namespace twk_desktop::components::segmented {

struct SegOption {
  std::string value;  // identifies the option and keys its element
  std::string label;  // shown
  bool operator==(const SegOption&) const = default;
};

struct SegmentedControlProps {
  std::vector<SegOption> options;
  std::string aria_label;
  std::size_t selected = 0;
  twk_ui::Callback<std::size_t> onchange;
  bool operator==(const SegmentedControlProps&) const = default;
};

twk_ui::Node SegmentedControl(const SegmentedControlProps& props);

// The index a key asks for on option `focused`, with `selected` of `count`
// chosen; none for keys the control leaves to the page.
std::optional<std::size_t> segment_key_target(const std::string& key, std::size_t focused, std::size_t selected,
                                              std::size_t count);

}  // namespace twk_desktop::components::segmented
