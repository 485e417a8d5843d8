#pragma once
// What the application root needs from outside the interface besides the
// platform's dialogs and runtime: the resolver factory, the update check, the
// mailbox prober factory and the browser opener. The entry provides the real
// ones; tests provide loopback peers and fakes through the same record. The
// root provides it as context (found with use_context<AppDeps>()).
#include <functional>
#include <memory>

#include "desktop/components/views/processing/validation_task.h"
#include "desktop/resolver_hook.h"
#include "desktop/update.h"
#include "desktop/web_pages.h"

namespace twk_desktop::components::app {

struct AppDeps {
  // Called once per window, inside the root's first render.
  ResolverFactory make_resolver;
  // Blocking: run on the blocking pool, at start-up and from the settings panel.
  std::function<UpdateCheckOutcome()> check_for_update;
  // Builds each check run's mailbox prober.
  views::processing::ProberFactory make_prober;
  // Starts the browser for a trusted page address.
  std::shared_ptr<const UrlOpener> url_opener;

  // The system resolver, the product site's manifest, the SMTP prober and the
  // system's opener.
  static AppDeps real();
};

}  // namespace twk_desktop::components::app
