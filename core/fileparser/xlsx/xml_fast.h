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
// ASCII, anything not well-formed) ends its reading as Unsure, and the caller
// reads the part again with expat, which decides.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/fileparser/xlsx/xml_stream.h"

namespace twk_core::fileparser::xlsx {

class FastXml {
 public:
  // Going: give more. Done: the document ended well (after finish()). Failed:
  // the handler set a failure. Halted: the handler has what it needs. Unsure:
  // read the part with expat instead.
  enum class Status : std::uint8_t { Going, Done, Failed, Halted, Unsure };

  FastXml(XmlHandler& handler, std::string part_name) : handler_(handler), part_(std::move(part_name)) {}

  Status feed(const char* data, std::size_t size);
  Status finish();
  Status status() const { return status_; }
  // After Failed: the failure as XmlStream reports it ("part: reason").
  AppError error() const { return AppError(part_ + ": " + handler_.failure, ErrorKind::BadInput); }

 private:
  enum class Phase : std::uint8_t { Start, Prolog, Content, Epilog };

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

  // The namespace a prefix stands for here, or null when none.
  const std::string* prefix_uri(std::string_view prefix) const;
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
  struct Attribute {
    std::size_t name_at;
    std::size_t name_size;
    std::size_t colon;  // in the name, or npos
    std::size_t value_at;
    std::size_t value_size;
  };
  std::string attr_text_;
  std::vector<Attribute> attrs_read_;
  std::vector<std::size_t> name_at_;
  std::vector<const char*> attrs_;
  std::string scratch_;
};

}  // namespace twk_core::fileparser::xlsx
