#pragma once
// The XLS reader: the Workbook stream of an OLE2 compound file, read as BIFF8
// records (globals for sheet names, formats and strings, then one sheet's cells).
#include <memory>
#include <string>

#include "core/error/result.h"
#include "core/fileparser/workbook.h"
#include "core/fileparser/xls/byte_block.h"

namespace twk_core::fileparser::xls {

// Opens the XLS workbook held in `data`. Failure texts are the reader's own
// (the caller adds "Cannot open Excel file: ").
Result<std::unique_ptr<Workbook>> open_xls(ByteBlock data, const WorkbookLimits& limits);

namespace internal {
class BiffStream;
}  // namespace internal

// Opens the workbook in a Workbook stream of BIFF8 records, however it is
// held (open_xls hands over the stream inside the compound file). Failure
// texts as open_xls's.
Result<std::unique_ptr<Workbook>> open_stream(std::unique_ptr<internal::BiffStream> stream,
                                              const WorkbookLimits& limits);

}  // namespace twk_core::fileparser::xls
