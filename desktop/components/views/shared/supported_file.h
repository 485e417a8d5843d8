#pragma once
// Which dropped or picked files the application reads at all: decided by the
// name's extension alone; the file is not opened.
#include <filesystem>

namespace twk_desktop::components::views::shared {

// True when the last component's extension is one of the source formats
// (csv, xlsx, xls; ASCII letter case ignored). A name without a dot, one whose
// only dot leads (".csv"), "..", and an extension that is not valid UTF-8 are
// unsupported.
bool is_supported_file(const std::filesystem::path& path);

}  // namespace twk_desktop::components::views::shared
