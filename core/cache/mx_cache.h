#pragma once
// MxCache: the per-run memo of MX lookups. Every distinct domain text (compared
// byte for byte) costs one lookup, shared by every address that carries it,
// however many wait at once; failed outcomes are kept like answers. Given its
// run's abort flag, it starts no lookup once the flag is raised.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include <boost/unordered/unordered_flat_map.hpp>

#include "core/resolver/mx_resolver.h"
#include "core/runtime/abort_flag.h"
#include "core/runtime/shared_result.h"

namespace twk_core::cache {

class MxCache;
using SharedMxCache = std::shared_ptr<MxCache>;

class MxCache {
 public:
  explicit MxCache(resolver::SharedResolver resolver, runtime::AbortFlag stop = {});
  // An empty cache behind a shared handle, as a run holds it; `stop` is the
  // run's abort flag.
  static SharedMxCache create(resolver::SharedResolver resolver, runtime::AbortFlag stop = {});

  MxCache(const MxCache&) = delete;
  MxCache& operator=(const MxCache&) = delete;

  // A copy of the outcome of the one lookup of `domain` in this cache. The map
  // lock covers only the probe and insertion, never the wait for DNS; a lookup
  // goes on for the other waiters when the waiter that started it is cancelled.
  runtime::Task<resolver::MxLookup> lookup(std::string domain);

  // For a caller that checks many addresses in one task without a wait per
  // address: once the lookup of `domain` has finished, calls `use` with its
  // outcome in place (under the cache's lock: `use` must be quick and must not
  // call the cache) and returns true; false while it runs or when it was never
  // asked. Rethrows what escaped the lookup.
  template <class Use>
  bool visit_finished(std::string_view domain, Use&& use) {
    std::lock_guard lock(mutex_);
    const auto it = lookups_.find(domain);
    if (it == lookups_.end()) return false;
    const resolver::MxLookup* outcome = settled(it->second);
    if (outcome == nullptr) return false;
    use(*outcome);
    return true;
  }

  // Calls `done` once the one lookup of `domain` has finished (at once when it
  // has), making the entry and starting the lookup on `ex` when this is its
  // first party; `done` may run on any thread and must not throw.
  void when_finished(std::string_view domain, const runtime::Executor& ex, std::function<void()> done);

  // Distinct domain texts asked so far.
  std::size_t size() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // One domain text: its shared lookup while that runs (and until a party
  // notices its end), then the outcome alone, so that a finished domain keeps
  // no more than its answer.
  using Entry = std::variant<runtime::SharedResult<resolver::MxLookup>, resolver::MxLookup>;

  // With the lock held: the entry of `domain`, made (its lookup not started)
  // when missing.
  Entry& entry(std::string_view domain);

  // With the lock held: the outcome of an entry whose lookup has finished (from
  // then on kept in place of the shared lookup), or nullptr while it runs.
  static const resolver::MxLookup* settled(Entry& entry);

  resolver::SharedResolver resolver_;
  runtime::AbortFlag stop_;
  mutable std::mutex mutex_;
  // A flat table: a probe touches one group of slots, not a chain of nodes.
  boost::unordered_flat_map<std::string, Entry, Hash, std::equal_to<>> lookups_;
};

// One lookup for the cache: owns its resolver handle and its copy of the
// domain. Once `stop` is raised it asks the resolver nothing and ends as an
// aborted wait does.
runtime::Task<resolver::MxLookup> resolve_for_cache(resolver::SharedResolver resolver, runtime::AbortFlag stop,
                                                    std::string domain);

}  // namespace twk_core::cache
