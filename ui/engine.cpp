/*
 * Runs a UI on one thread: the constructor makes this engine the thread's current UI and creates
 * the root scope, mount and later steps fill the batch through the diff, and commit hands it to
 * the host before any mounted handlers run. The destructor first clears the alive flag, so posted
 * work and mounted elements that still hold the token see the engine as gone.
 */
#include "ui/engine.h"

namespace twk_ui::detail {

Engine::Engine(Host& host, twk_core::runtime::Executor executor, twk_core::runtime::Executor blocking)
    : host_(host),
      executor_(std::move(executor)),
      blocking_(std::move(blocking)),
      thread_(std::this_thread::get_id()),
      previous_ui_(current().ui),
      alive_(std::make_shared<bool>(true)) {
  // The root scope is built after `current().ui` points here, and the destructor restores the
  // saved previous value only if this engine is still current.
  current().ui = this;
  root_ = std::make_shared<Scope>(this, nullptr);
}

Engine::~Engine() {
  *alive_ = false;
  {
    CurrentGuard guard(this, nullptr, nullptr);
    // Passing false emits no removal patches, because the engine is going away and nothing more is
    // sent.
    if (root_->rendered) diff_.destroy(*root_->rendered, false);
    root_->release();
  }
  dispatcher_.drop_focus_requests();
  if (current().ui == this) current().ui = previous_ui_;
}

void Engine::mount(Node root) {
  scheduler_.flush_after([&] {
    CurrentGuard guard(this, root_.get(), nullptr);
    if (root_->rendered) diff_.destroy(*root_->rendered, true);
    root_->rendered = std::make_unique<Node>(std::move(root));
    // The root scope owns every node of the first render, and `kRootNode` with `kAppend` places it
    // at the end of the mount point.
    diff_.create(*root_->rendered, kRootNode, kAppend, root_.get());
  });
}

void Engine::receive(const PageMessage& message) {
  check_ui_thread(thread_);
  dispatcher_.receive(message);
}

void Engine::add_script(std::string script) {
  batch_.scripts.push_back(std::move(script));
  scheduler_.schedule();
}

void Engine::send_batch() {
  if (batch_.empty()) return;
  Batch out = std::move(batch_);
  // The batch is swapped out before `apply` runs, so any patch queued meanwhile goes into the next
  // batch.
  batch_ = Batch{};
  host_.apply(out);
}

void Engine::commit() {
  send_batch();
  // This runs after the send, so a handler (a focus request, for example) finds its element
  // already on the page.
  dispatcher_.run_mounted();
}

}  // namespace twk_ui::detail
