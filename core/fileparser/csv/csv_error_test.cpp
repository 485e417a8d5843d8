/*
 * Checks that each CsvError kind gives both its reason() text and the AppError built from it.
 * InvalidUtf8 and RecordOutOfPlace come out as BadInput behind "Failed to parse CSV: ". Unreadable
 * comes out as FileAccess behind "Cannot open file: ", whether its system cause is a
 * std::error_code or a util::FileRefusal.
 */
#include "core/fileparser/csv/csv_error.h"

#include <gtest/gtest.h>

#include "core/util/regular_file.h"

namespace twk_core::fileparser::csv {
namespace {

// Each kind becomes the user's text in one place: the reader's words, behind
// the prefix of its kind.
TEST(CsvError, EachKindMakesItsText) {
  // One error, with the reason() text and the app_error() value expected from it.
  struct Case {
    CsvError error;
    std::string reason;
    AppError shown;
  };
  const Case cases[] = {
      {{.kind = CsvErrorKind::InvalidUtf8, .record = 3, .line = 5, .byte = 17, .system = {}},
       "invalid UTF-8 in record 3 (line 5)",
       AppError("Failed to parse CSV: invalid UTF-8 in record 3 (line 5)", ErrorKind::BadInput)},
      {{.kind = CsvErrorKind::RecordOutOfPlace, .record = 2, .line = 0, .byte = 9, .system = {}},
       "inconsistent record position",
       AppError("Failed to parse CSV: inconsistent record position", ErrorKind::BadInput)},
      {{.kind = CsvErrorKind::Unreadable, .record = 0, .line = 0, .byte = 0, .system = std::make_error_code(std::errc::no_such_file_or_directory)},
       "No such file or directory",
       AppError("Cannot open file: No such file or directory", ErrorKind::FileAccess)},
      {{.kind = CsvErrorKind::Unreadable, .record = 4, .line = 0, .byte = 300, .system = util::FileRefusal::NotRegularFile},
       "Not a regular file",
       AppError("Cannot open file: Not a regular file", ErrorKind::FileAccess)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.reason(), c.reason);
    EXPECT_EQ(c.error.app_error(), c.shown);
  }
}

}  // namespace
}  // namespace twk_core::fileparser::csv
