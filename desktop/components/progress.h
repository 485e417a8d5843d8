#pragma once
// ProgressBar: a thin bar whose fill is scaled to the share of work done,
// exposed as a progress bar, optionally followed by "{done} of {total}".
// Equal props do not render it again.
#include <cstdint>
#include <string>

#include "ui/node_base.h"

namespace twk_desktop::components::progress {

enum class ProgressTone : std::uint8_t { Normal = 0, Complete = 1, Error = 2 };

struct ProgressBarProps {
  std::string label;  // accessible name
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  bool indeterminate = false;
  bool show_count = false;
  ProgressTone tone = ProgressTone::Normal;
  bool operator==(const ProgressBarProps&) const = default;
};

// 0 when indeterminate or total is 0, else done / total, at most 1.
double progress_fraction(const ProgressBarProps& props);

twk_ui::Node ProgressBar(const ProgressBarProps& props);

}  // namespace twk_desktop::components::progress
