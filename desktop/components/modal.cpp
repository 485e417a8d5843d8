#include "desktop/components/modal.h"

#include <memory>
#include <utility>

#include "desktop/components/focus.h"
#include "desktop/components/icons.h"
#include "ui/protocol.h"
#include "ui/tasks.h"

namespace twk_desktop::components::modal {

using twk_ui::Event;
using twk_ui::h;
using twk_ui::MountedEvent;
using twk_ui::Node;

namespace {

// The focus trap, called with the panel id and the Shift state. The key
// itself is held back, so the focus is moved by script, on from the focused
// control (also one out of the Tab order, as a segment that an arrow key left)
// and round at the panel's ends; it asks for a visible ring, which an engine
// would otherwise leave out after a dialog opened with the mouse.
constexpr std::string_view kFocusTrapStart =
    "(function(id,shift){"
    "var panel=document.getElementById(id);"
    "if(!panel)return;"
    "var target=(";
constexpr std::string_view kFocusTrapEnd =
    ")(panel,shift);"
    "if(!target){panel.focus();return;}"
    "target.focus({focusVisible:true});"
    "})";

// What close_modal needs of the latest render.
struct CloseTarget {
  std::optional<std::string> return_focus_id;
  twk_ui::Callback<> onclose;
};

}  // namespace

void focus_on_mount(MountedEvent& e) {
  twk_ui::spawn([element = e.element]() -> twk_ui::Task<void> { (void)co_await element.set_focus(); });
}

std::string panel_id(std::string_view id) { return std::string(id) + "-panel"; }

std::string focus_trap_script(std::string_view panel_id, bool shift) {
  std::string script(kFocusTrapStart);
  script += focus::kTabTarget;
  script += kFocusTrapEnd;
  script += '(';
  script += twk_ui::js_string(panel_id);
  script += shift ? ",true);" : ",false);";
  return script;
}

Node Modal(const ModalProps& p) {
  // One close action per instance; each render hands it its newest props.
  auto& latest = twk_ui::use_hook([] { return std::make_shared<CloseTarget>(); });
  latest->return_focus_id = p.return_focus_id;
  latest->onclose = p.onclose;
  auto& close_modal = twk_ui::use_hook([target = latest] {
    return std::function<void()>([target] {
      if (target->return_focus_id) twk_ui::eval_script(twk_ui::focus_script(*target->return_focus_id));
      auto onclose = target->onclose;  // a copy: onclose may render and replace it
      onclose();
    });
  });

  if (!p.open) return twk_ui::empty();

  const std::string panel_id = modal::panel_id(p.id);
  const std::string title_id = p.id + "-title";

  auto on_modal_keydown = [close_modal, panel_id](Event& e) {
    if (e.key == "Escape") {
      close_modal();
    } else if (e.key == "Tab") {
      twk_ui::eval_script(focus_trap_script(panel_id, e.shift));
    }
  };
  auto on_close_click = [close_modal](Event&) { close_modal(); };
  // Declared with stop: no click inside the panel reaches the backdrop.
  auto keep_click_inside = [](Event& e) { e.stop_propagation(); };

  Node panel = h("div")
                   .cls(std::string("modal-panel ") + (p.wide ? "modal-panel--wide" : ""))
                   .id(panel_id)
                   .attr("role", "dialog")
                   .attr("aria-modal", "true")
                   .attr("aria-labelledby", title_id)
                   .attr("tabindex", "-1")
                   .onkeydown(std::move(on_modal_keydown), {"Tab"})
                   .onclick(std::move(keep_click_inside), true);
  panel.child(h("div")
                  .cls("modal-header")
                  .child(h("h2").id(title_id).cls("modal-title").text(p.title))
                  .child(h("button")
                             .cls("icon-btn modal-close")
                             .attr("aria-label", "Close")
                             .onclick(on_close_click)
                             .child(twk_ui::component(icons::Icon, icons::IconProps{.name = icons::IconName::Close}))));
  // The keys that scroll (PageDown, End, the arrows) act on the focused element
  // and the boxes around it, never on a box inside it: a body that can hold the
  // focus takes it on opening, so that they scroll it at once.
  Node body = h("div").cls("modal-body");
  if (p.body_focusable) {
    body.id(p.id + "-body").attr("tabindex", "0").onmounted(focus_on_mount);
  } else {
    panel.onmounted(focus_on_mount);
  }
  panel.child(std::move(body).child(p.children));
  if (p.footer) panel.child(h("div").cls("modal-footer").child(*p.footer));

  return h("div").cls("modal-backdrop").onclick(std::move(on_close_click)).child(std::move(panel));
}

}  // namespace twk_desktop::components::modal
