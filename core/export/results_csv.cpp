/*
 * Builds the result lists as CSV text. export_results_csv picks the header and the rows by kind.
 * Every row goes through write_csv_row, which joins the fields with commas and quotes a field only
 * when needs_quotes asks for it. In the invalid and all lists, address fields first pass through
 * guarded_address. That function may return a view into one shared scratch string, so each row has
 * to be written before the next address is guarded.
 */
#include "core/export/results_csv.h"

#include <array>

#include "core/fileparser/detector/detector.h"
#include "core/util/unicode.h"

namespace twk_core::export_ {
namespace {

bool needs_quotes(std::string_view f) {
  // Exactly "\." is quoted; with text after it, as in "\.more", it is not.
  if (f == "\\.") return true;
  if (f.find_first_of("\",\n\r") != std::string_view::npos) return true;
  // Only white space at offset 0 counts, as white_space_at reports it, so NBSP and U+3000 force
  // quotes but U+200B and trailing spaces do not.
  return util::white_space_at(f, 0) != 0;
}

bool starts_like_formula(std::string_view f) {
  return !f.empty() && (f[0] == '=' || f[0] == '+' || f[0] == '-' || f[0] == '@');
}

void append_field(std::string& out, std::string_view f) {
  if (!needs_quotes(f)) {
    out.append(f);
    return;
  }
  out.push_back('"');
  for (const char c : f) {
    // Each quote is doubled: say "hi" becomes "say ""hi""".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// Lets a braced list such as {"email", "reason"} fix N, and the std::array then converts to the
// span that write_csv_row takes.
template <std::size_t N>
void row(std::string& out, const std::array<std::string_view, N>& fields) {
  write_csv_row(out, fields);
}

}  // namespace

void write_csv_row(std::string& out, std::span<const std::string_view> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_field(out, fields[i]);
  }
  out.push_back('\n');
}

std::string_view guarded_address(std::string_view email, std::string& scratch) {
  // Only the first character is tested, so "a=b" is returned untouched.
  if (!starts_like_formula(email)) return email;
  const auto& re = fileparser::detector::detector_email_regex();
  if (RE2::PartialMatch(re2::StringPiece(email.data(), email.size()), re)) return email;
  // The returned view points into scratch and holds only until the next call with the same
  // scratch.
  scratch.clear();
  scratch.reserve(email.size() + 1);
  scratch.push_back('\'');
  scratch.append(email);
  return scratch;
}

std::string export_results_csv(const engine::RunOutcome& outcome, ExportKind kind) {
  std::string out;
  std::string scratch;
  switch (kind) {
    case ExportKind::Valid:
      row<1>(out, {"email"});
      for (const std::string_view e : outcome.valid) row<1>(out, {e});
      break;
    case ExportKind::Invalid:
      row<2>(out, {"email", "reason"});
      for (const engine::EmailResult& r : outcome.invalid) {
        row<2>(out, {guarded_address(r.email, scratch), r.reason});
      }
      break;
    case ExportKind::All:
      row<3>(out, {"email", "status", "reason"});
      for (const std::string_view e : outcome.valid) {
        row<3>(out, {guarded_address(e, scratch), "valid", ""});
      }
      for (const engine::EmailResult& r : outcome.invalid) {
        row<3>(out, {guarded_address(r.email, scratch), "invalid", r.reason});
      }
      break;
  }
  return out;
}

}  // namespace twk_core::export_
