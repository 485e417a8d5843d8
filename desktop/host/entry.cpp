#include "desktop/host/entry.h"

#include <cstdlib>
#include <future>
#include <thread>

#include <curl/curl.h>

#include "core/runtime/runtime.h"
#include "desktop/host/launch.h"
#include "desktop/stored_settings.h"
#include "desktop/window_description.h"

namespace twk_desktop::host {

SettingsData load_settings_or_defaults(Result<SettingsData> (*load)()) {
  // Whatever goes wrong with the file, the program starts: an exception
  // (memory, say) ends in the defaults like an error does.
  try {
    auto loaded = load();
    if (loaded.ok()) return std::move(loaded).value();
  } catch (...) {
  }
  return SettingsData::defaults();
}

int run_desktop(twk_ui::Node (*root)(), DesktopHost::Options options) {
  SettingsData settings = load_settings_or_defaults();
  LaunchConfig config;
  config.window = describe_window(settings);
  STORED_SETTINGS.set(std::move(settings));
  // Once, before any thread that might make a request exists.
  curl_global_init(CURL_GLOBAL_DEFAULT);

  auto runtime = std::make_unique<twk_core::runtime::Runtime>();
  auto blocking = std::make_unique<twk_core::runtime::BlockingPool>();
  config.runtime = runtime->executor();
  config.blocking = blocking->executor();
  config.host = options;
  launch_desktop(config, root);

  // The window is gone. A settings save made by the last change is a short
  // file write: give the blocking pool a moment, then end without waiting for
  // anything longer (an export, the update request, a check run).
  std::promise<void> joined;
  auto done = joined.get_future();
  std::thread joiner([pool = blocking.get(), &joined] {
    pool->join();
    joined.set_value();
  });
  if (done.wait_for(kExitGrace) != std::future_status::ready) {
    std::_Exit(0);
  }
  joiner.join();
  runtime->shutdown();
  return 0;
}

}  // namespace twk_desktop::host
