#pragma once
// A streaming XML reader on expat for the parts of an XLSX package: element
// names come without their namespace prefix, a DOCTYPE is refused (no entity
// expansion of any kind), and handlers can stop the parse with a reason.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace twk_core::fileparser::xlsx::internal {

// The attributes of one start tag, as expat hands them over (name, value, ..., null).
class XmlAttributes {
 public:
  explicit XmlAttributes(const char** raw) : raw_(raw) {}
  // The value of the attribute with this local name and no namespace, or null.
  const char* get(std::string_view local) const;
  // The value of the attribute with this local name in a namespace whose URI
  // ends with `ns_suffix`, or null.
  const char* get_ns(std::string_view ns_suffix, std::string_view local) const;
  // Every name and value in order, then null; a prefixed name is its
  // namespace and local name with a space between.
  const char* const* all() const { return raw_; }

 private:
  const char** raw_;
};

// How many entries of one kind (relationships, sheets, cell formats) a part may
// list: far above any real workbook, low enough that a hostile part cannot
// exhaust memory with millions of tiny elements.
inline constexpr std::size_t kMaxPartEntries = std::size_t{1} << 20;

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start(std::string_view local, const XmlAttributes& attributes) = 0;
  virtual void end(std::string_view local) = 0;
  virtual void text(std::string_view) {}
  // Set by a handler to stop the parse with this reason. A field, not a
  // value the callbacks return: handlers fail from deep inside a callback
  // (a cell found too long while it is handed to the sink), and the reader
  // stops right after that callback. What a parse gives is a Result all the
  // same (XmlStream::finish, parse_part, parse_part_fast): this reason as
  // the failure "part: reason".
  std::string failure;
  // Set by a handler to stop the parse without a failure: it has what it needs.
  bool halted = false;
};

class XmlStream {
 public:
  XmlStream(XmlHandler& handler, std::string part_name);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Feeds the next chunk; false once the parse failed (finish() tells why).
  bool feed(const char* data, std::size_t size);
  // Ends the document; the outcome of the whole parse.
  Result<void> finish();

 private:
  static void on_start(void* self, const char* name, const char** attributes);
  static void on_end(void* self, const char* name);
  static void on_text(void* self, const char* data, int size);
  static void on_doctype(void* self, const char*, const char*, const char*, int);
  void stop(std::string reason);
  void after_callback();
  void note_error();

  XmlHandler& handler_;
  std::string part_;
  void* parser_;
  std::string failure_;
  std::string error_;
  bool halted_ = false;
};

}  // namespace twk_core::fileparser::xlsx::internal
