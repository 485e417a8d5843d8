#pragma once
// SignalRecorder: keeps a copy of a signal's value after every single write,
// as it happens (render passes batch writes; this does not). Interface
// thread only, like the signal itself.
#include <memory>
#include <vector>

#include "ui/scope.h"
#include "ui/signal.h"

namespace twk_test {

template <class T>
class SignalRecorder {
 public:
  explicit SignalRecorder(twk_ui::Signal<T> signal)
      : watcher_(std::make_shared<Watcher>(std::move(signal))) {
    watcher_->subscribe();
  }

  // One entry per write since the recorder was made, oldest first.
  const std::vector<T>& writes() const { return watcher_->values; }
  void clear() { watcher_->values.clear(); }

 private:
  struct Watcher final : twk_ui::detail::Observer, std::enable_shared_from_this<Watcher> {
    explicit Watcher(twk_ui::Signal<T> s) : signal(std::move(s)) {}
    void notify() override {
      values.push_back(signal.peek());
      subscribe();  // a write ends every subscription
    }
    void subscribe() {
      ++epoch;
      twk_ui::detail::CurrentGuard guard(twk_ui::detail::current().ui, nullptr, this->shared_from_this());
      (void)signal.get();
    }
    twk_ui::Signal<T> signal;
    std::vector<T> values;
  };
  std::shared_ptr<Watcher> watcher_;
};

}  // namespace twk_test
