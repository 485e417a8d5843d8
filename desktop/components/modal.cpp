#include "desktop/components/modal.h"

namespace twk_desktop::components::modal {

// Placeholder until the component is built.
twk_ui::Node Modal(const ModalProps&) { return twk_ui::empty(); }

}  // namespace twk_desktop::components::modal
