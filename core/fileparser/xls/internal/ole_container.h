#pragma once
// The Workbook stream of an OLE2 compound file, through libgsf.
#include <cstdint>
#include <string>

#include <memory>
#include <string>

#include "core/error/result.h"
#include "core/fileparser/xls/byte_block.h"
#include "core/fileparser/xls/internal/biff_records.h"

namespace twk_core::fileparser::xls::internal {

// The "Workbook" stream of the compound file in `data`, at most `max_bytes`;
// it keeps `data`. Failure texts are the reader's own.
Result<std::unique_ptr<BiffStream>> workbook_stream(ByteBlock data, std::uint64_t max_bytes);

}  // namespace twk_core::fileparser::xls::internal
