#pragma once
// A quick reader for the XML that spreadsheet programs write, used for the two
// parts of a workbook that grow with its size: the sheet and the shared
// strings. expat takes several times longer to parse a sheet of a million rows
// than zlib takes to inflate it; this reader walks the plain form those parts
// take (elements, attributes, text, the five named references and character
// references) at the speed of the inflate.
//
// It is exact or it steps aside: it hands a handler exactly the calls expat
// would make (texts may be cut into other pieces; handlers only join them), and
// it only says a document is whole and well-formed where expat would say so.
// Everything else (comments, CDATA, processing instructions, a DOCTYPE, a
// byte-order mark, carriage returns that expat would fold, names beyond
// ASCII, a tag with more attributes than spreadsheets write, anything not
// well-formed) ends its reading as Unsure, and the caller reads the part again
// with expat, which decides.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/fileparser/xlsx/internal/xml_stream.h"

namespace twk_core::fileparser::xlsx::internal {

class FastXml {
 public:
  // Going: give more. Done: the document ended well (after finish()). Failed:
  // the handler set a failure. Halted: the handler has what it needs. Unsure:
  // read the part with expat instead.
  enum class Status : std::uint8_t { Going, Done, Failed, Halted, Unsure };

  // The most attributes (namespace declarations included) a tag may have here.
  // The sheet and shared-strings tags that spreadsheet programs write carry at
  // most about twenty: <c> 6 (r s t cm vm ph), <col> 10, <sheetFormatPr> 10,
  // <row> 13 with x14ac:dyDescent, <worksheet> 9 as Excel writes it (seven
  // namespace declarations, mc:Ignorable, xr:uid), <sheetView> and
  // <pageSetup> 19, <sheetProtection> 21. Three times that leaves room for
  // writers that declare more namespaces, and keeps the check of every name
  // against every other at two thousand steps per tag at most: one attribute
  // more ends the quick reading at once, however many follow.
  static constexpr std::size_t kMaxAttributes = 64;

  // The most namespace prefixes in scope at once (declarations of nested
  // elements add up; one that declares a prefix again adds one too). Sheets
  // as Excel writes them have about ten: six on <worksheet>, one or two more
  // inside <extLst>; shared strings none. Every prefixed name is looked up
  // among all of them, so more would make a part of many small prefixed
  // elements cost that many steps per element: a declaration past this ends
  // the quick reading, and expat, whose lookup does not grow with them, reads
  // the part.
  static constexpr std::size_t kMaxPrefixes = 32;

  FastXml(XmlHandler& handler, std::string part_name) : handler_(handler), part_(std::move(part_name)) {}

  Status feed(const char* data, std::size_t size);
  Status finish();
  Status status() const { return status_; }
  // After Failed: the failure as XmlStream reports it ("part: reason").
  AppError error() const { return AppError(part_ + ": " + handler_.failure, ErrorKind::BadInput); }

 private:
  enum class Phase : std::uint8_t { Start, Prolog, Content, Epilog };
  // An attribute of the tag being read, in attr_text_.
  struct Attribute {
    std::size_t name_at;
    std::size_t name_size;
    std::size_t colon;  // in the name, or npos
    std::size_t value_at;
    std::size_t value_size;
  };

  // Reads the complete tokens of [p, end); returns where the first incomplete
  // one starts (end when none is). `last`: nothing follows.
  const char* parse(const char* p, const char* end, bool last);
  // One token at p (p < end): its end, or null when it is incomplete. Sets
  // status_ on anything but a plain step.
  const char* declaration(const char* p, const char* end);
  const char* text(const char* p, const char* end, bool last);
  const char* reference(const char* p, const char* end, bool last, std::string* into);
  const char* start_tag(const char* p, const char* end);
  const char* end_tag(const char* p, const char* end);
  const char* attribute_value(const char* p, const char* end, char quote, std::size_t& value_at);

  // The three steps of a start tag. The scan: its attributes, from q (after
  // its name) into attrs_read_; the tag's end, or null when it is cut or
  // unsure (status_ tells). `empty`: it ended with "/>".
  const char* scan_attributes(const char* q, const char* end, bool& empty);
  // Its namespace declarations, which apply to its own names too; false where
  // expat must judge: two attribute names that are or may be one (a:x and
  // b:x, x and a:x), a declaration out of the plain form or past
  // kMaxPrefixes, the element's prefix (empty for none) undeclared. Clears `plain` when the tag has a
  // declaration or a prefixed name.
  bool declare_namespaces(std::string_view element_prefix, bool& plain);
  // The output: attrs_ as expat hands them over, declarations left out and a
  // prefixed name as its namespace and local name ("uri local"); false for
  // an undeclared prefix.
  bool expat_attributes(bool plain);

  // The namespace a prefix stands for here, or null when none.
  const std::string* prefix_uri(std::string_view prefix) const;
  std::string_view name_of(const Attribute& a) const { return {attr_text_.data() + a.name_at, a.name_size}; }
  std::string_view local_of(const Attribute& a) const {
    return a.colon == std::string_view::npos ? name_of(a) : name_of(a).substr(a.colon + 1);
  }
  std::string_view value_of(const Attribute& a) const { return {attr_text_.data() + a.value_at, a.value_size}; }
  // A call into the handler; false when it failed or halted.
  template <class Call>
  bool call(Call&& c);
  void emit_text(std::string_view t);
  // The end of the innermost open element.
  bool close_element(std::string_view local);
  bool after_call();
  void unsure() { status_ = Status::Unsure; }

  XmlHandler& handler_;
  std::string part_;
  Status status_ = Status::Going;
  Phase phase_ = Phase::Start;
  // The part of a token cut by the end of a chunk, kept for the next.
  std::string pending_;
  // Open elements: their names, one after the other, and where each begins.
  std::string open_names_;
  std::vector<std::size_t> open_at_;
  // Namespace prefixes declared, with the depth of the element that did.
  struct Prefix {
    std::string name;
    std::string uri;
    std::size_t depth;
  };
  std::vector<Prefix> prefixes_;
  // The attributes of the tag being read: names and values, each ended by NUL,
  // then the pointers expat's form of them needs.
  std::string attr_text_;
  std::vector<Attribute> attrs_read_;
  std::vector<std::size_t> name_at_;
  std::vector<const char*> attrs_;
  std::string scratch_;
};

}  // namespace twk_core::fileparser::xlsx::internal
