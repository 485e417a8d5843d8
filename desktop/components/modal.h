#pragma once
// Modal: the one dialog of the interface: a dimmed backdrop, a centred panel
// with a title bar, a scrolling body and an optional footer. It owns the
// keyboard (focus on opening, Tab kept inside, Escape closes) and gives focus
// back on closing; its owner passes `open` and clears it in onclose.
#include <optional>
#include <string>
#include <string_view>

#include "ui/node_base.h"

namespace twk_desktop::components::modal {

struct ModalProps {
  twk_ui::Node children;
  std::optional<twk_ui::Node> footer = std::nullopt;
  std::string id;  // the panel is id + "-panel", the title id + "-title"
  std::string title;
  std::optional<std::string> return_focus_id;
  twk_ui::Callback<> onclose;
  bool open = false;
  bool wide = false;
  // The body can hold focus (tabindex 0, id + "-body") and takes it on
  // opening in place of the panel: for a body of text without controls, so
  // that a keyboard user can scroll it when it overflows.
  bool body_focusable = false;
  bool operator==(const ModalProps&) const = default;
};

twk_ui::Node Modal(const ModalProps& props);

// The id of the panel of the modal `id`: the element that holds the focus
// while the dialog is open.
std::string panel_id(std::string_view id);

// The page script that Tab runs inside the panel `panel_id`: focus moves to the
// next (with `shift`, the previous) control of the panel, wrapping at either
// end; to the panel itself when it has none. Controls that are disabled, not
// rendered, or out of the Tab order (a negative tabindex) are skipped.
std::string focus_trap_script(std::string_view panel_id, bool shift);

// A mounted handler that asks for keyboard focus on the new element from an
// interface task; a refusal is ignored.
void focus_on_mount(twk_ui::MountedEvent& e);

}  // namespace twk_desktop::components::modal
