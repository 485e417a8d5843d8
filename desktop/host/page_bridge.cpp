#include "desktop/host/page_bridge.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ui/protocol.h"

namespace twk_desktop::host {

namespace {

// Drag positions without a listener produce no message; keep only the latest.
constexpr std::size_t kKeptDrags = 64;

const char* drag_kind_name(DragPhase phase) {
  switch (phase) {
    case DragPhase::Enter: return "dragenter";
    case DragPhase::Over: return "dragover";
    case DragPhase::Leave: return "dragleave";
    case DragPhase::Drop: return "drop";
  }
  return "dragleave";
}

}  // namespace

void PageBridge::track_focus(const twk_ui::Batch& batch) {
  for (const auto& p : batch.patches) {
    if (p.op == twk_ui::PatchOp::Focus) focus_in_page_.insert(p.request);
  }
}

// Each batch tells the page which input it was rendered after, so that the
// page never writes a field's value from a render older than its latest typing.
void PageBridge::deliver(const twk_ui::Batch& batch) {
  track_focus(batch);
  std::string json = twk_ui::to_json(batch);
  json.pop_back();  // the closing brace of the batch object
  json += ",\"ack\":";
  json += std::to_string(input_seen_);
  json += '}';
  transport_.deliver_batch(json);
}

void PageBridge::apply(const twk_ui::Batch& batch) {
  mirror_.apply(batch);
  if (ready_) {
    deliver(batch);
    return;
  }
  // The tree itself is in the mirror; what is not part of it waits.
  for (const auto& p : batch.patches) {
    if (p.op == twk_ui::PatchOp::Focus) waiting_.patches.push_back(p);
  }
  waiting_.scripts.insert(waiting_.scripts.end(), batch.scripts.begin(), batch.scripts.end());
}

void PageBridge::on_ready() {
  // A page that loads again lost the focus requests sent to the old one.
  if (sink_ != nullptr) {
    for (auto req : focus_in_page_) sink_->receive(twk_ui::FocusResult{req, false});
  }
  focus_in_page_.clear();
  input_seen_ = 0;  // a new page numbers its input from the start
  ready_ = true;
  twk_ui::Batch full;
  full.patches = mirror_.snapshot();
  full.patches.insert(full.patches.end(), waiting_.patches.begin(), waiting_.patches.end());
  full.scripts = std::move(waiting_.scripts);
  waiting_ = {};
  deliver(full);
}

void PageBridge::page_message(std::string_view json) {
  auto j = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return;
  auto type = j.find("type");
  if (type == j.end() || !type->is_string()) return;
  const auto& t = type->get_ref<const std::string&>();
  if (t == "ready") {
    on_ready();
    return;
  }
  if (t == "focus") {
    auto req = j.find("req");
    if (req != j.end() && req->is_number_unsigned()) focus_in_page_.erase(req->get<std::uint64_t>());
  }
  if (sink_ == nullptr) return;
  if (auto seq = j.find("seq"); t == "event" && seq != j.end() && seq->is_number_unsigned()) {
    // Set first: a render made while the framework takes it has seen it.
    input_seen_ = std::max(input_seen_, seq->get<std::uint64_t>());
  }
  auto native = j.find("native");
  if (t == "event" && native != j.end() && native->is_number_unsigned()) {
    auto message = twk_ui::parse_page_message(json);
    if (!message) return;
    auto* event = std::get_if<twk_ui::PageEvent>(&*message);
    if (event == nullptr) return;
    const auto seq = native->get<std::uint64_t>();
    auto found = drag_paths_.find(seq);
    event->paths = found != drag_paths_.end() ? found->second : std::vector<std::filesystem::path>{};
    // The page answers in order: older drags will not be asked for again.
    drag_paths_.erase(drag_paths_.begin(), drag_paths_.upper_bound(seq));
    sink_->receive(*message);
    return;
  }
  sink_->receive_json(json);
}

void PageBridge::native_drag(const FileDrag& drag) {
  if (!ready_) return;
  const auto seq = next_drag_++;
  drag_paths_.emplace(seq, drag.paths);
  while (drag_paths_.size() > kKeptDrags) drag_paths_.erase(drag_paths_.begin());
  nlohmann::json j = {{"kind", drag_kind_name(drag.phase)}, {"seq", seq}};
  if (drag.at) {
    j["x"] = drag.at->x;
    j["y"] = drag.at->y;
  }
  transport_.deliver_native_drag(j.dump());
}

}  // namespace twk_desktop::host
