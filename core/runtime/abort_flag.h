#pragma once
// AbortFlag: a read-only view of one task's abort request, for the places
// where that task's work starts more work (a lookup, a connection, a child
// task). It is raised the moment AbortHandle::abort() is called, on any
// thread. The cancellation itself reaches the task only once the task's strand
// gets to it: until then the strand may resume the task's work from what was
// queued there ahead of the abort, and that work asks the flag before it
// starts anything.
#include <atomic>
#include <memory>
#include <utility>

namespace twk_core::runtime {

class AbortFlag {
 public:
  // A flag that is never raised.
  AbortFlag() = default;

  bool raised() const { return flag_ && flag_->load(); }

 private:
  friend class AbortHandle;
  explicit AbortFlag(std::shared_ptr<const std::atomic<bool>> flag) : flag_(std::move(flag)) {}

  std::shared_ptr<const std::atomic<bool>> flag_;
};

}  // namespace twk_core::runtime
