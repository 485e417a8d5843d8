#pragma once
// MxCache: the per-run memo of MX lookups. Every distinct domain text (compared
// byte for byte) costs one lookup, shared by every address that carries it,
// however many wait at once; failed outcomes are kept like answers.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/resolver/mx_resolver.h"
#include "core/runtime/shared_result.h"

namespace twk_core::cache {

class MxCache;
using SharedMxCache = std::shared_ptr<MxCache>;

class MxCache {
 public:
  explicit MxCache(resolver::SharedResolver resolver);
  // An empty cache behind a shared handle, as a run holds it.
  static SharedMxCache create(resolver::SharedResolver resolver);

  MxCache(const MxCache&) = delete;
  MxCache& operator=(const MxCache&) = delete;

  // A copy of the outcome of the one lookup of `domain` in this cache. The map
  // lock covers only the probe and insertion, never the wait for DNS; a lookup
  // goes on for the other waiters when the waiter that started it is cancelled.
  runtime::Task<resolver::MxLookup> lookup(std::string domain);

  // Distinct domain texts asked so far.
  std::size_t size() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  resolver::SharedResolver resolver_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, runtime::SharedResult<resolver::MxLookup>, Hash, std::equal_to<>>
      lookups_;
};

// One lookup for the cache: owns its resolver handle and its copy of the domain.
runtime::Task<resolver::MxLookup> resolve_for_cache(resolver::SharedResolver resolver,
                                                    std::string domain);

}  // namespace twk_core::cache
