/*
 * Tests CsvReader on hand-made cases: fields and byte spans, other delimiters, UTF-8 refusals and
 * how they are placed, and staying failed. It also tests delimiter sniffing and UTF-8 tail
 * trimming. Then it compares the reader, record by record, with model_read, a byte-at-a-time
 * statement of the same rules, over random bodies. The bodies are read whole from memory and from
 * a temporary file in chunks down to one byte, with every field stored or only one or two. Opening
 * a CsvBody is checked for the byte-order mark, a short file and a missing file.
 */
#include "core/fileparser/csv/csv_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "core/fileparser/csv/sniff.h"
#include "core/util/utf8.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace twk_core::fileparser::csv {
namespace {

// Every record's fields as rows, or the reader's error text.
using CsvRows = error::Expected<std::vector<std::vector<std::string>>, std::string>;

// Gives either all rows or, at the first Error or ReadError, only the reason text; the rows read
// before it are dropped.
CsvRows read_all_records(std::string_view body, char delimiter) {
  std::vector<std::vector<std::string>> rows;
  CsvReader reader(body, delimiter);
  for (;;) {
    switch (reader.next()) {
      case CsvStatus::Record: {
        // Copied at once, since the span points into the reader's storage, which the next record
        // replaces.
        const auto f = reader.fields();
        rows.emplace_back(f.begin(), f.end());
        break;
      }
      case CsvStatus::End:
        return rows;
      case CsvStatus::Error:
      case CsvStatus::ReadError:
        return reader.error().reason();
    }
  }
}

// One record as the reader reports it: its fields and its [begin, end) byte span.
struct Rec {
  std::vector<std::string> fields;
  std::size_t begin;
  std::size_t end;
  friend bool operator==(const Rec&, const Rec&) = default;
};

// gtest finds this by name to print a Rec in failure messages.
void PrintTo(const Rec& r, std::ostream* os) {
  *os << "[" << r.begin << "," << r.end << ") {";
  for (const auto& f : r.fields) *os << "<" << f << ">";
  *os << "}";
}

// Stops at End or at the first Error, which it reports through `error` when that is given.
std::vector<Rec> read(std::string_view body, char delim = ',', std::string* error = nullptr) {
  std::vector<Rec> out;
  CsvReader r(body, delim);
  for (;;) {
    const CsvStatus st = r.next();
    if (st == CsvStatus::End) break;
    if (st == CsvStatus::Error) {
      if (error) *error = r.error().reason();
      break;
    }
    // Both fields() calls return the same texts, because fields() builds them only once per
    // record.
    out.push_back({{r.fields().begin(), r.fields().end()}, r.begin(), r.end()});
  }
  return out;
}

struct ReaderCase {
  const char* what;
  std::string body;
  std::vector<Rec> want;
};

TEST(CsvReader, FieldsAndSpans) {
  // In "empty lines travel", b's span runs from 2, after "a\n", through "\n\r\nb\n" to 7; the
  // final "\n" belongs to no record. In "lone quote", the data ends inside the quotes, giving one
  // empty field over [0, 1).
  const std::vector<ReaderCase> cases = {
      {"empty body", "", {}},
      {"only line ends", "\n\r\n\r\r\n", {}},
      {"LF", "a,b\nc,d\n", {{{"a", "b"}, 0, 4}, {{"c", "d"}, 4, 8}}},
      {"CR LF belongs to its record", "a\r\nb\r\n", {{{"a"}, 0, 3}, {{"b"}, 3, 6}}},
      {"lone CR ends a record", "a\rb", {{{"a"}, 0, 2}, {{"b"}, 2, 3}}},
      {"no line end on the last record", "a,b\nc", {{{"a", "b"}, 0, 4}, {{"c"}, 4, 5}}},
      {"empty lines travel with the next record", "a\n\n\r\nb\n\n",
       {{{"a"}, 0, 2}, {{"b"}, 2, 7}}},
      {"leading empty lines", "\n\nx", {{{"x"}, 0, 3}}},
      {"empty fields", ",\n,,", {{{"", ""}, 0, 2}, {{"", "", ""}, 2, 4}}},
      {"spaces kept, spaces-only line is a record", " a , b \n  \n",
       {{{" a ", " b "}, 0, 8}, {{"  "}, 8, 11}}},
      {"quoted delimiter, line ends and doubled quotes", "\"a,b\",\"x\r\ny\",\"q\"\"q\"\n",
       {{{"a,b", "x\r\ny", "q\"q"}, 0, 20}}},
      {"quoted empty field", "\"\"\n", {{{""}, 0, 3}}},
      {"text after the closing quote joins the field", "\"ab\"cd,e\n",
       {{{"abcd", "e"}, 0, 9}}},
      {"quote inside an unquoted field is literal", "a\"b,c\n", {{{"a\"b", "c"}, 0, 6}}},
      {"end of data inside quotes ends the field", "x,\"open\nstill", {{{"x", "open\nstill"}, 0, 13}}},
      {"lone quote", "\"", {{{""}, 0, 1}}},
      {"ragged records", "a\nb,c,d\n", {{{"a"}, 0, 2}, {{"b", "c", "d"}, 2, 8}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.body), c.want) << c.what;
  }
}

TEST(CsvReader, OtherDelimiters) {
  // The delimiter decides which byte splits fields; the other candidates stay ordinary text.
  EXPECT_EQ(read("a;b,c\n", ';'), (std::vector<Rec>{{{"a", "b,c"}, 0, 6}}));
  EXPECT_EQ(read("a\tb|c", '\t'), (std::vector<Rec>{{{"a", "b|c"}, 0, 5}}));
  // Quoting hides the chosen delimiter just as it hides a comma.
  EXPECT_EQ(read("a|\"b|c\"", '|'), (std::vector<Rec>{{{"a", "b|c"}, 0, 7}}));
}

TEST(CsvReader, StrictUtf8PerRecord) {
  struct Bad {
    const char* what;
    std::string body;
    std::size_t good_records;
  };
  // good_records counts the records returned before the refusal. The truncated case gets 1, since
  // the cut character sits in the second record.
  const std::vector<Bad> cases = {
      {"Latin-1 letter", "ok\ncaf\xE9\n", 1},
      {"overlong slash", "\xC0\xAF\n", 0},
      {"overlong three-byte", "a,\xE0\x80\xAF\n", 0},
      {"surrogate", "\xED\xA0\x80\n", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80\n", 0},
      {"truncated at end", "x\n\xE2\x82", 1},
      {"inside quotes", "\"a\xFF\"\n", 0},
      {"UTF-16 with its mark", std::string("\xFF\xFE" "a\0,\0b\0", 8), 0},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(read(c.body, ',', &error).size(), c.good_records) << c.what;
    EXPECT_NE(error.find("invalid UTF-8"), std::string::npos) << c.what;
  }
  std::string error;
  read("a\r\nb\nc\xFF", ',', &error);
  EXPECT_EQ(error, "invalid UTF-8 in record 3 (line 3)");
  // Valid two- and four-byte characters pass through unchanged.
  EXPECT_EQ(read("caf\xC3\xA9,\xF0\x9F\x98\x80\n").at(0).fields,
            (std::vector<std::string>{"caf\xC3\xA9", "\xF0\x9F\x98\x80"}));
}

// A refused record is named by its number, its line and the body offset of
// its first bad byte, whether the body is in memory or read from a file in
// chunks (after a byte-order mark, which is no part of the body).
TEST(CsvReader, ARefusedRecordIsPlacedByRecordLineAndByte) {
  const std::string body = "a,b\r\n\n\"x\r\ny\",z\rgood\nbad,caf\xE9\n";
  const CsvError want{.kind = CsvErrorKind::InvalidUtf8, .record = 4, .line = 6, .byte = 27, .system = {}};
  CsvReader whole(body, ',');
  // Drains the records; the next() after that must still give Error.
  while (whole.next() == CsvStatus::Record) {
  }
  EXPECT_EQ(whole.next(), CsvStatus::Error);
  EXPECT_EQ(whole.error(), want);

  twk_test::TempFile file("placed.csv");
  // The file starts with a byte-order mark, yet the expected byte stays 27: offsets count from the
  // body after the mark.
  file.write("\xEF\xBB\xBF" + body);
  // A chunk of 1 refills at every byte, so the line number must come from the lines the body
  // already let go of.
  for (const std::size_t chunk : {1, 5, 64}) {
    CsvResult<CsvBody> chunked = CsvBody::open(file.text(), chunk);
    ASSERT_TRUE(chunked.ok());
    CsvReader r(*chunked, ',');
    while (r.next() == CsvStatus::Record) {
    }
    EXPECT_EQ(r.error(), want) << "chunk " << chunk;
  }
}

TEST(CsvReader, StaysFailedAfterAnError) {
  CsvReader r("\xFF\nok\n", ',');
  EXPECT_EQ(r.next(), CsvStatus::Error);
  EXPECT_EQ(r.next(), CsvStatus::Error);
}

TEST(CsvReader, ReadAllRecords) {
  const CsvRows ok = read_all_records("a,b\nc\n", ',');
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}}));
  // The first record is good, yet the result is only the error text.
  const CsvRows bad = read_all_records("a\n\xFF", ',');
  ASSERT_FALSE(bad.ok());  // no rows
  EXPECT_FALSE(bad.error().empty());
}

TEST(SniffDelimiter, Candidates) {
  struct Case {
    const char* what;
    std::string sample;
    char want;
  };
  // Each sample pairs with the delimiter sniff_delimiter must choose. Comma wins when nothing else
  // does, as with an empty, one-line or one-column sample.
  const std::vector<Case> cases = {
      {"empty", "", ','},
      {"semicolons score 6", "a;b;c\n1;2;3\n", ';'},
      {"tabs", "a\tb\n1\t2\n", '\t'},
      {"bars", "a|b\n1|2\n", '|'},
      {"one line", "a;b;c\n", ','},
      {"one field per line", "a\nb\nc\n", ','},
      {"tie keeps comma", "a,b;c\n1,2;3\n", ','},
      {"more matching records win", "a;b\n1;2\n3;4\nx,y\n", ';'},
      {"wider first record wins", "a,b|c|d\n1,2|3|4\n", '|'},
      {"cut-off last record counts", "a;b\n1;2\n3", ';'},
      {"quoted delimiters do not count", "\"a;b\",c\n\"1;2\",d\n", ','},
      {"invalid UTF-8 scores nothing", "a;b\n\xFF;c\n", ','},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_delimiter(c.sample), c.want) << c.what;
}

TEST(SniffDelimiter, SampleCutInsideACharacter) {
  // A ';' file whose 8192nd byte falls inside a two-byte letter.
  std::string body;
  while (body.size() < kSniffSampleBytes + 100) body += "ab;caf\xC3\xA9;x\n";
  // cut is the sample size; each prepended "z" moves the pattern by one byte. The pattern is 11
  // bytes long, so the lead byte 0xC3 lands at cut - 1 within 11 tries.
  std::size_t cut = kSniffSampleBytes;
  while (static_cast<unsigned char>(body[cut - 1]) != 0xC3) {
    body.insert(0, "z");  // shift until the sample ends right after the lead byte
  }
  ASSERT_EQ(static_cast<unsigned char>(body[cut - 1]), 0xC3);
  const std::string_view sample = sniff_sample(body);
  // The sample keeps its full size, with the lone lead byte at its end, and ';' must still be
  // found.
  EXPECT_EQ(sample.size(), kSniffSampleBytes);
  EXPECT_EQ(sniff_delimiter(sample), ';');
}

TEST(SniffDelimiter, DropPartialTail) {
  struct Case {
    std::string in;
    std::size_t keep;
  };
  // keep is how many bytes survive. An incomplete sequence at the end is dropped from its lead
  // byte, and a complete one is kept.
  const std::vector<Case> cases = {
      {"ab", 2},
      {"a\xC3", 1},
      {"a\xC3\xA9", 3},
      {"a\xE2\x82", 1},
      {"a\xE2\x82\xAC", 4},
      {"a\xF0\x9F\x98", 1},
      {"a\xF0\x9F\x98\x80", 5},
      {"a\xFF", 2},    // not a lead byte: left for the reader to refuse
      {"a\x80\x80", 3},  // stray continuation bytes: left as they are
  };
  for (const auto& c : cases) EXPECT_EQ(drop_partial_utf8_tail(c.in).size(), c.keep) << c.in;
}

}  // namespace
}  // namespace twk_core::fileparser::csv

// --- the reader against a plain byte-at-a-time model of the same rules -------

namespace twk_core::fileparser::csv {
namespace {

// One byte at a time: the rules as written, without wide compares or chunks.
std::vector<Rec> model_read(std::string_view body, char delim, std::string* error) {
  // Same spans as the reader: begin is before the skipped line ends and start is after them, and a
  // record ends after its CR LF, its lone CR or LF, or at the end of the body.
  std::vector<Rec> out;
  std::size_t pos = 0;
  const auto line_end = [](char c) { return c == '\r' || c == '\n'; };
  for (;;) {
    const std::size_t begin = pos;
    while (pos < body.size() && line_end(body[pos])) ++pos;
    if (pos == body.size()) return out;
    const std::size_t start = pos;
    Rec rec{{}, begin, 0};
    for (;;) {
      std::string field;
      if (pos < body.size() && body[pos] == '"') {
        ++pos;
        for (;;) {
          if (pos == body.size()) break;
          if (body[pos] == '"') {
            if (pos + 1 < body.size() && body[pos + 1] == '"') {
              field.push_back('"');
              pos += 2;
              continue;
            }
            ++pos;
            while (pos < body.size() && body[pos] != delim && !line_end(body[pos])) field.push_back(body[pos++]);
            break;
          }
          field.push_back(body[pos++]);
        }
      } else {
        while (pos < body.size() && body[pos] != delim && !line_end(body[pos])) field.push_back(body[pos++]);
      }
      rec.fields.push_back(field);
      if (pos == body.size()) break;
      const char c = body[pos++];
      if (c == delim) continue;
      // CR LF is taken as one line end; a lone CR or LF is one byte.
      if (c == '\r' && pos < body.size() && body[pos] == '\n') ++pos;
      break;
    }
    const std::string_view raw = body.substr(start, pos - start);
    const std::size_t bad = util::first_invalid_utf8(raw);
    if (bad != std::string_view::npos) {
      std::size_t line = 1;
      // Counts line ends from the body's first byte, including those inside quotes. An LF counts,
      // and a CR counts unless an LF follows, so CR LF counts once.
      for (std::size_t i = 0; i < start + bad; ++i) {
        if (body[i] == '\n' || (body[i] == '\r' && (i + 1 >= body.size() || body[i + 1] != '\n'))) ++line;
      }
      *error = "invalid UTF-8 in record " + std::to_string(out.size() + 1) + " (line " + std::to_string(line) + ")";
      return out;
    }
    rec.end = pos;
    out.push_back(std::move(rec));
  }
}

struct Outcome {
  std::vector<Rec> records;
  std::string error;
  // Empty unless reading reached End.
  std::string rest;  // after the last record
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.records.size() << " records, error <" << o.error << ">";
}

// Every record of the reader; `counts` gets each record's field count.
Outcome drive(CsvReader& r, std::vector<std::size_t>* counts = nullptr) {
  // The same Outcome shape as model(), so that the reader and the model compare with ==.
  Outcome o;
  for (;;) {
    const CsvStatus st = r.next();
    if (st == CsvStatus::End) {
      o.rest = std::string(r.rest());
      return o;
    }
    if (st != CsvStatus::Record) {
      o.error = r.error().reason();
      return o;
    }
    // span() must be exactly the bytes from begin() to end().
    EXPECT_EQ(r.span().size(), r.end() - r.begin());
    if (counts != nullptr) counts->push_back(r.field_count());
    o.records.push_back({{r.fields().begin(), r.fields().end()}, r.begin(), r.end()});
  }
}

Outcome model(std::string_view body, char delim) {
  Outcome o;
  o.records = model_read(body, delim, &o.error);
  // After no record, the whole body is rest. On an error rest stays empty, as in drive().
  if (o.error.empty()) o.rest = std::string(body.substr(o.records.empty() ? 0 : o.records.back().end));
  return o;
}

using twk_test::random_bodies;

TEST(CsvReader, ReadsLikeTheByteModel) {
  // Each random body is read with ',' and ';' and must match the model exactly, spans and rest
  // included.
  for (const std::string& body : random_bodies(3000, 400)) {
    for (const char delim : {',', ';'}) {
      CsvReader r(body, delim);
      ASSERT_EQ(drive(r), model(body, delim)) << ::testing::PrintToString(body);
    }
  }
}

// A file read in chunks as small as one byte gives what the whole body gives:
// records cut by every chunk edge, CR LF split between two reads, and line
// numbers counted across the parts already let go.
TEST(CsvReader, FileReadInChunksReadsLikeTheWholeBody) {
  // The first read takes the sample (8192 bytes and the byte-order mark), so the
  // bodies come after a padding of that size.
  const std::string padding = [] {
    // Whole records ending in CR LF, each with a quoted CR LF, repeated past the sample and mark
    // size. Each tail therefore starts at a record boundary, in a later read.
    std::string p;
    while (p.size() < kSniffSampleBytes + 3) p += "pad,\"q\r\nq\"\r\n";
    return p;
  }();
  twk_test::TempFile file("chunks.csv");
  std::size_t checked = 0;
  for (const std::string& tail : random_bodies(300, 600)) {
    const std::string body = padding + tail;
    file.write(body);
    const Outcome want = model(body, ',');
    // Chunks of 1, 2 and 3 split every CR LF and quote pair at some point; 64 and 1000 cross block
    // and record edges.
    for (const std::size_t chunk : {1, 2, 3, 7, 64, 1000}) {
      CsvResult<CsvBody> chunked = CsvBody::open(file.text(), chunk);
      ASSERT_TRUE(chunked.ok());
      CsvReader r(*chunked, ',');
      ASSERT_EQ(drive(r), want) << "chunk " << chunk << ": " << ::testing::PrintToString(tail);
      ++checked;
    }
  }
  // 300 bodies times 6 chunk sizes.
  EXPECT_EQ(checked, 1800u);
}

TEST(CsvBody, ByteOrderMarkSampleAndFailures) {
  twk_test::TempFile file("body.csv");
  // file_size counts the 3-byte mark: 3 + 8 = 11, while the sample leaves the mark out.
  file.write("\xEF\xBB\xBF" "a;b\n1;2\n");
  CsvResult<CsvBody> body = CsvBody::open(file.text());
  ASSERT_TRUE(body.ok());
  EXPECT_TRUE(body->has_bom());
  EXPECT_EQ(body->sample(), "a;b\n1;2\n");
  EXPECT_EQ(body->file_size(), 11u);

  // Two bytes of a mark are not a mark and stay in the sample.
  file.write("\xEF\xBB");
  body = CsvBody::open(file.text());
  ASSERT_TRUE(body.ok());
  EXPECT_FALSE(body->has_bom());
  EXPECT_EQ(body->sample(), "\xEF\xBB");

  CsvResult<CsvBody> missing = CsvBody::open(file.text() + ".gone");
  ASSERT_FALSE(missing.ok());
  // A missing file turns into a FileAccess error with the open-failure prefix.
  const AppError shown = missing.error().app_error();
  EXPECT_EQ(shown.kind, ErrorKind::FileAccess);
  EXPECT_TRUE(shown.message.starts_with("Cannot open file: ")) << shown.message;
}

// A reader that stores only the first `stored` fields skips the rest of each
// record on its own path: the fields it keeps, the field counts, the spans and
// the errors are still the model's, whole and read in chunks.
TEST(CsvReader, SkippedFieldsReadLikeTheByteModel) {
  twk_test::TempFile file("skip.csv");
  // Written as a first line longer than the sample, so the random records come in later reads.
  const std::string padding(kSniffSampleBytes + 3, 'p');
  for (const std::string& body : random_bodies(1500, 500)) {
    for (const std::size_t stored : {1, 2}) {
      Outcome want = model(body, ',');
      std::vector<std::size_t> want_counts;
      // The expected fields are cut to `stored`, while the expected counts keep every field.
      for (Rec& rec : want.records) {
        want_counts.push_back(rec.fields.size());
        if (rec.fields.size() > stored) rec.fields.resize(stored);
      }
      std::vector<std::size_t> counts;
      CsvReader r(body, ',', stored);
      ASSERT_EQ(drive(r, &counts), want) << stored << ": " << ::testing::PrintToString(body);
      EXPECT_EQ(counts, want_counts);

      // The same after a first line of padding, read 7 and 64 bytes at a time.
      file.write(padding + "\n" + body);
      for (const std::size_t chunk : {7, 64}) {
        CsvResult<CsvBody> chunked = CsvBody::open(file.text(), chunk);
        ASSERT_TRUE(chunked.ok());
        CsvReader rc(*chunked, ',', stored);
        std::vector<std::size_t> chunk_counts;
        const Outcome got = drive(rc, &chunk_counts);
        // The model reads every field, so the chunked run is compared only by record count, error,
        // ends and field counts, from the second record on.
        const Outcome whole = model(padding + "\n" + body, ',');
        ASSERT_EQ(got.records.size(), whole.records.size()) << ::testing::PrintToString(body);
        EXPECT_EQ(got.error, whole.error);
        for (std::size_t i = 1; i < got.records.size(); ++i) {
          EXPECT_EQ(got.records[i].end, whole.records[i].end);
          EXPECT_EQ(chunk_counts[i], whole.records[i].fields.size());
        }
      }
    }
  }
}

TEST(CsvReader, StoresOnlyTheFieldsAskedFor) {
  // 100,000 commas give 100,001 fields: a, 99,999 empty ones and z.
  const std::string line = "a" + std::string(100'000, ',') + "z\nb,c\n";
  CsvReader r(line, ',', 1);
  ASSERT_EQ(r.next(), CsvStatus::Record);
  EXPECT_EQ(r.field_count(), 100'001u);
  EXPECT_EQ(r.field(0), "a");
  // Only the stored field becomes text.
  EXPECT_EQ(r.fields().size(), 1u);
  ASSERT_EQ(r.next(), CsvStatus::Record);
  EXPECT_EQ(r.field_count(), 2u);
  r.store_fields(CsvReader::kAllFields);
  // The new limit is set, but no record is left to read.
  ASSERT_EQ(r.next(), CsvStatus::End);
}

}  // namespace
}  // namespace twk_core::fileparser::csv
