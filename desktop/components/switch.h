#pragma once
// Switch: an on/off toggle drawn as a track with a sliding thumb. Stateless:
// a click asks onchange for the opposite of `checked`; the label is another
// element, named by id.
#include <string>

#include "ui/node_base.h"

// `switch` is a keyword: the module is switch_.
namespace twk_desktop::components::switch_ {

struct SwitchProps {
  std::string label_id;
  bool checked = false;
  twk_ui::Callback<bool> onchange;
  bool operator==(const SwitchProps&) const = default;
};

twk_ui::Node Switch(const SwitchProps& props);

}  // namespace twk_desktop::components::switch_
