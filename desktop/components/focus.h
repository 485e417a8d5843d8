#pragma once
// Page scripts that move the keyboard focus: the dialogs' focus trap lists its
// Tab stops with them, and a control that loses the focus (it was disabled or
// removed) hands it on with them. Evaluate them with eval_script: they run
// after the patches of the same step.
#include <string>
#include <string_view>

namespace twk_desktop::components::focus {

// A page function of one element that gives the element's Tab stops in
// document order: links with an address, form controls and elements given a
// tabindex, minus the ones that are disabled, out of the Tab order (a
// negative tabindex, like the unchosen options of a segmented control) or not
// rendered. The page runtime defines it, with the Tab order of the page.
extern const std::string_view kTabStops;

// A page function of an element and the Shift state that gives where Tab goes
// inside the element from the focused control, round at the ends (null when
// nothing there takes the focus); the page runtime's, as kTabStops.
extern const std::string_view kTabTarget;

// Moves the focus to the element with `element_id` when the focus has been
// lost: it is on the page itself (its control went), or still on a control
// that is now disabled (the engine drops it to the page a moment later).
// Focus anywhere else stays where it is.
std::string refocus_script(std::string_view element_id);

// The same with the view's first Tab stop as the target.
std::string refocus_view_script();

}  // namespace twk_desktop::components::focus
