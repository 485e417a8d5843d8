/*
 * Drives the host with hand-built patch batches rather than components. start creates a button
 * with id "probe" and text "Click me" and listens for its clicks. Each click event that reaches
 * receive rewrites that text with the running count. The node ids are fixed (1 for the button, 2
 * for its text), so start has to be applied before any click can be handled.
 */
#include "tests/host_tool/probe_app.h"

#include <string>

#include "ui/protocol.h"

namespace twk_host_tool {

using twk_ui::Patch;
using twk_ui::PatchOp;

namespace {

Patch op(PatchOp o, twk_ui::NodeId id) {
  Patch p;
  p.op = o;
  p.id = id;
  return p;
}

}  // namespace

ProbeApp::ProbeApp(twk_ui::Host& host) : host_(host) {}

void ProbeApp::start() {
  twk_ui::Batch b;
  // The text is created and attached, and the listener added, before the button is inserted under
  // the root, so the page receives it complete in one batch.
  auto button = op(PatchOp::CreateElement, 1);
  button.name = "button";
  b.patches.push_back(button);
  auto id = op(PatchOp::SetAttribute, 1);
  id.name = "id";
  id.value = "probe";
  b.patches.push_back(id);
  auto text = op(PatchOp::CreateText, 2);
  text.value = "Click me";
  b.patches.push_back(text);
  auto ins = op(PatchOp::Insert, 2);
  ins.parent = 1;
  b.patches.push_back(ins);
  auto listen = op(PatchOp::Listen, 1);
  listen.name = "click";
  b.patches.push_back(listen);
  auto top = op(PatchOp::Insert, 1);
  top.parent = twk_ui::kRootNode;
  b.patches.push_back(top);
  host_.apply(b);
}

void ProbeApp::receive(const twk_ui::PageMessage& message) {
  auto* ev = std::get_if<twk_ui::PageEvent>(&message);
  if (ev == nullptr || ev->kind != twk_ui::EventKind::Click) return;
  ++clicks_;
  twk_ui::Batch b;
  auto t = op(PatchOp::SetText, 2);
  // The count only grows: the third click shows "Clicked 3".
  t.value = "Clicked " + std::to_string(clicks_);
  b.patches.push_back(t);
  host_.apply(b);
}

void ProbeApp::receive_json(std::string_view json) {
  if (auto m = twk_ui::parse_page_message(json)) receive(*m);
}

}  // namespace twk_host_tool
