#pragma once
// What each export hands to the save step: the bytes, the proposed file name,
// a summary and a note for the confirmation, and the dialog's file-type filter.
#include <filesystem>
#include <string>

#include "core/records/records.h"
#include "core/error/result.h"
#include "core/export/results_csv.h"
#include "core/fileparser/extract.h"

namespace twk_core::export_ {

struct ExportFile {
  std::string data;
  std::string default_name;
  std::string summary;
  std::string note;  // empty, or a remark starting with a space
  std::string filter_name;
  std::string filter_extension;

  friend bool operator==(const ExportFile&, const ExportFile&) = default;
};

// A results list; never fails.
Result<ExportFile> build_results_export(const engine::RunOutcome& outcome, ExportKind kind);

// The cleaned copy of the checked file, read with the extraction's choices.
Result<ExportFile> build_cleaned_export(const std::filesystem::path& path,
                                        const fileparser::ParseOptions& options,
                                        const engine::RunOutcome& outcome);

// The source's stem + "-cleaned." + "xlsx" (workbook source) or "csv".
std::string cleaned_file_name(const std::filesystem::path& path, bool from_workbook);

// "1 address", "1,234 addresses"; "1 row", "2 rows".
std::string address_summary(std::uint64_t count);
std::string row_summary(std::uint64_t count);
// " Removed 1 invalid row." or empty when nothing was removed, then, for a
// workbook, " Only the first sheet's values are included."
std::string cleaned_note(std::uint64_t removed_rows, bool from_workbook);

}  // namespace twk_core::export_
