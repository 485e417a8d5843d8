/*
 * Turns a Batch of patches and scripts into JSON text for the page, and turns JSON text from the
 * page back into a PageMessage. Output is built by hand with string appends: append_patch picks
 * the fields for each op. Every string goes through append_string, which repairs invalid UTF-8 and
 * then writes a literal that is valid both as JSON and as a script string. Input is parsed by
 * nlohmann::json with exceptions off, and a missing or mistyped required field yields nullopt.
 * kEventNames serves both directions of the event name mapping.
 */
#include "ui/protocol.h"

#include <array>

#include <nlohmann/json.hpp>

#include "core/util/utf8.h"

namespace twk_ui {

namespace {

// The position of each name is the EventKind value it stands for. event_kind_name indexes by the
// enum value and event_kind_from_name casts the found index back, so this order must follow the
// enumeration.
constexpr std::array<const char*, 9> kEventNames = {"click",    "input",    "keydown",   "scroll", "dragenter",
                                                    "dragover", "dragleave", "drop",      "wheel"};

void append_hex4(std::string& out, unsigned v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

// Escapes already valid UTF-8 into `out` as a double-quoted literal. The output
// is both a JavaScript string literal and a JSON string.
void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  // Bytes outside the cases below are copied unchanged, including '<' and the bytes of multibyte
  // sequences other than the two separators.
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      append_hex4(out, c);
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      // E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029, which older JavaScript
      // does not allow raw inside a string literal. The guard checks the input's end before
      // reading ahead, and i then skips the two trailing bytes.
      append_hex4(out, static_cast<unsigned char>(s[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Valid input is escaped as it is; otherwise the copy returned by utf8_lossy is escaped in its
// place.
void append_string(std::string& out, std::string_view s) {
  if (twk_core::util::is_valid_utf8(s)) {
    append_quoted(out, s);
  } else {
    append_quoted(out, twk_core::util::utf8_lossy(s));
  }
}

// Writes ,"name":"value". The leading comma means a field may only follow one already written, and
// append_patch always writes "op" first. name goes out unescaped, so it must be a plain literal.
void append_field(std::string& out, const char* name, std::string_view value) {
  out += ",\"";
  out += name;
  out += "\":";
  append_string(out, value);
}

void append_number(std::string& out, const char* name, std::uint64_t v) {
  out += ",\"";
  out += name;
  out += "\":";
  out += std::to_string(v);
}

const char* op_name(PatchOp op) {
  switch (op) {
    case PatchOp::CreateElement: return "create";
    case PatchOp::CreateText: return "text";
    case PatchOp::SetAttribute: return "set_attr";
    case PatchOp::RemoveAttribute: return "remove_attr";
    case PatchOp::SetProperty: return "set_prop";
    case PatchOp::SetText: return "set_text";
    case PatchOp::Insert: return "insert";
    case PatchOp::Move: return "move";
    case PatchOp::Remove: return "remove";
    case PatchOp::Listen: return "listen";
    case PatchOp::Unlisten: return "unlisten";
    case PatchOp::Focus: return "focus";
  }
  return "remove";
}

// Writes one object with "op" first, then only the fields that op uses, in a fixed order that the
// test checks byte for byte.
void append_patch(std::string& out, const Patch& p) {
  out += "{\"op\":\"";
  out += op_name(p.op);
  out += '"';
  switch (p.op) {
    case PatchOp::CreateElement:
      append_number(out, "id", p.id);
      append_field(out, "tag", p.name);
      if (p.svg) out += ",\"ns\":\"svg\"";
      break;
    case PatchOp::CreateText:
    case PatchOp::SetText:
      append_number(out, "id", p.id);
      append_field(out, "text", p.value);
      break;
    case PatchOp::SetAttribute:
    case PatchOp::SetProperty:
      append_number(out, "id", p.id);
      append_field(out, "name", p.name);
      append_field(out, "value", p.value);
      break;
    case PatchOp::RemoveAttribute:
      append_number(out, "id", p.id);
      append_field(out, "name", p.name);
      break;
    case PatchOp::Insert:
    case PatchOp::Move:
      append_number(out, "parent", p.parent);
      append_number(out, "id", p.id);
      // before is left out when it equals kAppend, so an append reaches the page with no before
      // key.
      if (p.before != kAppend) append_number(out, "before", p.before);
      break;
    case PatchOp::Remove:
      append_number(out, "id", p.id);
      break;
    case PatchOp::Listen:
      append_number(out, "id", p.id);
      append_field(out, "event", p.name);
      // prevent_always wins: when it is set, prevent_keys are not written. With neither set, no
      // prevent key appears at all.
      if (p.prevent_always) {
        out += ",\"prevent\":true";
      } else if (!p.prevent_keys.empty()) {
        out += ",\"prevent\":[";
        for (std::size_t i = 0; i < p.prevent_keys.size(); ++i) {
          if (i) out += ',';
          append_string(out, p.prevent_keys[i]);
        }
        out += ']';
      }
      if (p.stop) out += ",\"stop\":true";
      break;
    case PatchOp::Unlisten:
      append_number(out, "id", p.id);
      append_field(out, "event", p.name);
      break;
    case PatchOp::Focus:
      append_number(out, "id", p.id);
      append_number(out, "req", p.request);
      break;
  }
  out += '}';
}

// Accepts only a non-negative integer that fits in 32 bits. -1 and "1" fail the unsigned check,
// 4294967296 fails the bound, and a missing key also yields nullopt.
std::optional<NodeId> node_id(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto v = it->get<std::uint64_t>();
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<NodeId>(v);
}

// A message needs a known event name and a valid target. Every other field is optional: a missing
// or mistyped one falls back to an empty string, 0.0 or false and does not reject the message.
std::optional<PageMessage> parse_event(const nlohmann::json& j) {
  auto name = j.find("event");
  if (name == j.end() || !name->is_string()) return std::nullopt;
  auto kind = event_kind_from_name(name->get_ref<const std::string&>());
  auto target = node_id(j, "target");
  if (!kind || !target) return std::nullopt;
  PageEvent ev;
  ev.kind = *kind;
  ev.target = *target;
  auto text = [&](const char* key) -> std::string {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto number = [&](const char* key) -> double {
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  switch (ev.kind) {
    case EventKind::Input: ev.value = text("value"); break;
    case EventKind::KeyDown: {
      ev.key = text("key");
      auto it = j.find("shift");
      ev.shift = it != j.end() && it->is_boolean() && it->get<bool>();
      ev.height = number("height");
      break;
    }
    case EventKind::Wheel:
      ev.delta = number("dy");
      ev.height = number("height");
      break;
    case EventKind::Scroll:
      ev.top = number("top");
      ev.height = number("height");
      break;
    case EventKind::DragEnter:
    case EventKind::DragOver:
    case EventKind::DragLeave:
    case EventKind::Drop: {
      auto it = j.find("paths");
      if (it != j.end() && it->is_array()) {
        for (const auto& p : *it) {
          // Non-string entries in paths are skipped one by one, and the array itself may be
          // absent.
          if (p.is_string()) ev.paths.emplace_back(p.get<std::string>());
        }
      }
      break;
    }
    case EventKind::Click: break;
  }
  return ev;
}

}  // namespace

const char* event_kind_name(EventKind kind) { return kEventNames[static_cast<std::size_t>(kind)]; }

std::optional<EventKind> event_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kEventNames.size(); ++i) {
    if (name == kEventNames[i]) return static_cast<EventKind>(i);
  }
  return std::nullopt;
}

// Reserves room for the text plus its two quotes; escapes can still grow the string beyond that.
std::string js_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_string(out, text);
  return out;
}

std::string to_json(const Batch& batch) {
  std::string out;
  out.reserve(64 + batch.patches.size() * 48);
  out += "{\"patches\":[";
  for (std::size_t i = 0; i < batch.patches.size(); ++i) {
    if (i) out += ',';
    append_patch(out, batch.patches[i]);
  }
  // Scripts are written with the same escaper, so their quotes come out as \".
  out += "],\"scripts\":[";
  for (std::size_t i = 0; i < batch.scripts.size(); ++i) {
    if (i) out += ',';
    append_string(out, batch.scripts[i]);
  }
  out += "]}";
  return out;
}

std::optional<PageMessage> parse_page_message(std::string_view json) {
  // With exceptions off, text that is not JSON parses to a discarded value. That value fails the
  // object check below and yields nullopt.
  auto j = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  auto type = j.find("type");
  if (type == j.end() || !type->is_string()) return std::nullopt;
  const auto& t = type->get_ref<const std::string&>();
  if (t == "event") return parse_event(j);
  if (t == "focus") {
    auto req = j.find("req");
    auto ok = j.find("ok");
    if (req == j.end() || !req->is_number_unsigned()) return std::nullopt;
    // req must be an unsigned integer; ok defaults to false when it is missing or not a boolean.
    return FocusResult{req->get<std::uint64_t>(), ok != j.end() && ok->is_boolean() && ok->get<bool>()};
  }
  return std::nullopt;
}

}  // namespace twk_ui
