/*
 * Opens an Excel workbook from a path or from bytes in memory, choosing the reader by the file's
 * first bytes rather than its name, and reads the first sheet either whole as a range or streamed
 * to a visitor. A path is opened once and wrapped in a stream that owns the descriptor.
 * open_source peeks at up to eight bytes, rewinds, and then either hands the stream to the XLSX
 * reader or reads it whole for the XLS reader. Opening errors carry the "Cannot open Excel file"
 * prefix, and sheet errors carry the "Failed to read Excel rows" prefix.
 */
#include "core/fileparser/workbook.h"

#include <array>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <new>
#include <sstream>

#include "core/fileparser/internal/sheet_sinks.h"
#include "core/fileparser/workbook_common/sheet_builder.h"
#include "core/fileparser/xls/xls_reader.h"
#include "core/fileparser/xlsx/xlsx_reader.h"
#include "core/util/regular_file.h"

namespace twk_core::fileparser {
namespace {

constexpr std::array<unsigned char, 4> kZipMagic = {'P', 'K', 0x03, 0x04};
// An archive with no entries begins with this record instead, so it still goes to the XLSX reader
// rather than being called unknown.
constexpr std::array<unsigned char, 4> kEmptyZipMagic = {'P', 'K', 0x05, 0x06};
constexpr std::array<unsigned char, 8> kOleMagic = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

enum class Format { Xlsx, Xls, Unknown };

template <std::size_t N>
bool starts_with(std::string_view head, const std::array<unsigned char, N>& magic) {
  // A head shorter than the magic never matches, so a file of fewer than four bytes is Unknown.
  return head.size() >= N && std::memcmp(head.data(), magic.data(), N) == 0;
}

Format format_of(std::string_view head) {
  if (starts_with(head, kZipMagic) || starts_with(head, kEmptyZipMagic)) return Format::Xlsx;
  if (starts_with(head, kOleMagic)) return Format::Xls;
  return Format::Unknown;
}

AppError cannot_open(std::string_view why) {
  return AppError("Cannot open Excel file: " + std::string(why), ErrorKind::BadInput);
}

// A stream that reads a descriptor: the buffer takes it over and closes it
// with the stream; one the buffer could not take stays with `file` (the stream
// then stays failed, as it starts).
class DescriptorStream final : public std::istream {
 public:
  explicit DescriptorStream(util::FileDescriptor& file)
      : std::istream(nullptr), buffer_(file.get(), std::ios::in | std::ios::binary) {
    // The descriptor passes to the buffer only when the buffer opened. release() keeps `file` from
    // also closing it, and rdbuf() clears the bad state left by the null buffer, so
    // open_workbook's `!*file` test tells whether the buffer took the descriptor.
    if (buffer_.is_open()) {
      file.release();
      rdbuf(&buffer_);
    }
  }

 private:
  __gnu_cxx::stdio_filebuf<char> buffer_;
};

Result<std::unique_ptr<Workbook>> rewrap_open(Result<std::unique_ptr<Workbook>> opened) {
  // A reader's error keeps its message under the open prefix and becomes BadInput.
  if (!opened) return cannot_open(opened.error().message);
  return opened;
}

// Chooses the reader by the first bytes: XLSX streams its parts from `source`,
// XLS takes the whole compound file into memory.
Result<std::unique_ptr<Workbook>> open_source(std::unique_ptr<std::istream> source, const WorkbookLimits& limits) {
  try {
    char head[8] = {};
    source->read(head, sizeof head);
    const std::string_view got(head, static_cast<std::size_t>(source->gcount()));
    // Only a bad stream is an error here; a short file simply gives a shorter head.
    if (source->bad()) return cannot_open("the file cannot be read");
    // A read of fewer than eight bytes leaves eof and fail set, and seekg does nothing on a failed
    // stream, so the state is cleared before rewinding.
    source->clear();
    source->seekg(0);
    switch (format_of(got)) {
      case Format::Xlsx:
        return rewrap_open(xlsx::open_xlsx(std::move(source), limits));
      case Format::Xls: {
        source->seekg(0, std::ios::end);
        const auto size = source->tellg();
        source->seekg(0);
        // tellg gives -1 when the size cannot be found.
        if (size < 0 || !*source) return cannot_open("the file cannot be read");
        xls::ByteBlock data = xls::ByteBlock::uninitialized(static_cast<std::size_t>(size));
        source->read(data.data(), size);
        // Fewer bytes than measured, for instance when the file shrank after the size was taken,
        // is refused rather than passed on.
        if (source->gcount() != size) return cannot_open("the file cannot be read");
        return rewrap_open(xls::open_xls(std::move(data), limits));
      }
      case Format::Unknown:
        break;
    }
    return cannot_open("the file is neither an XLSX nor an XLS workbook");
  } catch (const std::bad_alloc&) {
    // Allocation failures from the byte block or from a reader's opening come back as an error
    // instead of escaping.
    return cannot_open("not enough memory");
  }
}

}  // namespace

Result<std::unique_ptr<Workbook>> open_workbook(const std::string& path, const WorkbookLimits& limits) {
  // The file is opened once, and everything (the sheet parts too) is read
  // from that descriptor.
  auto opened = util::open_regular_file(path);
  if (!opened) return cannot_open(opened.error().message());
  // Non-throwing new, so a failed allocation here returns an error like the other failures.
  std::unique_ptr<std::istream> file(new (std::nothrow) DescriptorStream(*opened));
  if (file == nullptr) return cannot_open("not enough memory");
  if (!*file) return cannot_open("the file cannot be read");
  return open_source(std::move(file), limits);
}

Result<std::unique_ptr<Workbook>> open_workbook_data(std::string data, const WorkbookLimits& limits) {
  return open_source(std::make_unique<std::istringstream>(std::move(data)), limits);
}

std::vector<std::string> collect_sheet_names(const Workbook& workbook) { return workbook.sheet_names(); }

Result<void> Workbook::visit_sheet(std::size_t index, SheetVisitor& visitor) {
  internal::InOrderSink feed(visitor, limits().max_cells);
  auto streamed = stream_sheet(index, feed);
  // A failed stream is returned as is. The second read happens only after a completed stream in
  // which the sink saw cells out of order.
  if (!streamed || !feed.out_of_order()) return streamed;
  // The cells came out of order: read them all again, sorted, and hand them
  // over from the start.
  Result<UsedRange> range = read_sheet(index);
  if (!range) return std::move(range).error();
  // The visitor drops the cells from the first pass, then gets every cell again from the sorted
  // range.
  visitor.restart();
  for (const SheetCell& c : range->cells) visitor.cell(c.row, c.col, CellView::of(c.value));
  return {};
}

Result<UsedRange> Workbook::read_sheet(std::size_t index) {
  workbook_common::SheetBuilder builder(limits().max_cells);
  internal::BuilderSink sink(builder);
  auto read = stream_sheet(index, sink);
  if (!read) return std::move(read).error();
  return builder.finish();
}

Result<FirstSheet> read_first_sheet(Workbook& workbook) {
  const std::vector<std::string> names = collect_sheet_names(workbook);
  // A workbook without sheets is NoData, while a sheet that fails to read is BadInput.
  if (names.empty()) return AppError("No sheets found in Excel file", ErrorKind::NoData);
  try {
    auto range = workbook.read_sheet(0);
    if (!range) return AppError("Failed to read Excel rows: " + range.error().message, ErrorKind::BadInput);
    return FirstSheet{names.front(), std::move(*range)};
  } catch (const std::bad_alloc&) {
    return AppError("Failed to read Excel rows: not enough memory", ErrorKind::BadInput);
  }
}

Result<std::string> visit_first_sheet(Workbook& workbook, SheetVisitor& visitor) {
  const std::vector<std::string>& names = workbook.sheet_names();
  if (names.empty()) return AppError("No sheets found in Excel file", ErrorKind::NoData);
  try {
    auto read = workbook.visit_sheet(0, visitor);
    if (!read) return AppError("Failed to read Excel rows: " + read.error().message, ErrorKind::BadInput);
    return names.front();
  } catch (const std::bad_alloc&) {
    return AppError("Failed to read Excel rows: not enough memory", ErrorKind::BadInput);
  }
}

Result<std::string> visit_first_sheet(const std::string& path, SheetVisitor& visitor) {
  auto workbook = open_workbook(path);
  if (!workbook) return std::move(workbook).error();
  return visit_first_sheet(**workbook, visitor);
}

}  // namespace twk_core::fileparser
