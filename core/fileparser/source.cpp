/*
 * Holds helpers shared by every source read. They take a path's last component, map its
 * lower-cased suffix to a reader kind, report a path that does not exist, and read a whole regular
 * file, turning open or read failures into FileAccess errors.
 */
#include "core/fileparser/source.h"

#include <filesystem>

#include "core/util/regular_file.h"
#include "core/util/unicode.h"

namespace twk_core::fileparser {
namespace {

// A backslash separates only on Windows, so elsewhere it stays part of a name.
bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

std::string_view file_name_of(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !is_separator(path[start - 1])) --start;
  const std::string_view name = path.substr(start, end - start);
  // Dot entries count as no name. For them name_or_path falls back to the whole path.
  if (name == "." || name == "..") return {};
  return name;
}

Result<SourceKind> source_kind(std::string_view path) {
  const std::string_view name = file_name_of(path);
  const std::size_t dot = name.rfind('.');
  // A name without a dot gives an empty suffix and the error. Otherwise the suffix keeps its dot,
  // which is cut before the lookup, so "A.CSV" looks up "csv".
  const std::string suffix =
      dot == std::string_view::npos ? std::string() : util::to_lower_full(name.substr(dot));
  if (!suffix.empty()) {
    if (const SourceFormat* format = find_source_format(std::string_view(suffix).substr(1))) return format->kind;
  }
  return AppError("Unsupported file format: " + suffix, ErrorKind::BadInput);
}

std::optional<AppError> missing_file_error(const std::string& path) {
  std::error_code ec;
  // Passing ec makes status report failures instead of throwing.
  const auto st = std::filesystem::status(path, ec);
  if (st.type() == std::filesystem::file_type::not_found) {
    return AppError("File not found: " + path, ErrorKind::FileAccess);
  }
  return std::nullopt;
}

AppError cannot_open_file(const std::error_code& why) {
  return AppError("Cannot open file: " + why.message(), ErrorKind::FileAccess);
}

Result<std::string> read_whole_file(const std::string& path) {
  auto file = util::open_regular_file(path);
  if (!file) return cannot_open_file(file.error());
  auto data = util::read_up_to(*file);
  if (!data) return cannot_open_file(data.error());
  return std::move(*data);
}

}  // namespace twk_core::fileparser
