#pragma once
// Part names and relationships of an OPC package (the container of XLSX).
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/fileparser/xlsx/internal/zip_package.h"

namespace twk_core::fileparser::xlsx::internal {

struct Relationship {
  std::string id;
  std::string type;
  std::string target;  // resolved part name; empty for external targets
};

// The part a relationship target names, seen from `source_part` ("" for the
// package root): absolute targets start at the root, relative ones at the
// source part's folder; "." and ".." steps and %XX escapes are resolved.
std::string resolve_target(std::string_view source_part, std::string_view target);

// The relationships part of `source_part`: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string relationships_part(std::string_view source_part);

// The relationships of `source_part`; none when it has no relationships part.
Result<std::vector<Relationship>> read_relationships(ZipPackage& zip, std::string_view source_part,
                                                     std::uint64_t max_bytes);

class XmlHandler;

// Streams the named part through `handler` as it inflates.
Result<void> parse_part(ZipPackage& zip, std::string_view part, XmlHandler& handler, std::uint64_t max_bytes);

// The same with FastXml (xml_fast.h): true when it read the part; false when
// it could not vouch for it, and the part must be read again with
// parse_part by a handler that starts afresh (what this one passed on, too).
Result<bool> parse_part_fast(ZipPackage& zip, std::string_view part, XmlHandler& handler, std::uint64_t max_bytes);

// The first relationship whose type ends with "/" + `type_suffix`, or null.
const Relationship* find_relationship(const std::vector<Relationship>& rels, std::string_view type_suffix);

}  // namespace twk_core::fileparser::xlsx::internal
