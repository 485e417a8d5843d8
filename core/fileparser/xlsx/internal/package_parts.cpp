/*
 * Reads package relationships and parses package parts. read_relationships finds a part's .rels
 * part, parses it with RelationshipsHandler, and resolves each internal target to a part name
 * relative to the package root. parse_part streams a part's bytes through read_piped into
 * XmlStream. parse_part_fast does the same with FastXml, but answers false when that parser cannot
 * decide, leaving the choice of what to do next to the caller. find_relationship picks the first
 * relationship whose type ends in a given path step.
 */
#include "core/fileparser/xlsx/internal/package_parts.h"

#include "core/fileparser/xlsx/internal/piped_read.h"
#include "core/fileparser/xlsx/internal/xml_fast.h"
#include "core/fileparser/xlsx/internal/xml_stream.h"
#include "core/util/percent.h"

namespace twk_core::fileparser::xlsx::internal {
namespace {

class RelationshipsHandler final : public XmlHandler {
 public:
  RelationshipsHandler(std::string_view source, std::vector<Relationship>& out) : source_(source), out_(out) {}

  void start(std::string_view local, const XmlAttributes& a) override {
    if (local != "Relationship") return;
    const char* id = a.get("Id");
    const char* type = a.get("Type");
    const char* target = a.get("Target");
    const char* mode = a.get("TargetMode");
    // An entry without Id, Type or Target is skipped silently.
    if (id == nullptr || type == nullptr || target == nullptr) return;
    Relationship rel{id, type, {}};
    // An external target is not a part name, so its target stays empty.
    if (mode == nullptr || std::string_view(mode) != "External") rel.target = resolve_target(source_, target);
    // Past the limit, the handler sets failure and adds nothing more.
    if (out_.size() >= kMaxPartEntries) {
      failure = "more than " + std::to_string(kMaxPartEntries) + " relationships";
      return;
    }
    out_.push_back(std::move(rel));
  }
  void end(std::string_view) override {}

 private:
  std::string_view source_;
  std::vector<Relationship>& out_;
};

}  // namespace

// Resolves a target against the folder of source_part. A leading slash or backslash starts at the
// package root, and ".." never climbs above it. For example, "../media/a.png" from
// "xl/drawings/d1.xml" becomes "xl/media/a.png".
std::string resolve_target(std::string_view source_part, std::string_view target) {
  // Percent escapes are decoded first; a malformed escape is kept as it is.
  const std::string decoded = *util::percent_decode(target, util::MalformedEscape::Keep);
  std::vector<std::string> steps;
  std::string_view rest(decoded);
  if (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) {
    rest.remove_prefix(1);
  } else {
    const auto slash = source_part.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : source_part.substr(0, slash);
    // Empty steps, as from doubled slashes, are dropped. Only '/' separates the source part's
    // folders.
    while (!folder.empty()) {
      const auto cut = folder.find('/');
      const std::string_view step = folder.substr(0, cut);
      if (!step.empty()) steps.emplace_back(step);
      if (cut == std::string_view::npos) break;
      folder.remove_prefix(cut + 1);
    }
  }
  for (;;) {
    const auto cut = rest.find_first_of("/\\");
    const std::string_view step = rest.substr(0, cut);
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.emplace_back(step);
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  std::string out;
  for (const std::string& step : steps) {
    if (!out.empty()) out.push_back('/');
    out += step;
  }
  return out;
}

// For example, "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and a name without a folder
// gives "_rels/<name>.rels".
std::string relationships_part(std::string_view source_part) {
  const auto slash = source_part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(source_part) + ".rels";
  return std::string(source_part.substr(0, slash)) + "/_rels/" + std::string(source_part.substr(slash + 1)) + ".rels";
}

Result<std::vector<Relationship>> read_relationships(ZipPackage& zip, std::string_view source_part,
                                                     std::uint64_t max_bytes) {
  std::vector<Relationship> rels;
  const std::string part = relationships_part(source_part);
  // A part without a relationships part has no relationships, which is not an error.
  if (!zip.has(part)) return rels;
  RelationshipsHandler handler(source_part, rels);
  auto parsed = parse_part(zip, part, handler, max_bytes);
  if (!parsed) return std::move(parsed).error();
  return rels;
}

Result<void> parse_part(ZipPackage& zip, std::string_view part, XmlHandler& handler, std::uint64_t max_bytes) {
  XmlStream xml(handler, std::string(part));
  auto read = read_piped(zip, part, max_bytes, [&xml](const char* data, std::size_t size) { return xml.feed(data, size); });
  // A read failure is returned before finish, so a cut-off part is not reported as an XML error.
  if (!read) return read;
  return xml.finish();
}

Result<bool> parse_part_fast(ZipPackage& zip, std::string_view part, XmlHandler& handler, std::uint64_t max_bytes) {
  FastXml fast(handler, std::string(part));
  auto read = read_piped(zip, part, max_bytes, [&fast](const char* data, std::size_t size) {
    // Returning false stops reading once the parser is done, halted, failed or unsure.
    return fast.feed(data, size) == FastXml::Status::Going;
  });
  FastXml::Status status = fast.status();
  // Only a parser still going needs the read result and a finish. Otherwise the parser's own
  // status stands, even if the read failed.
  if (status == FastXml::Status::Going) {
    if (!read) return std::move(read).error();
    status = fast.finish();
  }
  switch (status) {
    case FastXml::Status::Done:
    case FastXml::Status::Halted:
      return true;
    case FastXml::Status::Failed:
      return fast.error();
    case FastXml::Status::Going:
    // Unsure, or still going after finish, gives false rather than an error.
    case FastXml::Status::Unsure:
      break;
  }
  return false;
}

const Relationship* find_relationship(const std::vector<Relationship>& rels, std::string_view type_suffix) {
  for (const Relationship& rel : rels) {
    const std::string_view type(rel.type);
    // The type must end in "/" plus the suffix. For example, "worksheet" matches
    // ".../relationships/worksheet" but not a type ending in "xworksheet".
    if (type.size() > type_suffix.size() && type.substr(type.size() - type_suffix.size()) == type_suffix &&
        type[type.size() - type_suffix.size() - 1] == '/') {
      return &rel;
    }
  }
  return nullptr;
}

}  // namespace twk_core::fileparser::xlsx::internal
