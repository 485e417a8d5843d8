/*
 * Builds the ExportFile records the save step takes: a results list as CSV, or a cleaned copy of
 * the checked file. The cleaned export reads the path as text, passes it with the options and
 * outcome to export_cleaned_file, and takes the name, note and filter from whether the source was
 * a workbook. All count wording goes through one helper.
 */
#include "core/export/builders.h"

#include "core/export/cleaned.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace twk_core::export_ {
namespace {

// The singular noun is chosen only when n is exactly 1, so 0 reads "0 addresses" and 1234 reads
// "1,234 addresses".
std::string counted(std::uint64_t n, const char* one, const char* many) {
  return util::format_count(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string address_summary(std::uint64_t count) { return counted(count, "address", "addresses"); }
std::string row_summary(std::uint64_t count) { return counted(count, "row", "rows"); }

std::string cleaned_note(std::uint64_t removed_rows, bool from_workbook) {
  std::string note;
  // Each part opens with a space; when both apply, the removed rows come before the sheet remark.
  if (removed_rows > 0) note = " Removed " + counted(removed_rows, "invalid row", "invalid rows") + ".";
  if (from_workbook) note += " Only the first sheet's values are included.";
  return note;
}

Result<ExportFile> build_results_export(const engine::RunOutcome& outcome, ExportKind kind) {
  ExportFile f;
  f.data = export_results_csv(outcome, kind);
  std::uint64_t count = 0;
  // The bytes are already built above; the switch only picks the name and counts the listed
  // addresses, with All adding both lists.
  switch (kind) {
    case ExportKind::Valid:
      f.default_name = "valid-emails.csv";
      count = outcome.valid.size();
      break;
    case ExportKind::Invalid:
      f.default_name = "invalid-emails.csv";
      count = outcome.invalid.size();
      break;
    case ExportKind::All:
      f.default_name = "all-emails.csv";
      count = outcome.valid.size() + outcome.invalid.size();
      break;
  }
  f.summary = address_summary(count);
  f.filter_name = "CSV";
  f.filter_extension = "csv";
  return f;
}

std::string cleaned_file_name(const std::filesystem::path& path, bool from_workbook) {
  // The last component, as the readers take it: separators at the end are
  // not a component of their own ("dir/list.csv/" names list.csv).
  std::filesystem::path last = path;
  while (!last.has_filename() && last.has_relative_path()) last = last.parent_path();
  const std::filesystem::path name = last.filename();
  std::string stem = "list";
  // An empty name, "." or ".." keeps the fallback stem "list".
  if (!name.empty() && name != "." && name != "..") {
    const std::string& n = name.native();
    // rfind cuts only at the last dot: "my.list.xlsx" gives "my.list", while ".csv" stays whole.
    const std::size_t dot = n.rfind('.');
    // A name whose only '.' is its first character has no extension.
    const std::string base = dot == std::string::npos || dot == 0 ? n : n.substr(0, dot);
    // As the tests show, a lone byte 0xE9 comes out as the replacement character.
    stem = util::utf8_lossy(base);
  }
  return stem + "-cleaned." + (from_workbook ? "xlsx" : "csv");
}

Result<ExportFile> build_cleaned_export(const std::filesystem::path& path,
                                        const fileparser::ParseOptions& options,
                                        const engine::RunOutcome& outcome) {
  // Either failure passes the callee's AppError through unchanged.
  Result<std::string> text = util::path_to_text(path);
  if (!text) return std::move(text).error();
  Result<CleanedFile> copy = export_cleaned_file(*text, options, outcome);
  if (!copy) return std::move(copy).error();
  ExportFile f;
  f.note = cleaned_note(copy->removed_rows, copy->from_workbook);
  f.default_name = cleaned_file_name(path, copy->from_workbook);
  f.summary = row_summary(copy->kept_rows);
  f.filter_name = copy->from_workbook ? "Excel workbook" : "CSV";
  f.filter_extension = copy->from_workbook ? "xlsx" : "csv";
  // The data is moved out last, after every other field has been read from copy.
  f.data = std::move(copy->data);
  return f;
}

}  // namespace twk_core::export_
