/*
 * Creates the resolver on the first render only, copies a creation failure into the error slot,
 * and provides the kept outcome, resolver or error, as context.
 */
#include "desktop/resolver_hook.h"

#include "ui/hooks.h"

namespace twk_desktop {

using twk_core::resolver::ResolverContext;

twk_core::resolver::ResolverContext init_resolver_hook(
    twk_ui::Signal<std::optional<twk_core::error::AppError>> error_slot, const ResolverFactory& factory) {
  const ResolverContext& kept = twk_ui::use_hook([&] {
    ResolverContext created = factory();
    if (!created) error_slot.set(created.error());
    return created;
  });
  return twk_ui::provide_context<ResolverContext>(kept);
}

}  // namespace twk_desktop
