#pragma once
// PreviewView: the file's facts and the choice of its e-mail column.
#include "ui/node_base.h"

namespace twk_desktop::components::views::preview {

twk_ui::Node PreviewView();

}  // namespace twk_desktop::components::views::preview
