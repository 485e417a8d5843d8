/*
 * Writes a one-sheet XLSX package with minizip. start creates the zip file, adds the fixed parts
 * and the styles, and opens an unlinked scratch file that a DeflatePipe fills with deflated sheet
 * XML while number, boolean and text format cells into the pipe's buffer through sheet_. finish
 * closes the rows and adds the sheet part last, as a raw entry: the sheet head as a stored block,
 * then the scratch file's deflate stream, with a CRC combined from both. The first failure is kept
 * in failure_; after it every cell call returns false and finish returns error(). On success the
 * finished file is read back whole.
 */
#include "core/export/xlsx_writer.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/export/cleaned.h"
#include "core/export/deflate_pipe.h"
#include "core/fileparser/source.h"
#include "core/util/utf8.h"

namespace twk_core::export_ {
namespace {

// Put in front of every part: the constant parts below carry no declaration, so start joins the
// two.
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The Defaults cover the .rels and generic .xml extensions; each part with a SpreadsheetML type
// needs its own Override, and its PartName must match the entry name add_part or write_sheet_entry
// gives it.
constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

// Points the package at xl/workbook.xml as rId1.
constexpr std::string_view kPackageRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// rId1 must stay the r:id that workbook_xml writes on the sheet element; rId2 links the styles
// part.
constexpr std::string_view kWorkbookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

// The cellXfs in the order of CellStyle: General, then the date, date-time and
// duration formats as the custom formats 164 to 166.
std::string styles_xml() {
  std::string out(kXmlDeclaration);
  out.append("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts count=\"3\">");
  // The custom ids start at 164 here, so the loop gives the date format 164, the date-time format
  // 165 and the duration format 166.
  int id = 164;
  for (const char* code : {kDateFormat, kDateTimeFormat, kDurationFormat}) {
    out.append("<numFmt numFmtId=\"")
        .append(std::to_string(id++))
        .append("\" formatCode=\"")
        .append(code)
        .append("\"/>");
  }
  // The fills are the two that must always come first (none, then gray125), and cellXfs count="4"
  // must equal the General xf plus the three number-format xfs added next.
  out.append(
      "</numFmts><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>");
  // id is reset because the first loop left it at 167; xf index n (1 to 3) then uses format 163 +
  // n, so CellStyle's order decides which format a cell's style index picks.
  for (id = 164; id <= 166; ++id) {
    out.append("<xf numFmtId=\"")
        .append(std::to_string(id))
        .append("\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>");
  }
  out.append(
      "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>");
  return out;
}

// Counted in characters, not bytes: valid_sheet_name counts UTF-8 lead bytes only.
constexpr std::size_t kMaxSheetNameChars = 31;

std::string workbook_xml(std::string_view sheet_name) {
  std::string out(kXmlDeclaration);
  out.append(
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<bookViews><workbookView/></bookViews><sheets><sheet name=\"");
  // The name lands in a double-quoted attribute, so '"' is escaped too; every other byte is copied
  // as it is, since valid_sheet_name has already kept control characters and U+FFFE/U+FFFF out of
  // sheet_name_.
  for (char c : sheet_name) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      default: out.push_back(c);
    }
  }
  out.append("\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  return out;
}

// A stored (uncompressed, not final) deflate block of `size` bytes, at most
// 65,535: what follows it in the entry is a deflate stream of its own.
std::string stored_block_header(std::size_t size) {
  // Byte 0 of zero is a non-final stored block; LEN follows little-endian, then NLEN, its ones'
  // complement. Example: size 300 = 0x012C gives the bytes 00 2C 01 D3 FE.
  const auto len = static_cast<std::uint16_t>(size);
  const auto nlen = static_cast<std::uint16_t>(~len);
  return {'\0', static_cast<char>(len & 0xFF), static_cast<char>(len >> 8), static_cast<char>(nlen & 0xFF),
          static_cast<char>(nlen >> 8)};
}

// The system's wording for an errno value; the tests expect "File too large" for EFBIG and "No
// such file or directory" for ENOENT.
std::string system_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

zip_fileinfo entry_info() {
  zip_fileinfo info{};
  // The other fields are value-initialized to zero, so each entry carries the same timestamp.
  info.tmz_date.tm_year = 1980;  // a fixed time, so that the same copy gives the same bytes
  info.tmz_date.tm_mday = 1;
  return info;
}

}  // namespace

// Checks run cheapest first: empty or apostrophe at an edge, the forbidden punctuation, then a
// byte walk that rejects control bytes (TAB too) and the noncharacters while counting characters.
// Example: 31 copies of C3 BC are 62 bytes but 31 lead bytes, so the name is valid; 32 copies are
// not.
bool XlsxWriter::valid_sheet_name(std::string_view name) {
  if (name.empty() || name.front() == '\'' || name.back() == '\'') return false;
  if (name.find_first_of("[]:*?/\\") != std::string_view::npos) return false;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x20) return false;
    // The three-byte UTF-8 forms of U+FFFE and U+FFFF, matched at any position.
    if (name.substr(i, 3) == "\xEF\xBF\xBE" || name.substr(i, 3) == "\xEF\xBF\xBF") return false;
    chars += !util::is_utf8_continuation(b);
  }
  return chars <= kMaxSheetNameChars;
}

// Private: open is the only way to get a writer, and it always runs start.
XlsxWriter::XlsxWriter(const XlsxOptions& options) : options_(options) {}

// After a successful finish rows_ and zip_ are already null and pipe_ is gone, so this does work
// only for a writer that failed or was dropped midway, and then closes the zip with the parts
// added so far.
XlsxWriter::~XlsxWriter() {
  // The deflate thread writes into the rows' file: it ends before the file does.
  pipe_.reset();
  if (rows_ != nullptr) std::fclose(rows_);
  if (zip_ != nullptr) zipClose(static_cast<zipFile>(zip_), nullptr);
}

Result<std::unique_ptr<XlsxWriter>> XlsxWriter::open(std::string_view sheet_name, const std::string& path,
                                                     const XlsxOptions& options) {
  // new rather than make_unique because the constructor is private; when start fails, w is
  // destroyed on return, which closes whatever start had opened.
  std::unique_ptr<XlsxWriter> w(new XlsxWriter(options));
  if (!w->start(sheet_name, path)) return w->error();
  return w;
}

// Only the first reason is kept, so a later error cannot hide the cause; the false return lets
// callers write "return fail(...)".
bool XlsxWriter::fail(std::string why) {
  if (!failed_) {
    failed_ = true;
    failure_ = std::move(why);
  }
  return false;
}

AppError XlsxWriter::error() const { return excel_write_error(failure_); }

// error_number 0 means minizip failed without a system error, so its own code goes into the reason
// instead.
bool XlsxWriter::zip_ok(int code, int error_number, const char* what) {
  if (code == ZIP_OK) return true;
  if (error_number != 0) return fail(std::string(what) + ": " + system_text(error_number));
  return fail(std::string(what) + " (minizip error " + std::to_string(code) + ")");
}

// Runs a minizip call that writes, with errno cleared so that a failure can
// say what the system said.
template <class Call>
bool XlsxWriter::zip_call(Call call) {
  // Cleared first so that an errno left over from an earlier call is not reported as this call's
  // cause.
  errno = 0;
  const int code = call();
  return zip_ok(code, errno, "the workbook could not be written");
}

bool XlsxWriter::start(std::string_view sheet_name, const std::string& path) {
  // An invalid name falls back to the default without an error; sheet_name() tells the caller
  // which one was used.
  sheet_name_ = valid_sheet_name(sheet_name) ? std::string(sheet_name) : std::string(kDefaultSheetName);
  path_ = path;
  errno = 0;
  // APPEND_STATUS_CREATE creates the file or empties an existing one.
  zip_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  // ZIP_ERRNO stands in as a non-OK code so that zip_ok builds the reason from errno.
  if (zip_ == nullptr) return zip_ok(ZIP_ERRNO, errno, "the workbook file could not be created");
  const std::string declaration(kXmlDeclaration);
  // The || chain stops at the first part that fails; add_part has already recorded why through
  // zip_call.
  if (!add_part("[Content_Types].xml", declaration + std::string(kContentTypes)) ||
      !add_part("_rels/.rels", declaration + std::string(kPackageRels)) ||
      !add_part("xl/workbook.xml", workbook_xml(sheet_name_)) ||
      !add_part("xl/_rels/workbook.xml.rels", declaration + std::string(kWorkbookRels)) ||
      !add_part("xl/styles.xml", styles_xml())) {
    return false;
  }

  // The rows' file is unlinked at once: it goes with its last handle, whatever happens.
  const std::string rows_path = path + ".rows";
  // Example: a workbook at out.xlsx keeps its rows in out.xlsx.rows.
  errno = 0;
  rows_ = std::fopen(rows_path.c_str(), "w+b");
  if (rows_ == nullptr) return zip_ok(ZIP_ERRNO, errno, "the workbook file could not be created");
  std::remove(rows_path.c_str());
  // The sink captures the FILE* by value, so the deflate thread never reads the member rows_,
  // which finish later sets to null.
  std::FILE* rows = rows_;
  pipe_ = std::make_unique<DeflatePipe>(
      options_.level,
      [rows](std::string_view bytes, std::string& why) {
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), rows) == bytes.size()) return true;
        why = "the workbook could not be written: " + system_text(errno);
        return false;
      },
      options_.buffer_bytes);
  // Once this returns true, the destructor must reset pipe_ before the rows file is closed.
  if (!pipe_->start()) return fail(pipe_->failure());
  return true;
}

// Each fixed part becomes its own deflated entry at the default level. The entry is closed even
// after a failed write so that minizip's state stays consistent; zip_call's fail keeps the write's
// reason, since it came first.
bool XlsxWriter::add_part(const char* name, std::string_view content) {
  auto* zip = static_cast<zipFile>(zip_);
  const zip_fileinfo info = entry_info();
  if (!zip_call([&] {
        return zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0);
      })) {
    return false;
  }
  const bool written =
      zip_call([&] { return zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())); });
  return zip_call([&] { return zipCloseFileInZip(zip); }) && written;
}

// Between cells the XML collects in the pipe's current buffer; only a full buffer is handed to the
// deflate thread. A failed hand-over, such as the sink's write error, becomes this writer's
// failure, which is how a cell call learns of a disk that is full.
bool XlsxWriter::flow() {
  if (pipe_->full() && !pipe_->hand_over()) return fail(pipe_->failure());
  return true;
}

// SheetXml formats the cell straight into the pipe's buffer; its failure reason is taken over as
// the writer's. boolean and text follow the same pattern.
bool XlsxWriter::number(std::uint32_t row, std::uint32_t col, double value, CellStyle style) {
  if (failed_) return false;
  if (!sheet_.number(pipe_->buffer(), row, col, value, style)) return fail(sheet_.failure());
  return flow();
}

bool XlsxWriter::boolean(std::uint32_t row, std::uint32_t col, bool value) {
  if (failed_) return false;
  if (!sheet_.boolean(pipe_->buffer(), row, col, value)) return fail(sheet_.failure());
  return flow();
}

bool XlsxWriter::text(std::uint32_t row, std::uint32_t col, std::string_view value) {
  if (failed_) return false;
  if (!sheet_.text(pipe_->buffer(), row, col, value)) return fail(sheet_.failure());
  return flow();
}

// The sheet part, last in the package and written as a raw entry: its head,
// which states the range the rows cover, as a stored block, then the rows'
// deflate stream as the deflate thread left it. ZIP64 only when the part
// needs it: most readers take it, some older ones refuse it where it is not needed.
bool XlsxWriter::write_sheet_entry(std::uint32_t rows_crc, std::uint64_t rows_bytes) {
  auto* zip = static_cast<zipFile>(zip_);
  // Built only now: the dimension it states is known once every row has been written.
  const std::string head = SheetXml::head(sheet_.dimension());
  const std::string block = stored_block_header(head.size()) + head;
  errno = 0;
  // The position at the end of the rows file is the size of the deflated rows. It is read before
  // fflush and the rewind, which also switch the stream from writing to reading.
  const off_t deflated_rows = ftello(rows_);
  if (deflated_rows < 0 || std::fflush(rows_) != 0 || fseeko(rows_, 0, SEEK_SET) != 0) {
    return zip_ok(ZIP_ERRNO, errno, "the workbook could not be written");
  }
  // The uncompressed size is the head plus every byte of XML the pipe took in.
  const std::uint64_t size = head.size() + rows_bytes;
  const std::uint64_t deflated = block.size() + static_cast<std::uint64_t>(deflated_rows);
  // Either size at or above 0xFFFFFFFF, which a plain zip header cannot hold, switches ZIP64 on;
  // smaller parts keep the plain headers.
  const int zip64 = size >= 0xFFFFFFFFu || deflated >= 0xFFFFFFFFu ? 1 : 0;
  const zip_fileinfo info = entry_info();
  if (!zip_call([&] {
        // With raw set to 1 and negative window bits, minizip copies the given bytes unchanged, so
        // the stored block and the rows' stream together form the entry's deflate data.
        return zipOpenNewFileInZip4_64(zip, "xl/worksheets/sheet1.xml", &info, nullptr, 0, nullptr, 0, nullptr,
                                       Z_DEFLATED, options_.level, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                       nullptr, 0, 0, 0, zip64);
      }) ||
      !zip_call([&] { return zipWriteInFileInZip(zip, block.data(), static_cast<unsigned>(block.size())); })) {
    return false;
  }
  // Copied in 256 KiB pieces, so the rows file is never held in memory whole.
  std::vector<char> chunk(std::size_t{256} << 10);
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), rows_);
    // fread returns 0 both at the end of the file and on an error; ferror tells the two apart.
    if (n == 0) {
      if (std::ferror(rows_)) return zip_ok(ZIP_ERRNO, errno, "the workbook could not be read back");
      break;
    }
    if (!zip_call([&] { return zipWriteInFileInZip(zip, chunk.data(), static_cast<unsigned>(n)); })) {
      return false;
    }
  }
  // crc32_combine gives the CRC of the head followed by the rows from the two CRCs and the rows'
  // length, without reading the rows again.
  const uLong head_crc = crc32_z(0, reinterpret_cast<const Bytef*>(head.data()), head.size());
  const uLong crc = crc32_combine(head_crc, rows_crc, static_cast<z_off_t>(rows_bytes));
  // A raw entry's size and CRC cannot be computed by minizip, so they are passed in for its
  // headers.
  return zip_call([&] { return zipCloseFileInZipRaw64(zip, size, crc); });
}

Result<std::string> XlsxWriter::finish() {
  if (failed_) return error();
  // The sheet's closing XML goes into the last buffer, so pipe_->finish deflates it with the rows
  // and ends the stream.
  std::string& last = pipe_->buffer();
  sheet_.end_rows(last);
  last.append(SheetXml::kTail);
  const std::optional<DeflatePipe::Totals> rows = pipe_->finish();
  if (!rows) {
    fail(pipe_->failure());
    return error();
  }
  // Its buffers go before the workbook is read back.
  pipe_.reset();
  if (!write_sheet_entry(rows->crc, rows->bytes_in)) return error();
  // The exchange leaves rows_ null, so the destructor does not close the file a second time.
  std::fclose(std::exchange(rows_, nullptr));
  // zip_ is cleared before zipClose runs, so even a failed close is never repeated by the
  // destructor.
  const bool closed = zip_call([&] { return zipClose(static_cast<zipFile>(std::exchange(zip_, nullptr)), nullptr); });
  if (!closed) return error();
  // The file stays at path_ after this; the caller removes it.
  Result<std::string> bytes = fileparser::read_whole_file(path_);
  if (!bytes) return excel_write_error("the workbook could not be read back: " + bytes.error().message);
  return bytes;
}

}  // namespace twk_core::export_
