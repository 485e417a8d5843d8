#pragma once
// The virtual tree (ui/node_base.h) and what a mounted element offers: its
// focus task, which brings in the async toolkit. Controls that only build
// trees include ui/node_base.h; code that handles onmounted events or names
// twk_ui::Task includes this header.
#include <memory>
#include <utility>

#include "core/runtime/asio.h"
#include "ui/host.h"
#include "ui/node_base.h"

namespace twk_ui {

using twk_core::runtime::Task;

// A mounted element, handed to onmounted handlers.
class MountedElement {
 public:
  MountedElement() = default;
  MountedElement(NodeId id, detail::Engine* ui, std::weak_ptr<bool> alive)
      : id_(id), ui_(ui), alive_(std::move(alive)) {}
  NodeId id() const { return id_; }
  // Asks the page to focus the element; true when it did. Await it from an
  // interface task; a failure (element gone, page refused) is harmless and
  // may be ignored.
  Task<bool> set_focus() const;

 private:
  NodeId id_ = 0;
  detail::Engine* ui_ = nullptr;
  std::weak_ptr<bool> alive_;
};

struct MountedEvent {
  MountedElement element;
};

}  // namespace twk_ui
