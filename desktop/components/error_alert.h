#pragma once
// ErrorAlert: the dismissable banner that shows the error signal's message.
#include "ui/node.h"

namespace twk_desktop::components::error_alert {

twk_ui::Node ErrorAlert();

}  // namespace twk_desktop::components::error_alert
