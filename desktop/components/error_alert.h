#pragma once
// ErrorAlert: the dismissable banner that shows the error signal's message.
// It takes focus when it appears (not when a new message replaces the shown
// one); Escape inside it or its "Dismiss" button clears the error.
#include "ui/node_base.h"

namespace twk_desktop::components::error_alert {

twk_ui::Node ErrorAlert();

}  // namespace twk_desktop::components::error_alert
