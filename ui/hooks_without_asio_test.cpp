// A component that starts no task compiles without the async toolkit: the
// hooks of state and the tree builders bring in no Boost.Asio. This file
// compiles only while that holds (every Asio header includes its config).
#include "ui/hooks.h"
#include "ui/node_base.h"
#include "ui/scope.h"

#ifdef BOOST_ASIO_DETAIL_CONFIG_HPP
#error "a header of the state hooks brings in Boost.Asio: what starts tasks belongs in ui/tasks.h"
#endif
