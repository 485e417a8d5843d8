#include "core/cache/mx_cache.h"

#include <utility>

namespace twk_core::cache {

using resolver::MxLookup;

MxCache::MxCache(resolver::SharedResolver resolver) : resolver_(std::move(resolver)) {}

SharedMxCache MxCache::create(resolver::SharedResolver resolver) {
  return std::make_shared<MxCache>(std::move(resolver));
}

runtime::SharedResult<MxLookup> MxCache::entry(std::string_view domain) {
  // A plain mutex: it is held for one probe and at most one insertion and is
  // released before anything is awaited.
  std::lock_guard lock(mutex_);
  auto it = lookups_.find(domain);
  if (it == lookups_.end()) {
    it = lookups_
             .emplace(std::string(domain),
                      runtime::SharedResult<MxLookup>(resolve_for_cache(resolver_, std::string(domain))))
             .first;
  }
  return it->second;
}

runtime::Task<MxLookup> MxCache::lookup(std::string domain) {
  const runtime::SharedResult<MxLookup> shared = entry(domain);
  co_return co_await shared.wait();
}

const MxLookup* MxCache::finished(std::string_view domain) const {
  std::lock_guard lock(mutex_);
  const auto it = lookups_.find(domain);
  return it == lookups_.end() ? nullptr : it->second.peek();
}

void MxCache::when_finished(std::string_view domain, const runtime::Executor& ex, std::function<void()> done) {
  entry(domain).on_finished(ex, std::move(done));
}

std::size_t MxCache::size() const {
  std::lock_guard lock(mutex_);
  return lookups_.size();
}

runtime::Task<MxLookup> resolve_for_cache(resolver::SharedResolver resolver, std::string domain) {
  co_return co_await resolver->lookup_mx(std::move(domain));
}

}  // namespace twk_core::cache
