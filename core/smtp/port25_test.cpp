#include "core/smtp/port25.h"

#include <gtest/gtest.h>

namespace twk_core::smtp {
namespace {

TEST(NormalizeHost, TrimsDropsFinalDotsAndLowersAscii) {
  const std::pair<std::string, std::string> cases[] = {
      {"MX.Example.COM.", "mx.example.com"},
      {"  mx.a.com..\t", "mx.a.com"},
      {"\xC2\xA0mx.a.com\xE2\x80\x83", "mx.a.com"},  // no-break space, em space
      {"M\xC3\x9C.de", "m\xC3\x9C.de"},              // only ASCII letters change
      {"...", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_host(in), out) << in;
}

}  // namespace
}  // namespace twk_core::smtp
