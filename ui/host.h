#pragma once
// The boundary between the interface framework and whatever shows its tree: the
// window's web view, the in-memory test DOM, a browser over a pipe. The framework
// sends one Batch per step to a Host; the host hands page messages back to a
// PageSink. ui/PROTOCOL.md gives the JSON form of both directions.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace twk_ui {

using NodeId = std::uint32_t;

// The page's mount point. Also "append" when it stands in Patch::before, where
// the mount point can never appear.
inline constexpr NodeId kRootNode = 0;
inline constexpr NodeId kAppend = 0;

enum class PatchOp : std::uint8_t {
  CreateElement,    // id, name = tag, svg
  CreateText,       // id, value = text
  SetAttribute,     // id, name, value
  RemoveAttribute,  // id, name
  SetProperty,      // id, name, value
  SetText,          // id, value = text
  Insert,           // parent, id, before
  Move,             // parent, id, before
  Remove,           // id (and its subtree)
  Listen,           // id, name = event kind, prevent*, stop
  Unlisten,         // id, name = event kind
  Focus,            // id, request
};

struct Patch {
  PatchOp op = PatchOp::Remove;
  NodeId id = 0;
  NodeId parent = kRootNode;
  NodeId before = kAppend;
  bool svg = false;
  bool prevent_always = false;
  bool stop = false;
  std::string name;
  std::string value;
  std::vector<std::string> prevent_keys;
  std::uint64_t request = 0;
};

// One step's output: the patches in order, then the scripts of the same step.
struct Batch {
  std::vector<Patch> patches;
  std::vector<std::string> scripts;
  bool empty() const { return patches.empty() && scripts.empty(); }
};

class Host {
 public:
  virtual ~Host() = default;
  // Called on the interface thread; batches are applied in the order given.
  virtual void apply(const Batch& batch) = 0;
};

enum class EventKind : std::uint8_t { Click, Input, KeyDown, Scroll, DragEnter, DragOver, DragLeave, Drop, Wheel };

// The listener kind's name on the wire ("click", "keydown", "dragover", ...).
const char* event_kind_name(EventKind kind);

// One user event as the page reports it (drag paths filled in by the host).
struct PageEvent {
  EventKind kind = EventKind::Click;
  NodeId target = 0;
  std::string value;  // input
  std::string key;    // keydown
  bool shift = false;  // keydown
  double top = 0;      // scroll
  double height = 0;   // scroll; keydown and wheel: of the element whose listener is innermost
  double delta = 0;    // wheel: pixels down (up when negative)
  std::vector<std::filesystem::path> paths;  // drags
};

// The page's answer to a Focus patch.
struct FocusResult {
  std::uint64_t request = 0;
  bool ok = false;
};

using PageMessage = std::variant<PageEvent, FocusResult>;

// The framework side that a host feeds, on the interface thread.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void receive(const PageMessage& message) = 0;
  // A message in its JSON form; malformed messages are ignored.
  virtual void receive_json(std::string_view json) = 0;
};

}  // namespace twk_ui
