#include "core/util/dns_name.h"

#include <cstddef>

namespace twk_core::util {

namespace {
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxWireName = 255;
}  // namespace

bool fits_dns_name(std::string_view name) {
  std::size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (++label > kMaxLabel) {
      return false;
    }
  }
  // Wire form: one length byte per label plus its bytes, then the root byte;
  // that is the text length plus two.
  return label != 0 && name.size() + 2 <= kMaxWireName;
}

}  // namespace twk_core::util
