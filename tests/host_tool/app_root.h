#pragma once
// The real application root under dependencies taken from the environment, so
// that browser and window tests run the whole App against loopback peers and
// fakes only:
//   TWK_TEST_DNS=127.0.0.1:PORT   MX lookups go to that server; unset: every
//                                 lookup fails at once (never the system's)
//   TWK_TEST_DNS_TIMEOUT_MS=N     how long each lookup waits for that server's
//                                 answer; unset: 60000. With a server that never
//                                 answers, a value longer than the test keeps
//                                 the check running for as long as it lasts
//   TWK_TEST_UPDATE=none|failed|VERSION
//                                 the update check's answer (never the network);
//                                 unset: none
//   TWK_TEST_SMTP_PORT=PORT       mailbox checks talk to 127.0.0.1:PORT for every
//                                 mail host and port-25 test; unset: a closed
//                                 loopback port and no port-25 test hosts
//   TWK_TEST_OPENED=FILE          pages the app asks to open are appended there,
//                                 one per line; no browser is ever started
// Settings come from HOME, as in the product.
#include "ui/node_base.h"

namespace twk_host_tool {

twk_ui::Node AppRoot();

}  // namespace twk_host_tool
