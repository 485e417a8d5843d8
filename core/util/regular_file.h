#pragma once
// Opening a file the user named, and reading it. Only a regular file is read:
// a FIFO would hold its reader until a writer came, a device may never end. The
// type checked is that of what was opened, so a path swapped for something
// else in between cannot slip through, and opening never waits.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

#include "core/error/expected.h"
#include "core/util/file_descriptor.h"

namespace twk_core::util {

// A refusal of open_regular_file beside the system's errors (a folder is
// refused with std::errc::is_a_directory).
enum class FileRefusal { NotRegularFile = 1 };

const std::error_category& file_refusal_category() noexcept;
std::error_code make_error_code(FileRefusal refusal) noexcept;

// A descriptor open for reading on the regular file at `path` (links
// followed), or why not: the system's error, std::errc::is_a_directory, or
// FileRefusal::NotRegularFile ("Not a regular file"). Reads on the
// descriptor block as usual; it is not inherited by programs this one starts.
error::Expected<FileDescriptor, std::error_code> open_regular_file(const std::filesystem::path& path);

// The bytes from the descriptor's position to the end of the file, but no more
// than `limit` + 1 of them, so that a caller sees a longer file without
// holding it whole. The file may grow or shrink while it is read.
error::Expected<std::string, std::error_code> read_up_to(
    const FileDescriptor& file, std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace twk_core::util

template <>
struct std::is_error_code_enum<twk_core::util::FileRefusal> : std::true_type {};
