#include "desktop/strict_json.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace twk_desktop {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A SAX pass that only tracks the keys of each open object and stops at the
// first key seen twice in the same object.
class DuplicateKeyCheck {
 public:
  using json = nlohmann::ordered_json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return true; }
  bool start_object(std::size_t) {
    open_.emplace_back(std::in_place);
    return true;
  }
  bool key(string_t& name) {
    if (open_.back()->insert(name).second) return true;
    duplicate_ = true;
    return false;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.emplace_back(std::nullopt);
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  [[nodiscard]] bool found_duplicate() const { return duplicate_; }

 private:
  // One entry per open container: the keys so far for an object, none for an array.
  std::vector<std::optional<std::set<std::string>>> open_;
  bool duplicate_ = false;
};

}  // namespace

std::variant<nlohmann::ordered_json, StrictJsonError> parse_strict_json(std::string_view text) {
  if (text.starts_with(kUtf8Bom)) return StrictJsonError::Malformed;
  auto value = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return StrictJsonError::Malformed;
  DuplicateKeyCheck check;
  nlohmann::ordered_json::sax_parse(text, &check);
  if (check.found_duplicate()) return StrictJsonError::DuplicateKey;
  return value;
}

}  // namespace twk_desktop
