#pragma once
// Input: the labelled one-line text field. Stateless: the caller passes the
// text to show (written to the field on every render) and gets every change
// through oninput, whose event carries the field's current text.
#include <cstdint>
#include <string>

#include "ui/node_base.h"

namespace twk_desktop::components::input {

enum class InputVariant : std::uint8_t { Default = 0, Search = 1, Error = 2 };

struct InputProps {
  std::string id;  // also the label's for and the stem of the caption's id
  std::string label;
  std::string value;
  std::string placeholder;
  std::string error_text = {};  // shown only in the Error look, and only when not empty
  twk_ui::EventHandler oninput;
  bool hide_label = false;  // screen readers only
  InputVariant variant = InputVariant::Default;
  bool operator==(const InputProps&) const = default;
};

twk_ui::Node Input(const InputProps& props);

}  // namespace twk_desktop::components::input
