#pragma once
// The host side of the page protocol, shared by the window and the test pipe:
// batches go to the page once its runtime is loaded (and the whole tree again
// after a reload); page messages go to the framework, with the native paths of
// file drags filled in. Runs on the interface thread only.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/host/file_drop.h"
#include "desktop/host/page_mirror.h"
#include "ui/host.h"

namespace twk_desktop::host {

// How the bridge reaches the page.
class PageTransport {
 public:
  virtual ~PageTransport() = default;
  // window.twkReceive(<batch json>)
  virtual void deliver_batch(const std::string& json) = 0;
  // window.twkNativeDrag(<drag json>)
  virtual void deliver_native_drag(const std::string& json) = 0;
};

class PageBridge final : public twk_ui::Host {
 public:
  explicit PageBridge(PageTransport& transport) : transport_(transport) {}

  void set_sink(twk_ui::PageSink* sink) { sink_ = sink; }

  void apply(const twk_ui::Batch& batch) override;

  // A text the page posted: a protocol message, or the runtime's "ready".
  void page_message(std::string_view json);

  // A file drag the window took before the engine saw it.
  void native_drag(const FileDrag& drag);

 private:
  void on_ready();
  void track_focus(const twk_ui::Batch& batch);
  void deliver(const twk_ui::Batch& batch);

  PageTransport& transport_;
  twk_ui::PageSink* sink_ = nullptr;
  PageMirror mirror_;
  bool ready_ = false;
  twk_ui::Batch waiting_;                 // focus requests and scripts made before the page loaded
  std::set<std::uint64_t> focus_in_page_;  // focus requests the page has not answered yet
  std::uint64_t input_seen_ = 0;  // the latest input message handed to the framework
  std::uint64_t next_drag_ = 1;
  std::map<std::uint64_t, std::vector<std::filesystem::path>> drag_paths_;
};

}  // namespace twk_desktop::host
