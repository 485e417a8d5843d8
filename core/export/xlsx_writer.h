#pragma once
// The XLSX writer of the workbook copy: one worksheet of values, with the three
// number formats of dates, date-times and durations. The workbook goes to a
// file while it is written (so that its bytes do not add to the memory of the
// reading that feeds it) and is read back whole when it is done.
//
// Written here rather than through a packaged writer: the one Debian has
// formats every cell with printf into a temporary file and deflates the whole
// sheet at a fixed level on one thread when it closes, which made a copy of a
// million rows take four times its own reading. Here the sheet XML is formatted
// into reused buffers and deflated at a low level on a second thread while the
// rows come in; minizip writes the package.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/export/sheet_xml.h"

namespace twk_core::export_ {

class DeflatePipe;

struct XlsxOptions {
  int level = 1;                                    // zlib level of the sheet part
  std::size_t buffer_bytes = std::size_t{256} << 10;  // sheet XML per buffer handed to the deflate thread
};

class XlsxWriter {
 public:
  // A workbook written to the file at `path` (created or emptied; the caller
  // removes it), its sheet named `sheet_name` when valid_sheet_name holds for
  // it, else "Sheet1". The deflated rows wait in a file beside it (removed as
  // soon as it is open) until the sheet's range is known. Failure: "Failed to
  // write Excel file: {why}" (BadInput).
  static Result<std::unique_ptr<XlsxWriter>> open(std::string_view sheet_name, const std::string& path,
                                                  const XlsxOptions& options = {});
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // A name a sheet may have: 1 to 31 characters, none of []:*?/\ or of those
  // XML cannot hold in an attribute (control characters, U+FFFE, U+FFFF), not
  // starting or ending with an apostrophe.
  static bool valid_sheet_name(std::string_view name);
  static constexpr std::string_view kDefaultSheetName = "Sheet1";
  const std::string& sheet_name() const { return sheet_name_; }

  // One cell each, row by row and left to right (0-based positions). False
  // once the writer has failed; error() then says why, and nothing more is
  // written.
  bool number(std::uint32_t row, std::uint32_t col, double value, CellStyle style = CellStyle::General);
  bool boolean(std::uint32_t row, std::uint32_t col, bool value);
  bool text(std::uint32_t row, std::uint32_t col, std::string_view value);

  // "Failed to write Excel file: {why}" (BadInput), once a call returned false.
  AppError error() const;

  // Ends the sheet and the package: the workbook's bytes, read back.
  Result<std::string> finish();

 private:
  explicit XlsxWriter(const XlsxOptions& options);
  bool start(std::string_view sheet_name, const std::string& path);
  bool add_part(const char* name, std::string_view content);
  bool write_sheet_entry(std::uint32_t rows_crc, std::uint64_t rows_bytes);
  bool flow();
  bool fail(std::string why);
  // A minizip call's result; on failure, why (with the system's reason).
  bool zip_ok(int code, int error_number, const char* what);
  template <class Call>
  bool zip_call(Call call);

  XlsxOptions options_;
  std::string path_;
  void* zip_ = nullptr;
  std::FILE* rows_ = nullptr;  // the deflated rows
  std::unique_ptr<DeflatePipe> pipe_;
  SheetXml sheet_;
  std::string sheet_name_;
  bool failed_ = false;
  std::string failure_;
};

}  // namespace twk_core::export_
