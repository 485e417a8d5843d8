/*
 * Reads a plain subset of XML for spreadsheet parts and drives the same XmlHandler calls expat's
 * path would, giving up through unsure() on anything it cannot vouch for so the caller can reread
 * the part with expat. Comments, CDATA, DOCTYPE, processing instructions, non-UTF-8 declarations,
 * entity references other than the five predefined ones, CR, tabs or line ends in attribute
 * values, and deep nesting are all refused rather than handled. feed parses each chunk and keeps a
 * token cut at the chunk's end in pending_, completing it from the next chunk before reading that
 * chunk in place. Open element names sit end to end in open_names_ with their start offsets in
 * open_at_, and namespace prefixes in a stack popped as their elements close. After each handler
 * call, a failure or halt ends the read, and finish reports Done only once the root element has
 * closed.
 */
#include "core/fileparser/xlsx/internal/xml_fast.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "core/fileparser/workbook_common/utf.h"
#include "core/util/utf8.h"

namespace twk_core::fileparser::xlsx::internal {
namespace {

// A tag cut by the end of a chunk is completed from the next; one longer than
// this is left to expat.
constexpr std::size_t kMaxToken = std::size_t{1} << 20;
// Deeper nesting than spreadsheet parts have is left to expat too.
constexpr std::size_t kMaxDepth = 256;

// Bytes of text: 0 plain, 1 '<' or '&' (the text ends), 2 to look at ("]",
// control characters, CR, and the bytes of characters beyond ASCII).
constexpr std::array<std::uint8_t, 256> kTextClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = (c < 0x20 || c >= 0x80) ? 2 : 0;
  t['\t'] = 0;
  t['\n'] = 0;
  t['<'] = 1;
  t['&'] = 1;
  t[']'] = 2;
  return t;
}();

// Only ASCII letters and '_' may start a name here; names using other XML name characters are
// refused and left to expat.
constexpr std::array<bool, 256> kNameStart = [] {
  std::array<bool, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  t['_'] = true;
  return t;
}();

constexpr std::array<bool, 256> kNameChar = [] {
  std::array<bool, 256> t = kNameStart;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  t['.'] = true;
  t['-'] = true;
  return t;
}();

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
unsigned char byte(char c) { return static_cast<unsigned char>(c); }

// The length of the UTF-8 character at p (a byte of 0x80 or above): 0 when it
// is not one XML allows (ill-formed, or U+FFFE or U+FFFF), -1 when it is cut
// by `end`.
int character_length(const char* p, const char* end) {
  const util::Utf8Sequence seq = util::utf8_sequence(std::string_view(p, static_cast<std::size_t>(end - p)));
  // The sequences of U+FFFE and U+FFFF (EF BF BE and EF BF BF) are well-formed UTF-8 but not XML
  // characters, so they give 0.
  if (seq.length == 3) return byte(p[0]) == 0xEF && byte(p[1]) == 0xBF && byte(p[2]) >= 0xBE ? 0 : 3;
  if (seq.length != 0) return seq.length;
  // A sequence cut by `end` gives -1 so that callers can wait for the next chunk instead of giving
  // up.
  return seq.cut ? -1 : 0;
}

// A name of ASCII letters, digits, '_', '.' and '-' with at most one ':'
// between two such parts; its end, or p when it is none.
const char* scan_name(const char* p, const char* end, std::size_t& colon) {
  colon = std::string_view::npos;
  const char* start = p;
  if (p == end || !kNameStart[byte(*p)]) return start;
  ++p;
  while (p < end) {
    if (kNameChar[byte(*p)]) {
      ++p;
    } else if (*p == ':' && colon == std::string_view::npos) {
      // Returning end tells callers to wait for more input, since the byte after ':' decides
      // whether it joins a prefix to a local name.
      if (p + 1 == end) return end;  // cut: what follows decides
      // In "a:1" the name ends before the ':', which the caller then meets as an unexpected byte.
      if (!kNameStart[byte(p[1])]) break;
      // The offset of ':' from the name's start: for "x:row" it is 1.
      colon = static_cast<std::size_t>(p - start);
      p += 2;
    } else {
      break;
    }
  }
  return p;
}

// The characters XML 1.0 allows; a character reference to anything else, such as &#0; or &#xD800;,
// is refused.
bool is_xml_char(std::uint32_t v) {
  return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) ||
         (v >= 0x10000 && v <= 0x10FFFF);
}

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// "xmlns" or "xmlns:p": a namespace declaration, not an attribute.
bool is_declaration(std::string_view name) {
  // "xmlnsfoo" is an ordinary attribute name; only "xmlns" and names starting with "xmlns:"
  // declare namespaces.
  return name.size() >= 5 && name[0] == 'x' && name.substr(0, 5) == "xmlns" && (name.size() == 5 || name[5] == ':');
}

}  // namespace

bool FastXml::after_call() {
  // A failure outranks halted; either moves the status off Going, which stops the parse loop and
  // feed.
  if (!handler_.failure.empty()) {
    status_ = Status::Failed;
    return false;
  }
  if (handler_.halted) {
    status_ = Status::Halted;
    return false;
  }
  return true;
}

template <class Call>
bool FastXml::call(Call&& c) {
  // As in XmlStream: nothing may be thrown through the reading.
  try {
    // Only bad_alloc becomes a failure here; any other exception leaves the call.
    c();
  } catch (const std::bad_alloc&) {
    handler_.failure = "out of memory";
  }
  return after_call();
}

void FastXml::emit_text(std::string_view t) {
  if (!t.empty()) call([&] { handler_.text(t); });
}

bool FastXml::close_element(std::string_view local) {
  const std::size_t depth = open_at_.size() - 1;
  // open_at_.back() is where this element's name starts in open_names_, so truncating there
  // forgets it.
  open_names_.resize(open_at_.back());
  open_at_.pop_back();
  while (!prefixes_.empty() && prefixes_.back().depth == depth) prefixes_.pop_back();
  if (!call([&] { handler_.end(local); })) return false;
  // Once the root has closed, only whitespace may follow.
  if (open_at_.empty()) phase_ = Phase::Epilog;
  return true;
}

const std::string* FastXml::prefix_uri(std::string_view prefix) const {
  static const std::string xml(kXmlNamespace);
  if (prefix == "xml") return &xml;
  // Searched from the innermost declaration, so a prefix redeclared in an inner element shadows
  // the outer binding.
  for (auto it = prefixes_.rbegin(); it != prefixes_.rend(); ++it) {
    if (it->name == prefix) return &it->uri;
  }
  return nullptr;
}

// The XML declaration in the plain form: version 1.0, optionally UTF-8 as the
// encoding and a standalone flag.
const char* FastXml::declaration(const char* p, const char* end) {
  const char* close = nullptr;
  for (const char* q = p; q + 1 < end; ++q) {
    if (q[0] == '?' && q[1] == '>') {
      close = q;
      break;
    }
  }
  if (close == nullptr) {
    // A declaration over 256 bytes without its "?>" is left to expat; a shorter one waits for more
    // data.
    if (end - p > 256) unsure();
    return nullptr;
  }
  // pseudo requires whitespace before each name, so "version" must be first, then an optional
  // encoding and standalone, in that order, with only whitespace after them.
  std::string_view rest(p + 5, static_cast<std::size_t>(close - p - 5));  // after "<?xml"
  // One pseudo-attribute: S name S? = S? quoted value.
  const auto pseudo = [&rest](std::string_view name, std::string_view& value) {
    std::size_t i = 0;
    while (i < rest.size() && is_space(rest[i])) ++i;
    if (i == 0 || rest.substr(i, name.size()) != name) return false;
    i += name.size();
    while (i < rest.size() && is_space(rest[i])) ++i;
    if (i == rest.size() || rest[i] != '=') return false;
    ++i;
    while (i < rest.size() && is_space(rest[i])) ++i;
    if (i == rest.size() || (rest[i] != '"' && rest[i] != '\'')) return false;
    const char quote = rest[i];
    const std::size_t to = rest.find(quote, i + 1);
    if (to == std::string_view::npos) return false;
    value = rest.substr(i + 1, to - i - 1);
    rest.remove_prefix(to + 1);
    return true;
  };
  std::string_view value;
  if (!pseudo("version", value) || value != "1.0") {
    unsure();
    return nullptr;
  }
  if (pseudo("encoding", value)) {
    // Compared with ASCII case folding: "UTF-8" and "utf-8" pass, "utf8" does not.
    const bool utf8 = value.size() == 5 && (value[0] | 0x20) == 'u' && (value[1] | 0x20) == 't' &&
                      (value[2] | 0x20) == 'f' && value[3] == '-' && value[4] == '8';
    if (!utf8) {
      unsure();
      return nullptr;
    }
  }
  if (pseudo("standalone", value) && value != "yes" && value != "no") {
    unsure();
    return nullptr;
  }
  for (char c : rest) {
    if (!is_space(c)) {
      unsure();
      return nullptr;
    }
  }
  return close + 2;
}

const char* FastXml::text(const char* p, const char* end, bool last) {
  const char* start = p;
  while (p < end) {
    const std::uint8_t cls = kTextClass[byte(*p)];
    if (cls == 0) {
      ++p;
      continue;
    }
    if (cls == 1) break;
    if (*p == ']') {
      // A ']' in the last two bytes of a chunk ends the text here so that a "]]>" split across
      // chunks is seen whole.
      if (end - p < 3 && !last) break;  // "]]>" is not allowed in text: look further first
      if (end - p >= 3 && p[1] == ']' && p[2] == '>') {
        unsure();
        return nullptr;
      }
      ++p;
      continue;
    }
    if (byte(*p) < 0x80) {  // a control character, or CR (which expat would fold)
      unsure();
      return nullptr;
    }
    const int n = character_length(p, end);
    // A character cut by the chunk's end ends this run of text; the cut bytes stay for the next
    // chunk.
    if (n < 0 && !last) break;
    if (n <= 0) {
      unsure();
      return nullptr;
    }
    p += n;
  }
  // One text node may reach the handler in several calls, split at references and chunk ends.
  emit_text(std::string_view(start, static_cast<std::size_t>(p - start)));
  return p;
}

const char* FastXml::reference(const char* p, const char* end, bool last, std::string* into) {
  const char* semi = nullptr;
  // The ';' must come within eleven bytes after '&', room for "&#x10FFFF;" or "&#1114111;".
  for (const char* q = p + 1; q < end && q < p + 12; ++q) {
    if (*q == ';') {
      semi = q;
      break;
    }
  }
  if (semi == nullptr) {
    // A short unterminated reference at the end of a chunk returns null with the status still
    // Going, so the caller keeps it for the next chunk.
    if (end - p < 12 && !last) return nullptr;
    unsure();
    return nullptr;
  }
  const std::string_view name(p + 1, static_cast<std::size_t>(semi - p - 1));
  char one = 0;
  if (name == "lt") one = '<';
  else if (name == "gt") one = '>';
  else if (name == "amp") one = '&';
  else if (name == "apos") one = '\'';
  else if (name == "quot") one = '"';
  scratch_.clear();
  if (one != 0) {
    scratch_.push_back(one);
  } else {
    if (name.size() < 2 || name[0] != '#') {
      unsure();
      return nullptr;
    }
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // At most 6 hex or 7 decimal digits keep v within 32 bits: 0xFFFFFF and 9,999,999 at most.
    if (digits.empty() || digits.size() > (hex ? 6u : 7u)) {
      unsure();
      return nullptr;
    }
    std::uint32_t v = 0;
    for (char c : digits) {
      std::uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
      else if (hex && c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
      else {
        unsure();
        return nullptr;
      }
      v = v * (hex ? 16 : 10) + d;
    }
    if (!is_xml_char(v)) {
      unsure();
      return nullptr;
    }
    workbook_common::append_utf8(scratch_, v);
  }
  // Inside an attribute value the character joins attr_text_; in content it goes to the handler as
  // text.
  if (into != nullptr) into->append(scratch_);
  else emit_text(scratch_);
  return semi + 1;
}

const char* FastXml::attribute_value(const char* p, const char* end, char quote, std::size_t& value_at) {
  // value_at is the offset in attr_text_ where this value starts; each value ends with '\0', so
  // the handler's char pointers can point into attr_text_.
  value_at = attr_text_.size();
  const char* start = p;
  while (p < end) {
    const char c = *p;
    if (c == quote) {
      attr_text_.append(start, p);
      attr_text_.push_back('\0');
      return p + 1;
    }
    if (c == '&') {
      attr_text_.append(start, p);
      // Called with last false: a reference cut at the chunk's end returns null, and the whole tag
      // waits for more data.
      const char* after = reference(p, end, false, &attr_text_);
      if (after == nullptr) return nullptr;
      p = start = after;
      continue;
    }
    const unsigned char u = byte(c);
    if (c == '<' || u < 0x20) {  // tabs and line ends too: expat would turn them into spaces
      unsure();
      return nullptr;
    }
    if (u >= 0x80) {
      const int n = character_length(p, end);
      if (n == 0) {
        unsure();
        return nullptr;
      }
      // A cut character: the whole tag waits for more data.
      if (n < 0) return nullptr;
      p += n;
      continue;
    }
    ++p;
  }
  // No closing quote in this data: the tag is incomplete.
  return nullptr;
}

// The steps of a start tag are inlined into it: as calls they cost the
// reading of an ordinary sheet 6 % more instructions.
[[gnu::always_inline]] inline const char* FastXml::scan_attributes(const char* q, const char* end, bool& empty) {
  // A tag cut by the chunk's end is scanned again from its '<' once more data comes, so both
  // buffers start empty each time.
  attr_text_.clear();
  attrs_read_.clear();
  for (;;) {
    bool space = false;
    while (q < end && is_space(*q)) {
      ++q;
      space = true;
    }
    // Null without unsure() means the tag is incomplete and will be read again from its start.
    if (q == end) return nullptr;
    if (*q == '>') return q + 1;
    if (*q == '/') {
      if (q + 1 == end) return nullptr;
      if (q[1] != '>') {
        unsure();
        return nullptr;
      }
      empty = true;
      return q + 2;
    }
    // Attributes must be separated by whitespace: `a="1"b="2"` is refused.
    if (!space) {
      unsure();
      return nullptr;
    }
    // One more attribute than spreadsheets write: expat reads this tag, and
    // nothing more of it is looked at here.
    if (attrs_read_.size() == kMaxAttributes) {
      unsure();
      return nullptr;
    }
    std::size_t attr_colon = 0;
    const char* attr_end = scan_name(q, end, attr_colon);
    if (attr_end == end) return nullptr;
    if (attr_end == q) {
      unsure();
      return nullptr;
    }
    // The name's offset, length and colon are known now; the value's place is filled in once it is
    // read.
    Attribute attr{attr_text_.size(), static_cast<std::size_t>(attr_end - q), attr_colon, 0, 0};
    attr_text_.append(q, attr_end);
    attr_text_.push_back('\0');
    q = attr_end;
    while (q < end && is_space(*q)) ++q;
    if (q == end) return nullptr;
    if (*q != '=') {
      unsure();
      return nullptr;
    }
    ++q;
    while (q < end && is_space(*q)) ++q;
    if (q == end) return nullptr;
    if (*q != '"' && *q != '\'') {
      unsure();
      return nullptr;
    }
    q = attribute_value(q + 1, end, *q, attr.value_at);
    if (q == nullptr) return nullptr;
    // One less for the '\0' just appended after the value.
    attr.value_size = attr_text_.size() - 1 - attr.value_at;
    attrs_read_.push_back(attr);
  }
}

[[gnu::always_inline]] inline bool FastXml::declare_namespaces(std::string_view element_prefix, bool& plain) {
  const std::size_t depth = open_at_.size();
  for (std::size_t i = 0; i < attrs_read_.size(); ++i) {
    const Attribute& a = attrs_read_[i];
    // Every name against every earlier one: kMaxAttributes keeps this short.
    for (std::size_t j = 0; j < i; ++j) {
      const Attribute& b = attrs_read_[j];
      // Duplicate names, or two attributes with the same local name where either has a prefix
      // (such as a:x and b:x, which may share a namespace), are left to expat.
      if (name_of(a) == name_of(b)) return false;
      if ((a.colon != std::string_view::npos || b.colon != std::string_view::npos) && local_of(a) == local_of(b)) {
        return false;
      }
    }
    if (!is_declaration(name_of(a))) {
      if (a.colon != std::string_view::npos) plain = false;
      continue;
    }
    plain = false;
    const std::string_view value = value_of(a);
    // Binding a prefix to the xml or xmlns namespace names is refused.
    if (value == kXmlNamespace || value == kXmlnsNamespace) return false;
    // Only "xmlns:p" records a prefix; a bare "xmlns" marks the tag as not plain but records
    // nothing, since handlers get local element names.
    if (a.name_size > 5) {
      const std::string_view prefix = name_of(a).substr(6);
      // An empty value, or a prefix starting with "xml" or "XML", is refused.
      if (value.empty() || prefix.starts_with("xml") || prefix.starts_with("XML")) return false;
      if (prefixes_.size() == kMaxPrefixes) return false;
      prefixes_.push_back({std::string(prefix), std::string(value), depth});
    }
  }
  // The element's own prefix must be bound, either here or by an enclosing element; "xmlns" as an
  // element prefix is refused.
  return element_prefix.empty() || (element_prefix != "xmlns" && prefix_uri(element_prefix) != nullptr);
}

[[gnu::always_inline]] inline bool FastXml::expat_attributes(bool plain) {
  attrs_.clear();
  if (plain) {
    // Plain: names and values are passed as written, pointing straight into attr_text_.
    for (const Attribute& a : attrs_read_) {
      attrs_.push_back(attr_text_.data() + a.name_at);
      attrs_.push_back(attr_text_.data() + a.value_at);
    }
  } else {
    // The names made here go to the end of attr_text_, which may move: the
    // pointers are taken once all are in.
    name_at_.clear();
    for (const Attribute& a : attrs_read_) {
      // Namespace declarations are never passed to the handler as attributes.
      if (is_declaration(name_of(a))) continue;
      if (a.colon == std::string_view::npos) {
        name_at_.push_back(a.name_at);
      } else {
        const std::string* uri = prefix_uri(name_of(a).substr(0, a.colon));
        if (uri == nullptr) return false;
        const std::string local(local_of(a));
        name_at_.push_back(attr_text_.size());
        attr_text_ += *uri;
        attr_text_ += ' ';
        // A prefixed attribute name is passed as its namespace name, a space and its local name.
        attr_text_ += local;
        attr_text_.push_back('\0');
      }
      name_at_.push_back(a.value_at);
    }
    for (std::size_t at : name_at_) attrs_.push_back(attr_text_.data() + at);
  }
  // The list alternates name and value and ends with a null pointer.
  attrs_.push_back(nullptr);
  return true;
}

const char* FastXml::start_tag(const char* p, const char* end) {
  const char* q = p + 1;
  std::size_t colon = 0;
  const char* name_end = scan_name(q, end, colon);
  // A name cut by the chunk's end: the tag waits for more data.
  if (name_end == end) return nullptr;
  if (name_end == q) {
    unsure();
    return nullptr;
  }
  const std::string_view qname(q, static_cast<std::size_t>(name_end - q));
  const bool prefixed = colon != std::string_view::npos;
  bool empty = false;
  q = scan_attributes(name_end, end, empty);
  if (q == nullptr) return nullptr;

  // Prefixes this tag declares are dropped again if the tag is refused.
  const std::size_t declared_before = prefixes_.size();
  bool plain = true;
  if (open_at_.size() >= kMaxDepth || !declare_namespaces(prefixed ? qname.substr(0, colon) : "", plain) ||
      !expat_attributes(plain)) {
    prefixes_.resize(declared_before);
    unsure();
    return nullptr;
  }

  const std::string_view local = prefixed ? qname.substr(colon + 1) : qname;
  // The element is recorded before the handler sees it, so an empty element can be closed at once
  // and reaches the handler as a start followed by an end.
  open_at_.push_back(open_names_.size());
  open_names_.append(qname);
  phase_ = Phase::Content;
  if (!call([&] { handler_.start(local, XmlAttributes(attrs_.data())); })) return nullptr;
  if (empty && !close_element(local)) return nullptr;
  return q;
}

const char* FastXml::end_tag(const char* p, const char* end) {
  const char* q = p + 2;
  std::size_t colon = 0;
  const char* name_end = scan_name(q, end, colon);
  if (name_end == end) return nullptr;
  const std::string_view qname(q, static_cast<std::size_t>(name_end - q));
  q = name_end;
  while (q < end && is_space(*q)) ++q;
  if (q == end) return nullptr;
  // The name must match the innermost open element exactly, prefix included, and may be followed
  // only by whitespace before '>'.
  if (*q != '>' || open_at_.empty() ||
      std::string_view(open_names_).substr(open_at_.back()) != qname) {
    unsure();
    return nullptr;
  }
  const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
  if (!close_element(local)) return nullptr;
  return q + 1;
}

const char* FastXml::parse(const char* p, const char* end, bool last) {
  while (p < end && status_ == Status::Going) {
    const char* next = nullptr;
    switch (phase_) {
      case Phase::Start:
        // Six bytes tell "<?xml " apart from other starts; fewer wait for more data unless this is
        // the last of the input.
        if (end - p < 6 && !last) return p;
        if (end - p >= 6 && std::memcmp(p, "<?xml", 5) == 0 && is_space(p[5])) {
          next = declaration(p, end);
          if (next != nullptr) phase_ = Phase::Prolog;
          break;
        }
        // Without a declaration the document goes straight to the prolog.
        phase_ = Phase::Prolog;
        continue;
      case Phase::Prolog:
      case Phase::Epilog:
        while (p < end && is_space(*p)) ++p;
        if (p == end) return p;
        // Text before the root element, or anything but whitespace after it, is refused.
        if (phase_ == Phase::Epilog || *p != '<') {
          unsure();
          return p;
        }
        if (end - p < 2) {
          next = nullptr;
          break;
        }
        // A DOCTYPE, comment, processing instruction or end tag before the root is left to expat.
        if (p[1] == '!' || p[1] == '?' || p[1] == '/') {
          unsure();
          return p;
        }
        next = start_tag(p, end);
        break;
      case Phase::Content:
        if (*p == '<') {
          if (end - p < 2) {
            next = nullptr;
          } else if (p[1] == '/') {
            next = end_tag(p, end);
          } else if (p[1] == '!' || p[1] == '?') {
            unsure();
            return p;
          } else {
            next = start_tag(p, end);
          }
        } else if (*p == '&') {
          next = reference(p, end, last, nullptr);
        } else {
          next = text(p, end, last);
          // Text returning where it began with status Going means it stopped at a cut character or
          // a ']' near the end.
          if (next == p && status_ == Status::Going) {
            // Only a cut character or "]" is left: wait for the rest.
            if (last) unsure();
            return p;
          }
        }
        break;
    }
    // Null with the status still Going means the token is incomplete: p stays at its start so feed
    // keeps it; at the end of input an incomplete token is refused instead.
    if (next == nullptr) {
      if (status_ == Status::Going && last) unsure();
      return p;
    }
    p = next;
  }
  return p;
}

FastXml::Status FastXml::feed(const char* data, std::size_t size) {
  if (status_ != Status::Going) return status_;
  const char* p = data;
  const char* const end = data + size;
  if (!pending_.empty()) {
    // Complete the token cut by the last chunk with as little of this one as
    // it takes: `pending_` is what was kept, then the first `taken` bytes here.
    std::size_t held = pending_.size();
    std::size_t taken = 0;
    // The step doubles, 256, 512, 1024 and on, so a short cut token costs little copying while a
    // long one is completed in few rounds.
    std::size_t step = 256;
    for (;;) {
      const std::size_t more = std::min(step, size - taken);
      pending_.append(data + taken, more);
      taken += more;
      const char* stop = parse(pending_.data(), pending_.data() + pending_.size(), false);
      if (status_ != Status::Going) return status_;
      const auto consumed = static_cast<std::size_t>(stop - pending_.data());
      // Parsing got past every kept byte, so the rest of this chunk is read in place: with 10
      // bytes kept and a stop at 40, reading resumes at data + 30.
      if (consumed >= held) {
        p = data + (consumed - held);
        pending_.clear();
        break;
      }
      // Part of what was kept is read (a text's end); the rest waits for more.
      pending_.erase(0, consumed);
      held -= consumed;
      // The whole chunk went into pending_ and the token is still incomplete.
      if (taken == size) return status_;
      if (pending_.size() > kMaxToken) {
        unsure();
        return status_;
      }
      step *= 2;
    }
  }
  const char* stop = parse(p, end, false);
  if (status_ != Status::Going) return status_;
  // The unparsed tail, an incomplete token, waits for the next feed.
  pending_.assign(stop, end);
  if (pending_.size() > kMaxToken) unsure();
  return status_;
}

FastXml::Status FastXml::finish() {
  if (status_ != Status::Going) return status_;
  if (!pending_.empty()) {
    const char* stop = parse(pending_.data(), pending_.data() + pending_.size(), true);
    if (status_ != Status::Going) return status_;
    // Anything the final parse could not use is refused.
    if (stop != pending_.data() + pending_.size()) unsure();
  }
  // Done only once the root has closed: empty input or an element left open gives Unsure.
  if (status_ == Status::Going) status_ = phase_ == Phase::Epilog ? Status::Done : Status::Unsure;
  return status_;
}

}  // namespace twk_core::fileparser::xlsx::internal
