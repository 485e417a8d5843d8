#pragma once
// IdleView: the first screen. A spreadsheet dropped anywhere on it, or chosen
// with "Choose file…", opens in the preview; several files build the
// multi-file queue, whose rows and start button take the drop well's place.
#include <filesystem>
#include <memory>
#include <optional>

#include "desktop/platform/file_dialogs.h"
#include "ui/hooks.h"
#include "ui/node_base.h"

namespace twk_desktop::components::views::idle {

// None when the drag lists no files; otherwise whether the first listed file
// has a supported type (the others are not looked at).
std::optional<bool> drag_state(const twk_ui::Event& event);

// "Choose file…": the single-file open dialog; the chosen path goes to the
// path coroutine unchecked (the open-file task checks its type).
twk_core::runtime::Task<void> pick_file(std::shared_ptr<platform::FileDialogs> dialogs,
                                        twk_ui::Coroutine<std::filesystem::path> open_file);

twk_ui::Node IdleView();

}  // namespace twk_desktop::components::views::idle
