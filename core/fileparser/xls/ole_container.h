#pragma once
// The Workbook stream of an OLE2 compound file, through libgsf.
#include <cstdint>
#include <string>

#include "core/error/result.h"

namespace twk_core::fileparser::xls {

// The bytes of the "Workbook" stream of the compound file in `data`, at most
// `max_bytes`. Failure texts are the reader's own.
Result<std::string> workbook_stream(const std::string& data, std::uint64_t max_bytes);

}  // namespace twk_core::fileparser::xls
