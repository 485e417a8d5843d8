/*
 * Writes the benchmarks' input files: one table of an address, name, city, score and date serial
 * per row, written as CSV, as an XLSX package of XML parts, and as an XLS workbook stream inside
 * an OLE compound file. The XLSX and XLS writers number their strings through the same
 * StringNumbers layout, so a row's cells point at the same string numbers in both formats. Two
 * XLSX variants add attributes to every row tag or a deep extLst of namespace prefixes after the
 * cells. Large outputs are built in a string that is handed on once it passes 1 MiB, and one
 * helper reads a part's uncompressed size back from an XLSX.
 */
#include "bench/files/bench_files.h"

#include <gsf/gsf.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

#include "core/fileparser/workbook_common/cell_name.h"
#include "tests/support/biff_builder.h"
#include "tests/support/xlsx_builder.h"

namespace twk_bench {
namespace {

// Row i's values; the same table in every format.
int name_of(int i) { return i % 5000; }
// The 5000 names and 311 cities are also the fixed counts in StringNumbers and in the string
// tables of both formats. Changing one range without the others shifts every later string number.
int city_of(int i) { return i % 311; }
double score_of(int i) { return i * 0.25; }
int joined_of(int i) { return 40000 + i % 9000; }  // a date serial (1900 system)

// The ISO date of a serial day number above 60 (past the 1900 leap-year slip).
std::string iso_date(int serial) {
  // Days since 1970-01-01, then the civil date (Howard Hinnant's algorithm).
  long z = serial - 25569 + 719468;
  // Worked start: for serial 40000, z = 733899, era = 5 and doe = 3414, then yoe = 9 and doy =
  // 127. Truncating division is correct here because serials above 60 keep z positive.
  const long era = z / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so mp 10 and 11 are January and February. They belong to the
  // following civil year, which is why y adds one when m <= 2.
  const long m = mp < 10 ? mp + 3 : mp - 9;
  const long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[40];  // room for any long the compiler can see, not only real dates
  std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld", y, m, d);
  return buf;
}

// %.17g prints a double exactly enough to read back the same value. Scores are multiples of 0.25,
// so 2.5 prints as "2.5".
std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Only &, < and > are escaped. That is enough because the texts go into element content, never
// into attribute values.
void xml_escape_into(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
}

// --- XLSX -------------------------------------------------------------------

using twk_test::ZipWriter;

// Each Override names a part that write_xlsx writes, so a part added there needs a line here too.
constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/sharedStrings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
    "</Types>";

constexpr const char* kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// The single sheet's r:id rId1 is resolved through kWorkbookRels to worksheets/sheet1.xml.
constexpr const char* kWorkbook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<bookViews><workbookView/></bookViews>"
    "<sheets><sheet name=\"Addresses\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

constexpr const char* kWorkbookRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/></Relationships>";

// The second cellXfs entry, index 1, applies custom format 164. write_sheet sets s="1" on column E
// so the serials read as dates.
constexpr const char* kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/></numFmts>"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// A header's position is also its shared string number, via StringNumbers::header.
const char* const kHeader[5] = {"email", "name", "city", "score", "joined"};

// Shared string numbers: the header, then each row's address, then the names and the cities.
struct StringNumbers {
  // Worked layout for rows = 10: headers are 0 to 4, addresses 5 to 14, names 15 to 5014 and
  // cities 5015 to 5325, giving count() = 5326.
  int rows;
  int header(int col) const { return col; }
  int address(int i) const { return 5 + i; }
  int name(int i) const { return 5 + rows + name_of(i); }
  int city(int i) const { return 5 + rows + 5000 + city_of(i); }
  int count() const { return 5 + rows + 5000 + 311; }
};

void write_shared_strings(ZipWriter& zip, const StringNumbers& n) {
  zip.begin("xl/sharedStrings.xml");
  // count is every string reference: five headers plus three string cells per row (address, name,
  // city). uniqueCount is the number of entries written.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
                    std::to_string(n.rows * 3 + 5) + "\" uniqueCount=\"" + std::to_string(n.count()) + "\">";
  const auto item = [&out](const std::string& text) {
    out += "<si><t>";
    xml_escape_into(out, text);
    out += "</t></si>";
  };
  for (const char* h : kHeader) item(h);
  // Items must be written in StringNumbers order. Only the address loop grows with rows, so only
  // it flushes the buffer.
  for (int i = 0; i < n.rows; ++i) {
    item(bench_address(i));
    if (out.size() > (1u << 20)) {
      zip.write(out);
      out.clear();
    }
  }
  for (int i = 0; i < 5000; ++i) item("Name " + std::to_string(i));
  for (int i = 0; i < 311; ++i) item("City, " + std::to_string(i));
  out += "</sst>";
  zip.write(out);
  zip.end();
}

// `row_attributes` go into every data row's tag after its number.
// What a hostile sheet adds to the plain one: attributes on every data row's
// tag, and after the cells an <extLst> of `prefix_depth` nested elements, each
// declaring `prefixes_per_tag` namespace prefixes, around `prefixed_elements`
// empty elements named with the first prefix declared.
struct SheetExtras {
  std::string row_attributes;
  // With prefix_depth 0, write_sheet writes no extLst at all, and the two counts below are
  // ignored.
  int prefix_depth = 0;
  int prefixes_per_tag = 0;
  int prefixed_elements = 0;
};

// Writes into the sheet part that write_sheet has open, after sheetData and before the closing
// tag. With depth 2 and two prefixes per tag, the outer ext declares p0_0 and p0_1 and the inner
// one p1_0 and p1_1.
void write_nested_prefixes(ZipWriter& zip, const SheetExtras& extras) {
  std::string out = "<extLst>";
  for (int d = 0; d < extras.prefix_depth; ++d) {
    out += "<ext uri=\"{" + std::to_string(d) + "}\"";
    for (int j = 0; j < extras.prefixes_per_tag; ++j) {
      const std::string id = std::to_string(d) + "_" + std::to_string(j);
      out += " xmlns:p" + id + "=\"urn:bench:" + id + "\"";
    }
    out += ">";
  }
  for (int i = 0; i < extras.prefixed_elements; ++i) {
    // Every element uses p0_0, declared on the outermost ext, so the file names a declared prefix
    // only when prefixes_per_tag is at least 1.
    out += "<p0_0:e/>";
    if (out.size() > (1u << 20)) {
      zip.write(out);
      out.clear();
    }
  }
  for (int d = 0; d < extras.prefix_depth; ++d) out += "</ext>";
  out += "</extLst>";
  zip.write(out);
}

void write_sheet(ZipWriter& zip, const StringNumbers& n, const SheetExtras& extras) {
  const std::string& row_attributes = extras.row_attributes;
  zip.begin("xl/worksheets/sheet1.xml");
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                    "<dimension ref=\"A1:E" +
                    std::to_string(n.rows + 1) + "\"/><sheetData>";
  out += "<row r=\"1\">";
  for (int c = 0; c < 5; ++c) {
    out += "<c r=\"";
    twk_core::fileparser::workbook_common::append_column_name(out, static_cast<std::uint32_t>(c));
    out += "1\" t=\"s\"><v>" + std::to_string(n.header(c)) + "</v></c>";
  }
  out += "</row>";
  for (int i = 0; i < n.rows; ++i) {
    // Data row i is sheet row i + 2 because row 1 is the header. For i = 0 the cells are A2 to E2,
    // with A2 pointing at string 5.
    const std::string r = std::to_string(i + 2);
    out += "<row r=\"" + r + "\"" + row_attributes + ">";
    out += "<c r=\"A" + r + "\" t=\"s\"><v>" + std::to_string(n.address(i)) + "</v></c>";
    out += "<c r=\"B" + r + "\" t=\"s\"><v>" + std::to_string(n.name(i)) + "</v></c>";
    out += "<c r=\"C" + r + "\" t=\"s\"><v>" + std::to_string(n.city(i)) + "</v></c>";
    // The score cell has no t attribute, so its value is a number rather than a string index.
    out += "<c r=\"D" + r + "\"><v>" + number_text(score_of(i)) + "</v></c>";
    out += "<c r=\"E" + r + "\" s=\"1\"><v>" + std::to_string(joined_of(i)) + "</v></c>";
    out += "</row>";
    if (out.size() > (1u << 20)) {
      zip.write(out);
      out.clear();
    }
  }
  out += "</sheetData>";
  zip.write(out);
  if (extras.prefix_depth > 0) write_nested_prefixes(zip, extras);
  zip.write("</worksheet>");
  zip.end();
}

// --- XLS --------------------------------------------------------------------

using twk_test::biff;
using twk_test::put16;
using twk_test::put32;
using twk_test::put_f64;

std::string bof(unsigned kind) {
  std::string b;
  // The body each substream starts with. Only `kind` differs between the globals and the sheet
  // callers.
  put16(b, 0x0600);
  put16(b, kind);
  put16(b, 0x0DBB);
  put16(b, 0x07CC);
  put32(b, 0);
  put32(b, 0x06);
  return b;
}

std::string font() {
  std::string b;
  put16(b, 200);    // height in twips
  put16(b, 0);      // attributes
  put16(b, 0x7FFF); // colour
  put16(b, 400);    // weight
  put16(b, 0);      // escapement
  b.push_back(0);   // underline
  b.push_back(0);   // family
  b.push_back(0);   // character set
  b.push_back(0);
  b.push_back(5);   // name length
  b.push_back(0);   // 8-bit characters
  b += "Arial";
  return b;
}

std::string xf(unsigned format, bool style) {
  std::string b;
  put16(b, 0);                             // font
  put16(b, format);                        // number format
  put16(b, style ? 0xFFF5 : 0x0001);       // style XF, or a cell XF under style 0
  b.push_back(0x20);                       // alignment
  b.push_back(0);                          // rotation
  b.push_back(0);                          // indent
  b.push_back(style ? 0 : static_cast<char>(0xF8));  // attributes the cell sets itself
  put32(b, 0);                             // borders
  put32(b, 0);
  put16(b, 0x20C0);                        // colours
  return b;
}

// A string in the shared string table (8-bit characters: the texts are ASCII).
void sst_string(std::string& out, const std::string& text) {
  // Each entry is a 16-bit length and a flag byte of 0 for 8-bit characters: three bytes before
  // the text. The split check at 901 counts those same three bytes.
  put16(out, static_cast<unsigned>(text.size()));
  out.push_back(0);
  out += text;
}

// These are the positions of the two cell XFs. They follow the 15 style XFs written at 872, so
// that order fixes these numbers.
constexpr unsigned kGeneralXf = 15;
constexpr unsigned kDateXf = 16;
// An SST string that would take a body past this size starts a new record instead.
constexpr std::size_t kMaxRecordBody = 8224;

// Builds the globals part, then the sheet part, and returns them joined in that order. The
// bound-sheet record needs the sheet's offset, which is known only once the globals are complete,
// so it is written as zero first and patched afterwards.
std::string xls_workbook_stream(int rows) {
  // The strings: header, addresses, names, cities (numbers as in the XLSX).
  const StringNumbers n{rows};
  std::vector<std::string> strings;
  strings.reserve(static_cast<std::size_t>(n.count()));
  for (const char* h : kHeader) strings.emplace_back(h);
  for (int i = 0; i < rows; ++i) strings.push_back(bench_address(i));
  for (int i = 0; i < 5000; ++i) strings.push_back("Name " + std::to_string(i));
  for (int i = 0; i < 311; ++i) strings.push_back("City, " + std::to_string(i));

  std::string globals;
  globals += biff(0x0809, bof(0x0005));
  {
    std::string b;
    put16(b, 1200);  // UTF-16 code page
    globals += biff(0x0042, b);
  }
  for (int i = 0; i < 5; ++i) globals += biff(0x0031, font());
  {
    std::string b;
    put16(b, 164);
    const std::string code = "yyyy-mm-dd";
    put16(b, static_cast<unsigned>(code.size()));
    b.push_back(0);
    b += code;
    globals += biff(0x041E, b);
  }
  for (int i = 0; i < 15; ++i) globals += biff(0x00E0, xf(0, true));
  globals += biff(0x00E0, xf(0, false));    // 15: general
  globals += biff(0x00E0, xf(164, false));  // 16: date
  {
    std::string b;
    put16(b, 0x8000);  // built-in style "Normal" on XF 0
    b.push_back(0);
    b.push_back(static_cast<char>(0xFF));
    globals += biff(0x0293, b);
  }
  const std::string sheet_name = "Addresses";
  // Remembered so the offset placeholder in this record can be overwritten after the SST and the
  // end record are added.
  const std::size_t boundsheet_at = globals.size();
  {
    std::string b;
    put32(b, 0);  // the sheet's offset, filled in below
    b.push_back(0);
    b.push_back(0);
    b.push_back(static_cast<char>(sheet_name.size()));
    b.push_back(0);
    b += sheet_name;
    globals += biff(0x0085, b);
  }
  {
    // SST, continued in CONTINUE records; no string is split between records.
    std::string body;
    // As in the XLSX: the total references (rows * 3 + 5), then the number of distinct strings.
    put32(body, static_cast<std::uint32_t>(rows * 3 + 5));
    put32(body, static_cast<std::uint32_t>(strings.size()));
    // The first chunk goes out under the first type. Every later chunk is written under the
    // continuation type.
    std::uint16_t type = 0x00FC;
    for (const std::string& s : strings) {
      if (body.size() + 3 + s.size() > kMaxRecordBody) {
        globals += biff(type, body);
        body.clear();
        type = 0x003C;
      }
      sst_string(body, s);
    }
    globals += biff(type, body);
  }
  // The same empty-bodied record ends both the globals and the sheet (see 961).
  globals += biff(0x000A, "");
  // The sheet part starts right after the globals in the returned stream, so the globals' length
  // is its offset. Its four bytes are written low byte first.
  const std::uint32_t sheet_at = static_cast<std::uint32_t>(globals.size());
  for (int i = 0; i < 4; ++i) globals[boundsheet_at + 4 + i] = static_cast<char>((sheet_at >> (8 * i)) & 0xFF);

  std::string sheet;
  sheet += biff(0x0809, bof(0x0010));
  {
    std::string b;
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(rows + 1));
    put16(b, 0);
    put16(b, 5);
    put16(b, 0);
    sheet += biff(0x0200, b);
  }
  const auto label = [&sheet](unsigned row, unsigned col, int sst) {
    std::string b;
    put16(b, row);
    put16(b, col);
    put16(b, kGeneralXf);
    put32(b, static_cast<std::uint32_t>(sst));
    sheet += biff(0x00FD, b);
  };
  const auto number = [&sheet](unsigned row, unsigned col, unsigned xf_index, double v) {
    std::string b;
    put16(b, row);
    put16(b, col);
    put16(b, xf_index);
    put_f64(b, v);
    sheet += biff(0x0203, b);
  };
  for (int c = 0; c < 5; ++c) label(0, static_cast<unsigned>(c), n.header(c));
  for (int i = 0; i < rows; ++i) {
    // Cell rows here are 0-based, with the header at row 0, so data row i is row i + 1. In the
    // XLSX the same row is r = i + 2.
    const auto row = static_cast<unsigned>(i + 1);
    label(row, 0, n.address(i));
    label(row, 1, n.name(i));
    label(row, 2, n.city(i));
    number(row, 3, kGeneralXf, score_of(i));
    // Like the XLSX's s="1", the date is stored as a plain serial number with the date XF.
    number(row, 4, kDateXf, joined_of(i));
  }
  {
    std::string b;
    put16(b, 0x06B6);
    put16(b, 0);
    put16(b, 0);
    put32(b, 0x40);
    put16(b, 0);
    put16(b, 0);
    put32(b, 0);
    sheet += biff(0x023E, b);
  }
  sheet += biff(0x000A, "");
  return globals + sheet;
}

// The XLSX file of write_bench_xlsx with what `extras` adds to its sheet.
bool write_xlsx(const std::string& path, int rows, const SheetExtras& extras) {
  // Returns false at once if the zip cannot be created. Otherwise the result is that of close, so
  // a failed final write still shows.
  ZipWriter zip(path, Z_DEFAULT_COMPRESSION);
  if (!zip.ok()) return false;
  zip.part("[Content_Types].xml", kContentTypes);
  zip.part("_rels/.rels", kRootRels);
  zip.part("xl/workbook.xml", kWorkbook);
  zip.part("xl/_rels/workbook.xml.rels", kWorkbookRels);
  zip.part("xl/styles.xml", kStyles);
  // The fixed parts go first, then the shared strings, then the sheet that refers to them by
  // number.
  const StringNumbers n{rows};
  write_shared_strings(zip, n);
  write_sheet(zip, n, extras);
  return zip.close();
}

}  // namespace

std::string bench_address(int i) {
  char buf[64];
  const int id = i % 10 == 9 ? i - 9 : i;
  std::snprintf(buf, sizeof buf, i % 10 == 9 ? "USER%07d@MAIL%03d.EXAMPLE.COM" : "user%07d@mail%03d.example.com", id,
                id % 997);
  return buf;
}

bool write_bench_csv(const std::string& path, int rows) {
  std::ofstream out(path, std::ios::binary);
  std::string buf = "email,name,city,score,joined\n";
  for (int i = 0; i < rows; ++i) {
    buf += bench_address(i);
    buf += ",Name " + std::to_string(name_of(i));
    // The city is quoted because it contains a comma. The date column is ISO text here, while the
    // XLSX and XLS store it as a serial.
    buf += ",\"City, " + std::to_string(city_of(i)) + "\",";
    buf += number_text(score_of(i));
    buf += ',';
    buf += iso_date(joined_of(i));
    buf += '\n';
    if (buf.size() > (1u << 20)) {
      out << buf;
      buf.clear();
    }
  }
  out << buf;
  // Closing flushes what is left, and a file that failed to open or write leaves the stream
  // failed, so the function returns false.
  out.close();
  return static_cast<bool>(out);
}

bool write_bench_xlsx(const std::string& path, int rows) { return write_xlsx(path, rows, {}); }

bool write_many_attributes_xlsx(const std::string& path, int rows, int attributes) {
  std::string row_attributes;
  // For attributes = 2 every data row tag gains ` a0="0" a1="1"`.
  for (int i = 0; i < attributes; ++i) row_attributes += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return write_xlsx(path, rows, {row_attributes, 0, 0, 0});
}

bool write_nested_prefixes_xlsx(const std::string& path, int rows, int depth, int prefixes_per_tag, int elements) {
  return write_xlsx(path, rows, {"", depth, prefixes_per_tag, elements});
}

bool write_bench_xls(const std::string& path, int rows) {
  const std::string stream = xls_workbook_stream(rows);
  // The library is initialised before any of its output objects are made.
  gsf_init();
  GError* error = nullptr;
  GsfOutput* file = gsf_output_stdio_new(path.c_str(), &error);
  if (file == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  GsfOutfile* ole = gsf_outfile_msole_new(file);
  GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
  // The whole workbook stream is written as one child named "Workbook" of the compound file.
  bool ok = gsf_output_write(child, stream.size(), reinterpret_cast<const guint8*>(stream.data()));
  // The close is called before `&& ok` is tested, so every close still runs after an earlier
  // failure. The child is closed before its parent.
  ok = gsf_output_close(child) && ok;
  g_object_unref(child);
  ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
  g_object_unref(ole);
  g_object_unref(file);
  return ok;
}

std::uint64_t inflated_part_size(const std::string& xlsx_path, const std::string& part) {
  unzFile zip = unzOpen64(xlsx_path.c_str());
  // An unreadable file and a missing part both give 0, which cannot be told apart from an empty
  // part.
  if (zip == nullptr) return 0;
  std::uint64_t size = 0;
  unz_file_info64 info{};
  if (unzLocateFile(zip, part.c_str(), 0) == UNZ_OK &&
      unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK) {
    size = info.uncompressed_size;
  }
  unzClose(zip);
  return size;
}

}  // namespace twk_bench
