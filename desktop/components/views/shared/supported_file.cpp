#include "desktop/components/views/shared/supported_file.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/fileparser/source_formats.h"
#include "core/util/unicode.h"
#include "core/util/utf8.h"
#include "desktop/queued_file.h"

namespace twk_desktop::components::views::shared {

namespace {

// The part of `name` after its last dot; none when there is no dot, when the
// last dot is the first character, or for "..". A trailing dot gives "".
std::optional<std::string_view> extension_of(std::string_view name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

bool is_supported_file(const std::filesystem::path& path) {
  const std::string name = last_component(path).native();
  const auto ext = extension_of(name);
  if (!ext || !twk_core::util::is_valid_utf8(*ext)) return false;
  return twk_core::fileparser::find_source_format(twk_core::util::ascii_lower(*ext)) != nullptr;
}

}  // namespace twk_desktop::components::views::shared
