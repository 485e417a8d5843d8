#pragma once
// The interface hook that creates the MX resolver once and provides it, or the
// error of its creation, as the resolver context.
#include <functional>
#include <optional>

#include "core/error/app_error.h"
#include "core/resolver/system_resolver.h"
#include "ui/signal.h"

namespace twk_desktop {

using ResolverFactory = std::function<twk_core::resolver::ResolverContext()>;

// On the first render: calls `factory` once, copies a creation error into
// `error_slot` and provides the outcome as context (ResolverContext). Later
// renders return the kept outcome and create nothing.
twk_core::resolver::ResolverContext init_resolver_hook(
    twk_ui::Signal<std::optional<twk_core::error::AppError>> error_slot,
    const ResolverFactory& factory = twk_core::resolver::new_system_resolver);

}  // namespace twk_desktop
