// The interface state, the settings record and the headers of the views and
// controls bring in no Boost.Asio, so that a component which uses them and
// starts no task compiles without the async toolkit (its jobs and tasks have
// headers of their own). This file compiles only while that holds.
#include "desktop/components/modal.h"
#include "desktop/components/settings_save.h"
#include "desktop/components/titlebar.h"
#include "desktop/components/view_router.h"
#include "desktop/components/views/idle/idle_view.h"
#include "desktop/components/views/preview/preview_view.h"
#include "desktop/components/views/processing/processing_view.h"
#include "desktop/components/views/results/results_view.h"
#include "desktop/settings.h"
#include "desktop/state.h"
#include "desktop/update.h"
#include "desktop/web_pages.h"
#include "ui/hooks.h"

#ifdef BOOST_ASIO_DETAIL_CONFIG_HPP
#error "a header here brings in Boost.Asio: jobs and tasks belong in their own headers"
#endif
