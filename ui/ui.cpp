/*
 * Forwards every Ui call to one Engine, built in the constructor from the host and both executors,
 * so mounts, page messages and flushes share its state.
 */
#include "ui/ui.h"

#include "ui/engine.h"
#include "ui/protocol.h"

namespace twk_ui {

Ui::Ui(Host& host, twk_core::runtime::Executor executor, twk_core::runtime::Executor blocking)
    : engine_(std::make_unique<detail::Engine>(host, std::move(executor), std::move(blocking))) {}

Ui::~Ui() = default;

void Ui::mount_node(Node root) { engine_->mount(std::move(root)); }

void Ui::receive(const PageMessage& message) { engine_->receive(message); }

void Ui::receive_json(std::string_view json) {
  // A message that does not parse is dropped without error.
  if (auto m = parse_page_message(json)) receive(*m);
}

void Ui::flush() { engine_->flush(); }

}  // namespace twk_ui
