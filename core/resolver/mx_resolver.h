#pragma once
// The DNS interface of the engine: one asynchronous MX lookup per call. The
// application creates one resolver and shares it by reference count.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error/expected.h"
#include "core/runtime/asio.h"

namespace twk_core::resolver {

struct MxRecord {
  std::string exchange;  // as answered ("." for the root)
  std::uint16_t preference = 0;

  friend bool operator==(const MxRecord&, const MxRecord&) = default;
};

enum class MxLookupError : std::uint8_t {
  NoSuchDomain = 0,
  LookupFailed = 1,
};

// The records in answer order, or why there are none.
using MxLookup = error::Expected<std::vector<MxRecord>, MxLookupError>;

class MxResolver {
 public:
  virtual ~MxResolver() = default;
  // Never throws for a DNS outcome; cancellation ends the wait (the query may
  // finish on its own).
  virtual runtime::Task<MxLookup> lookup_mx(std::string domain) = 0;
};

using SharedResolver = std::shared_ptr<MxResolver>;

}  // namespace twk_core::resolver
