#pragma once
// The interface the test executable shows.
#include <memory>

#include "ui/host.h"

namespace twk_host_tool {

class ProbeApp final : public twk_ui::PageSink {
 public:
  explicit ProbeApp(twk_ui::Host& host);
  void start();
  void receive(const twk_ui::PageMessage& message) override;
  void receive_json(std::string_view json) override;

 private:
  twk_ui::Host& host_;
  int clicks_ = 0;
};

}  // namespace twk_host_tool
