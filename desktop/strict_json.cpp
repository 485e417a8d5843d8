#include "desktop/strict_json.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace twk_desktop {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A SAX pass that tracks the keys of the record's objects and stops at the
// first key seen twice in one of them.
class DuplicateKeyCheck {
 public:
  using json = nlohmann::ordered_json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  explicit DuplicateKeyCheck(const std::vector<JsonObjectPath>& record_objects) : records_(record_objects) {
    for (const auto& path : records_) deepest_ = std::max(deepest_, path.size());
  }

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return true; }
  bool start_object(std::size_t) {
    std::optional<JsonObjectPath> path = child_path();
    if (!path) {
      ++untracked_;
      return true;
    }
    Frame frame;
    frame.is_record = std::find(records_.begin(), records_.end(), *path) != records_.end();
    frame.path = std::move(*path);
    tracked_.push_back(std::move(frame));
    return true;
  }
  bool key(string_t& name) {
    if (untracked_ > 0) return true;
    Frame& frame = tracked_.back();
    frame.last_key = name;
    if (!frame.is_record || frame.keys.insert(name).second) return true;
    duplicate_ = true;
    return false;
  }
  bool end_object() { return close(); }
  // Nothing inside an array belongs to the record.
  bool start_array(std::size_t) {
    ++untracked_;
    return true;
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  [[nodiscard]] bool found_duplicate() const { return duplicate_; }

 private:
  // An object reached from the root through object keys alone, no deeper
  // than the deepest record object.
  struct Frame {
    JsonObjectPath path;
    std::string last_key;
    bool is_record = false;
    std::set<std::string> keys;  // a record object's keys so far
  };

  // The path of an object that opens at the current position; none when it
  // lies inside an array or deeper than any record object.
  std::optional<JsonObjectPath> child_path() const {
    if (untracked_ > 0) return std::nullopt;
    if (tracked_.empty()) return JsonObjectPath{};
    const Frame& parent = tracked_.back();
    if (parent.path.size() >= deepest_) return std::nullopt;
    JsonObjectPath path = parent.path;
    path.push_back(parent.last_key);
    return path;
  }

  bool close() {
    if (untracked_ > 0) {
      --untracked_;
    } else {
      tracked_.pop_back();
    }
    return true;
  }

  const std::vector<JsonObjectPath>& records_;
  std::size_t deepest_ = 0;
  std::vector<Frame> tracked_;  // at most one more than the deepest record path
  std::size_t untracked_ = 0;   // open containers below the tracked ones
  bool duplicate_ = false;
};

}  // namespace

twk_core::error::Expected<nlohmann::ordered_json, StrictJsonError> parse_strict_json(
    std::string_view text, const std::vector<JsonObjectPath>& record_objects) {
  if (text.starts_with(kUtf8Bom)) return StrictJsonError::Malformed;
  // The parser takes a NUL byte for the end of the input and would accept
  // whatever follows it; a NUL is never valid JSON text, wherever it stands.
  if (text.find('\0') != std::string_view::npos) return StrictJsonError::Malformed;
  auto value = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return StrictJsonError::Malformed;
  DuplicateKeyCheck check(record_objects);
  nlohmann::ordered_json::sax_parse(text, &check);
  if (check.found_duplicate()) return StrictJsonError::DuplicateKey;
  return value;
}

}  // namespace twk_desktop
