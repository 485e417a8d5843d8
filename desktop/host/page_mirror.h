#pragma once
// A copy of the page's tree as the patches built it, so that a page that was
// loaded again (a reload) gets the whole tree in one batch and the interface
// keeps its state. Focus requests are not part of the tree and are not kept.
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/host.h"

namespace twk_desktop::host {

class PageMirror {
 public:
  void apply(const twk_ui::Batch& batch);
  // Patches that rebuild the current tree under an empty mount point.
  std::vector<twk_ui::Patch> snapshot() const;
  std::size_t size() const { return nodes_.size(); }

 private:
  struct Node {
    bool text = false;
    bool svg = false;
    std::string value;  // tag, or the text of a text node
    std::vector<std::pair<std::string, std::string>> attrs;  // in first-set order
    std::vector<std::pair<std::string, std::string>> props;
    std::vector<twk_ui::Patch> listeners;  // one Listen patch per event kind
    twk_ui::NodeId parent = 0;
    bool attached = false;
    std::vector<twk_ui::NodeId> children;
  };

  void apply(const twk_ui::Patch& p);
  void detach(twk_ui::NodeId id);
  void erase_subtree(twk_ui::NodeId id);
  std::vector<twk_ui::NodeId>& children_of(twk_ui::NodeId parent);
  void emit(twk_ui::NodeId id, std::vector<twk_ui::Patch>& out) const;

  std::unordered_map<twk_ui::NodeId, Node> nodes_;
  std::vector<twk_ui::NodeId> root_children_;
};

}  // namespace twk_desktop::host
