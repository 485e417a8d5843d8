/*
 * Opens an XLSX workbook. The ZIP package is indexed, the root relationships lead to the workbook
 * part, and workbook.xml gives the date system and the sheets with their relationship ids, which
 * the workbook's relationships turn into part names. The styles and shared-strings parts are
 * located once at load but parsed again on every stream_sheet call, before the sheet part is
 * streamed to the caller's CellSink. Shared strings and sheets go through parse_part_fast first;
 * when its result holds false they are parsed again with parse_part from a fresh handler.
 */
#include "core/fileparser/xlsx/xlsx_reader.h"

#include <string>
#include <vector>

#include "core/fileparser/workbook_common/shared_strings.h"
#include "core/fileparser/xlsx/internal/package_parts.h"
#include "core/fileparser/xlsx/internal/sheet_parts.h"
#include "core/fileparser/xlsx/internal/xml_stream.h"
#include "core/fileparser/xlsx/internal/zip_package.h"

namespace twk_core::fileparser::xlsx {
namespace {

using internal::Relationship;
using internal::SharedStringsHandler;
using internal::SheetContext;
using internal::SheetHandler;
using internal::StylesHandler;
using internal::XmlAttributes;
using internal::XmlHandler;
using internal::ZipPackage;
using internal::find_relationship;
using internal::kMaxPartEntries;
using internal::parse_part;
using internal::parse_part_fast;
using internal::read_relationships;
using internal::resolve_target;

// A sheet as listed in workbook.xml: its shown name and the relationship id that leads to its
// part.
struct SheetEntry {
  std::string name;
  std::string rel_id;
};

// workbook.xml: the date system and the sheet list in workbook order.
class WorkbookHandler final : public XmlHandler {
 public:
  void start(std::string_view local, const XmlAttributes& a) override {
    if (local == "workbookPr") {
      const char* v = a.get("date1904");
      // Only "1" and "true" turn the 1904 date system on; "TRUE", "0" or any other value sets it
      // off.
      if (v != nullptr) date1904 = std::string_view(v) == "1" || std::string_view(v) == "true";
    } else if (local == "sheets") {
      in_sheets_ = true;
    } else if (local == "sheet" && in_sheets_) {
      const char* name = a.get("name");
      // r:id is matched by the end of its namespace URI, not by the prefix the document uses.
      const char* id = a.get_ns("relationships", "id");
      // Setting failure and returning lets the stream stop right after this callback; the sheet
      // over the limit is not stored.
      if (sheets.size() >= kMaxPartEntries) {
        failure = "more than " + std::to_string(kMaxPartEntries) + " sheets";
        return;
      }
      // Missing attributes become empty strings instead of dropping the sheet, so sheet indexes
      // keep workbook order.
      sheets.push_back({name != nullptr ? name : "", id != nullptr ? id : ""});
    }
  }
  void end(std::string_view local) override {
    if (local == "sheets") in_sheets_ = false;
  }

  bool date1904 = false;
  std::vector<SheetEntry> sheets;

 private:
  bool in_sheets_ = false;
};

class XlsxWorkbook final : public Workbook {
 public:
  XlsxWorkbook(std::unique_ptr<ZipPackage> zip, const WorkbookLimits& limits) : zip_(std::move(zip)), limits_(limits) {}

  Result<void> load() {
    auto root = read_relationships(*zip_, "", limits_.max_part_bytes);
    if (!root) return std::move(root).error();
    const Relationship* office = find_relationship(*root, "officeDocument");
    // Without an officeDocument relationship the usual xl/workbook.xml is tried. The has check
    // below tells a ZIP without a workbook apart.
    workbook_part_ = office != nullptr ? office->target : "xl/workbook.xml";
    if (!zip_->has(workbook_part_)) return fail("the file holds no workbook part (it is not an XLSX workbook)");

    WorkbookHandler book;
    auto parsed = parse_part(*zip_, workbook_part_, book, limits_.max_part_bytes);
    if (!parsed) return parsed;
    date1904_ = book.date1904;

    // The workbook part's own relationships map each sheet's r:id to its part name.
    auto rels = read_relationships(*zip_, workbook_part_, limits_.max_part_bytes);
    if (!rels) return std::move(rels).error();
    // names_ and sheet_parts_ grow together, so index i of both is one sheet. With duplicate ids
    // the first relationship wins. A sheet with no matching id keeps an empty part, which is
    // reported only when that sheet is streamed.
    for (const SheetEntry& sheet : book.sheets) {
      names_.push_back(sheet.name);
      std::string part;
      for (const Relationship& rel : *rels) {
        if (rel.id == sheet.rel_id) {
          part = rel.target;
          break;
        }
      }
      sheet_parts_.push_back(std::move(part));
    }
    // Each is empty when neither a relationship nor the usual file beside the workbook part
    // exists; stream_sheet then skips that part.
    styles_part_ = related_part(*rels, "styles", "styles.xml");
    strings_part_ = related_part(*rels, "sharedStrings", "sharedStrings.xml");
    return {};
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }
  const WorkbookLimits& limits() const override { return limits_; }

  Result<void> stream_sheet(std::size_t index, CellSink& sink) override {
    // at() throws std::out_of_range for an index past the last sheet.
    const std::string& part = sheet_parts_.at(index);
    if (part.empty() || !zip_->has(part)) return fail("the part of sheet '" + names_[index] + "' is missing");

    std::vector<workbook_common::NumberKind> kinds;
    // Styles are parsed again on every call; without a styles part kinds stays empty.
    if (!styles_part_.empty()) {
      StylesHandler styles;
      auto parsed = parse_part(*zip_, styles_part_, styles, limits_.max_part_bytes);
      if (!parsed) return std::move(parsed).error();
      kinds = styles.kinds();
    }
    workbook_common::SharedStrings strings;
    if (!strings_part_.empty()) {
      SharedStringsHandler handler(strings, limits_.max_cells, zip_->stated_size(strings_part_));
      auto fast = parse_part_fast(*zip_, strings_part_, handler, limits_.max_part_bytes);
      if (!fast) return std::move(fast).error();
      // A fast parse that yields false is discarded. The strings collected so far are cleared and
      // a new handler parses the whole part, so no item is kept twice.
      if (!*fast) {
        strings.clear();
        SharedStringsHandler again(strings, limits_.max_cells, zip_->stated_size(strings_part_));
        auto parsed = parse_part(*zip_, strings_part_, again, limits_.max_part_bytes);
        if (!parsed) return std::move(parsed).error();
      }
    }

    const SheetContext context{&strings, &kinds, date1904_};
    SheetHandler sheet(context, sink, limits_.max_cells);
    auto fast = parse_part_fast(*zip_, part, sheet, limits_.max_part_bytes);
    if (!fast) return std::move(fast).error();
    if (*fast) return {};
    // The sink may already hold cells from the fast attempt; restart is called before the second
    // parse sends them again.
    sink.restart();
    SheetHandler again(context, sink, limits_.max_cells);
    return parse_part(*zip_, part, again, limits_.max_part_bytes);
  }

 private:
  static AppError fail(std::string text) { return AppError(std::move(text), ErrorKind::BadInput); }

  // The part a workbook relationship of this type names, else the usual name
  // beside the workbook part when that exists; empty when there is none.
  std::string related_part(const std::vector<Relationship>& rels, std::string_view type, std::string_view usual) {
    // A relationship is used only when its target exists in the package; otherwise the usual name
    // is resolved against the workbook part's location.
    const Relationship* rel = find_relationship(rels, type);
    if (rel != nullptr && !rel->target.empty() && zip_->has(rel->target)) return rel->target;
    std::string fallback = resolve_target(workbook_part_, usual);
    return zip_->has(fallback) ? fallback : std::string();
  }

  std::unique_ptr<ZipPackage> zip_;
  WorkbookLimits limits_;
  std::string workbook_part_;
  std::string styles_part_;
  std::string strings_part_;
  bool date1904_ = false;
  std::vector<std::string> names_;
  std::vector<std::string> sheet_parts_;
};

}  // namespace

// load errors are returned before the workbook is handed out, so a caller only ever gets a
// workbook whose sheet list has been read.
Result<std::unique_ptr<Workbook>> open_xlsx(std::unique_ptr<std::istream> source, const WorkbookLimits& limits) {
  auto zip = ZipPackage::open(std::move(source));
  if (!zip) return std::move(zip).error();
  auto book = std::make_unique<XlsxWorkbook>(std::move(*zip), limits);
  auto loaded = book->load();
  if (!loaded) return std::move(loaded).error();
  return std::unique_ptr<Workbook>(std::move(book));
}

}  // namespace twk_core::fileparser::xlsx
