/*
 * Fills AppDeps with the production pieces: the system resolver factory, the update check, the
 * default prober factory and the system URL opener.
 */
#include "desktop/components/app_deps.h"

#include "core/resolver/system_resolver.h"

namespace twk_desktop::components::app {

AppDeps AppDeps::real() {
  AppDeps deps;
  deps.make_resolver = twk_core::resolver::new_system_resolver;
  deps.check_for_update = [] { return twk_desktop::check_for_update(); };
  deps.make_prober = views::processing::default_prober_factory();
  deps.url_opener = system_url_opener();
  return deps;
}

}  // namespace twk_desktop::components::app
