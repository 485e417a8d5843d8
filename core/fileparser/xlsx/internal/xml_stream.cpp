/*
 * Wraps an expat namespace-aware parser so that the chunks fed to it become start, end and text
 * calls on one XmlHandler, with element names cut to their local part. After every callback the
 * stream checks the handler's failure and halted fields and stops expat at once. A DOCTYPE stops
 * it with its own reason. feed may be called any number of times, then finish once. The first
 * reason or expat error is kept in error_ as "part: reason" and turned into a BadInput error,
 * while a halt without failure ends as success.
 */
#include "core/fileparser/xlsx/internal/xml_stream.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <new>

namespace twk_core::fileparser::xlsx::internal {
namespace {

constexpr char kSeparator = ' ';

std::string_view local_name(std::string_view name) {
  const auto cut = name.rfind(kSeparator);
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

XML_Parser parser_of(void* p) { return static_cast<XML_Parser>(p); }

}  // namespace

// Only an attribute with no namespace can match, since a namespaced name holds "uri local" and
// never equals a bare local name.
const char* XmlAttributes::get(std::string_view local) const {
  for (const char** a = raw_; *a != nullptr; a += 2) {
    if (std::string_view(a[0]) == local) return a[1];
  }
  return nullptr;
}

// Matches on how the URI ends, not on the prefix written in the document; attributes with no
// namespace have no separator and are skipped.
const char* XmlAttributes::get_ns(std::string_view ns_suffix, std::string_view local) const {
  for (const char** a = raw_; *a != nullptr; a += 2) {
    const std::string_view name(a[0]);
    const auto cut = name.rfind(kSeparator);
    if (cut == std::string_view::npos) continue;
    const std::string_view ns = name.substr(0, cut);
    if (name.substr(cut + 1) == local && ns.size() >= ns_suffix.size() &&
        ns.substr(ns.size() - ns_suffix.size()) == ns_suffix) {
      return a[1];
    }
  }
  return nullptr;
}

XmlStream::XmlStream(XmlHandler& handler, std::string part_name)
    : handler_(handler), part_(std::move(part_name)), parser_(XML_ParserCreateNS("UTF-8", kSeparator)) {
  // expat returns null when it cannot allocate; throwing here means no XmlStream ever exists
  // without a parser.
  if (parser_ == nullptr) throw std::bad_alloc();
  XML_Parser p = parser_of(parser_);
  XML_SetUserData(p, this);
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_text);
  XML_SetStartDoctypeDeclHandler(p, on_doctype);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() { XML_ParserFree(parser_of(parser_)); }

// Only the first reason is kept, so a later stop cannot hide why the parse failed; XML_FALSE makes
// the stop final, not resumable.
void XmlStream::stop(std::string reason) {
  if (failure_.empty()) failure_ = std::move(reason);
  XML_StopParser(parser_of(parser_), XML_FALSE);
}

// Runs after every callback. A failure wins over halted, and halted_ is set only once. A halt
// stops expat without a reason, which feed reports as false with no error recorded.
void XmlStream::after_callback() {
  if (!handler_.failure.empty()) {
    stop(handler_.failure);
  } else if (handler_.halted && !halted_) {
    halted_ = true;
    XML_StopParser(parser_of(parser_), XML_FALSE);
  }
}

// The callbacks run inside expat (C code): nothing may be thrown through it.
void XmlStream::on_start(void* self, const char* name, const char** attributes) {
  auto* s = static_cast<XmlStream*>(self);
  // Running out of memory inside the handler becomes its failure, so after_callback stops the
  // parse instead of the exception crossing expat.
  try {
    s->handler_.start(local_name(name), XmlAttributes(attributes));
  } catch (const std::bad_alloc&) {
    s->handler_.failure = "out of memory";
  }
  s->after_callback();
}

void XmlStream::on_end(void* self, const char* name) {
  auto* s = static_cast<XmlStream*>(self);
  try {
    s->handler_.end(local_name(name));
  } catch (const std::bad_alloc&) {
    s->handler_.failure = "out of memory";
  }
  s->after_callback();
}

void XmlStream::on_text(void* self, const char* data, int size) {
  auto* s = static_cast<XmlStream*>(self);
  try {
    s->handler_.text(std::string_view(data, static_cast<std::size_t>(size)));
  } catch (const std::bad_alloc&) {
    s->handler_.failure = "out of memory";
  }
  s->after_callback();
}

// Any DOCTYPE stops the parse before its declarations are read; note_error later prefixes the
// reason with the part name.
void XmlStream::on_doctype(void* self, const char*, const char*, const char*, int) {
  static_cast<XmlStream*>(self)->stop("a DOCTYPE declaration is not allowed");
}

// The error is built only once. A stop reason takes precedence; otherwise expat's own error code
// and current line are used, giving "part: XML error at line N: message".
void XmlStream::note_error() {
  if (!error_.empty()) return;
  if (!failure_.empty()) {
    error_ = part_ + ": " + failure_;
    return;
  }
  XML_Parser p = parser_of(parser_);
  error_ = part_ + ": XML error at line " + std::to_string(XML_GetCurrentLineNumber(p)) + ": " +
           XML_ErrorString(XML_GetErrorCode(p));
}

// Once failed or halted, further chunks are refused. XML_Parse takes an int length, so big chunks
// are split: 3 GiB goes in as three pieces of 1,073,741,823 bytes and a last piece of 3 bytes.
bool XmlStream::feed(const char* data, std::size_t size) {
  if (!error_.empty() || halted_) return false;
  while (size > 0) {
    const std::size_t piece = size > static_cast<std::size_t>(INT_MAX / 2) ? INT_MAX / 2 : size;
    if (XML_Parse(parser_of(parser_), data, static_cast<int>(piece), XML_FALSE) != XML_STATUS_OK) {
      // A handler's halt makes XML_Parse return non-OK. That is not an error, so nothing is
      // recorded and finish reports success.
      if (halted_ && failure_.empty()) return false;
      note_error();
      return false;
    }
    data += piece;
    size -= piece;
  }
  return true;
}

Result<void> XmlStream::finish() {
  // After a halt the end of the document is never given to expat, so a document the handler cut
  // short still counts as success.
  if (halted_ && error_.empty()) return {};
  // The empty final call tells expat the input is complete; unclosed elements or an empty document
  // are reported only here.
  if (error_.empty() && XML_Parse(parser_of(parser_), "", 0, XML_TRUE) != XML_STATUS_OK) note_error();
  if (!error_.empty()) return AppError(error_, ErrorKind::BadInput);
  return {};
}

}  // namespace twk_core::fileparser::xlsx::internal
