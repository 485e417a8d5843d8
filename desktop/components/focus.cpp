#include "desktop/components/focus.h"

#include "ui/protocol.h"

namespace twk_desktop::components::focus {

namespace {

// Called with the element to focus (or null): the focus is lost while no
// control of the page holds it, or while a disabled one still does.
std::string refocus_to(std::string_view target) {
  std::string script =
      "(function(t){var a=document.activeElement;"
      "if(a&&a!==document.body&&!a.matches(':disabled'))return;"
      "if(t)t.focus();})(";
  script += target;
  script += ");";
  return script;
}

}  // namespace

const std::string_view kTabStops = "window.twkTabStops";
const std::string_view kTabTarget = "window.twkTabTarget";

std::string refocus_script(std::string_view element_id) {
  return refocus_to("document.getElementById(" + twk_ui::js_string(element_id) + ")");
}

std::string refocus_view_script() {
  std::string first_stop = "(function(v){return v?(";
  first_stop += kTabStops;
  first_stop += ")(v)[0]:null;})(document.querySelector('.view'))";
  return refocus_to(first_stop);
}

}  // namespace twk_desktop::components::focus
