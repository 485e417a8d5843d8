#pragma once
// Opening web pages as jobs of the blocking pool (defined in
// desktop/web_pages.cpp); apart from desktop/web_pages.h because they bring in
// the async toolkit.
#include <memory>
#include <string>
#include <system_error>

#include "core/runtime/spawn_blocking.h"
#include "desktop/web_pages.h"

namespace twk_desktop {

// open_url on the blocking pool.
twk_core::runtime::Task<twk_core::runtime::JobResult<std::error_code>> open_url_job(
    twk_core::runtime::Executor pool, std::string url,
    std::shared_ptr<const UrlOpener> opener = system_url_opener());

// open_url of SITE_BASE_URL on the blocking pool.
twk_core::runtime::Task<twk_core::runtime::JobResult<std::error_code>> open_home_page_job(
    twk_core::runtime::Executor pool, std::shared_ptr<const UrlOpener> opener = system_url_opener());

}  // namespace twk_desktop
