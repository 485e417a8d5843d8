#pragma once
// Button: the push button of every text action. Stateless: the caller passes
// its look and whether it is disabled on every render.
#include <cstdint>
#include <optional>
#include <string>

#include "ui/node_base.h"

namespace twk_desktop::components::button {

enum class ButtonVariant : std::uint8_t { Primary = 0, Ghost = 1, Danger = 2 };
enum class ButtonSize : std::uint8_t { Md = 0, Lg = 1 };

// "btn btn--primary", "btn btn--ghost", "btn btn--danger".
const char* variant_class(ButtonVariant variant);
// "btn--md", "btn--lg".
const char* size_class(ButtonSize size);

struct ButtonProps {
  twk_ui::Node children;
  std::optional<std::string> id = std::nullopt;
  twk_ui::EventHandler onclick;
  ButtonVariant variant = ButtonVariant::Primary;
  ButtonSize size = ButtonSize::Md;
  bool disabled = false;
  // The button opens a dialog: aria-haspopup "dialog" (absent otherwise).
  bool opens_dialog = false;
  bool operator==(const ButtonProps&) const = default;
};

twk_ui::Node Button(const ButtonProps& props);


}  // namespace twk_desktop::components::button
