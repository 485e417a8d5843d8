#pragma once
// SystemMxResolver: MX lookups through a c-ares stub resolver. The c-ares
// channel is not thread-safe, so one thread of the resolver's own owns it: it
// takes requests from a queue, drives the sockets and posts every outcome back
// to the waiter's executor. Lookups may be awaited from any thread, many at once.
#include <memory>
#include <string>

#include "core/error/result.h"
#include "core/resolver/mx_resolver.h"
#include "core/resolver/resolver_config.h"

namespace twk_core::resolver {

class SystemMxResolver final : public MxResolver {
 public:
  // Starts the resolver thread; an AppError ("failed to init system resolver:
  // ...", kind System) when the stub resolver cannot be set up.
  static Result<std::shared_ptr<SystemMxResolver>> create(const ResolverConfig& config);

  // Stops the thread; every lookup still pending ends with LookupFailed.
  ~SystemMxResolver() override;
  SystemMxResolver(const SystemMxResolver&) = delete;
  SystemMxResolver& operator=(const SystemMxResolver&) = delete;

  // The query goes out when the task is first awaited. Cancelling the waiter
  // detaches it; c-ares has no per-query cancel, so the query runs to its end
  // and its outcome is dropped.
  runtime::Task<MxLookup> lookup_mx(std::string domain) override;

  class Worker;

 private:
  explicit SystemMxResolver(std::shared_ptr<Worker> worker);
  std::shared_ptr<Worker> worker_;
};

// A resolver set up from `config` (tests point it at a loopback server).
Result<SharedResolver> new_resolver(const ResolverConfig& config);

// The application's resolver: the system's DNS servers and search list,
// 5 seconds per request and 2 attempts.
Result<SharedResolver> new_system_resolver();

// What the application keeps from start-up: the shared resolver, or the
// AppError of its creation.
using ResolverContext = Result<SharedResolver>;

}  // namespace twk_core::resolver
