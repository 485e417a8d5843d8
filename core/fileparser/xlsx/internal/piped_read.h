#pragma once
// A part of a package read on two threads: a second thread inflates the next
// chunks while the caller's sink works on the last ones, so that reading a
// large part takes about as long as the slower of the two, not their sum.
#include <cstdint>
#include <string_view>

#include "core/error/result.h"
#include "core/fileparser/xlsx/internal/zip_package.h"

namespace twk_core::fileparser::xlsx::internal {

// As zip.read(part, max_bytes, sink) would do it, in the same order: the sink
// gets every chunk, then the read's outcome is returned; a sink that returns
// false ends reading without failure. The package is used by the second
// thread alone while this runs. Parts the archive says are small are read on
// the calling thread.
Result<void> read_piped(ZipPackage& zip, std::string_view part, std::uint64_t max_bytes, const ZipPackage::Sink& sink);

}  // namespace twk_core::fileparser::xlsx::internal
