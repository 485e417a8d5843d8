#include "tests/support/journey_peers.h"

namespace twk_test {

std::vector<std::string> journey_dns_options() {
  return {
      "--mx-host=good.test,mx.good.test,10",
      "--mx-host=catchall.test,mx.catchall.test,10",
      // A name that exists with nothing a mail sender could use.
      "--txt-record=bare.test,no mail here",
  };
}

JourneyPeers::JourneyPeers(bool with_mail_server) : dns_(journey_dns_options()) {
  if (with_mail_server) smtp_.emplace();
}

}  // namespace twk_test
