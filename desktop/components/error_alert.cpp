#include "desktop/components/error_alert.h"

namespace twk_desktop::components::error_alert {

// Placeholder until the component is built.
twk_ui::Node ErrorAlert() { return twk_ui::empty(); }

}  // namespace twk_desktop::components::error_alert
