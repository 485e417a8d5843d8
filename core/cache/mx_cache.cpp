#include "core/cache/mx_cache.h"

#include <optional>
#include <utility>

#include "core/runtime/checkpoint.h"

namespace twk_core::cache {

using resolver::MxLookup;

MxCache::MxCache(resolver::SharedResolver resolver, runtime::AbortFlag stop)
    : resolver_(std::move(resolver)), stop_(std::move(stop)) {}

SharedMxCache MxCache::create(resolver::SharedResolver resolver, runtime::AbortFlag stop) {
  return std::make_shared<MxCache>(std::move(resolver), std::move(stop));
}

// The lock is a plain mutex: it is held for one probe and at most one insertion
// (or the hand-over of a finished outcome) and is released before anything is
// awaited.
MxCache::Entry& MxCache::entry(std::string_view domain) {
  auto it = lookups_.find(domain);
  if (it == lookups_.end()) {
    it = lookups_
             .emplace(std::string(domain),
                      Entry(std::in_place_index<0>, resolve_for_cache(resolver_, stop_, std::string(domain))))
             .first;
  }
  return it->second;
}

const MxLookup* MxCache::settled(Entry& entry) {
  if (const auto* outcome = std::get_if<MxLookup>(&entry)) return outcome;
  auto& shared = std::get<runtime::SharedResult<MxLookup>>(entry);
  if (shared.peek() == nullptr) return nullptr;
  MxLookup outcome = shared.take();
  entry = std::move(outcome);
  return &std::get<MxLookup>(entry);
}

runtime::Task<MxLookup> MxCache::lookup(std::string domain) {
  std::optional<MxLookup> ready;
  runtime::SharedResult<MxLookup> shared;
  {
    std::lock_guard lock(mutex_);
    Entry& e = entry(domain);
    if (const MxLookup* outcome = settled(e)) {
      ready.emplace(*outcome);
    } else {
      shared = std::get<runtime::SharedResult<MxLookup>>(e);
    }
  }
  if (ready) co_return std::move(*ready);
  co_return co_await shared.wait();
}

void MxCache::when_finished(std::string_view domain, const runtime::Executor& ex, std::function<void()> done) {
  runtime::SharedResult<MxLookup> shared;
  {
    std::lock_guard lock(mutex_);
    Entry& e = entry(domain);
    if (settled(e) == nullptr) shared = std::get<runtime::SharedResult<MxLookup>>(e);
  }
  if (shared) {
    shared.on_finished(ex, std::move(done));
  } else {
    done();
  }
}

std::size_t MxCache::size() const {
  std::lock_guard lock(mutex_);
  return lookups_.size();
}

// The lookup starts where its task first runs, which may be in a step that was
// queued on the run's strand ahead of the run's abort: the flag is asked here.
runtime::Task<MxLookup> resolve_for_cache(resolver::SharedResolver resolver, runtime::AbortFlag stop,
                                          std::string domain) {
  runtime::stop_if_aborted(stop);
  co_return co_await resolver->lookup_mx(std::move(domain));
}

}  // namespace twk_core::cache
