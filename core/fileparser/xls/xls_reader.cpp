#include "core/fileparser/xls/xls_reader.h"

namespace twk_core::fileparser::xls {

Result<std::unique_ptr<Workbook>> open_xls(std::string, const WorkbookLimits&) {
  return AppError("XLS workbooks cannot be read yet", ErrorKind::BadInput);
}

}  // namespace twk_core::fileparser::xls
