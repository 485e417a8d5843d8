#pragma once
// The render scheduler: the component scopes that a write made dirty, the
// effects to run, and the flush posted to the interface executor that renders
// them parents before children, runs the effects and commits the step.
// Framework-internal.
#include <memory>
#include <vector>

namespace twk_ui::detail {

class Engine;
class Scope;
struct EffectState;

class Scheduler {
 public:
  explicit Scheduler(Engine& engine) : engine_(engine) {}
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void mark_dirty(Scope* scope);
  void queue_effect(std::shared_ptr<EffectState> effect);
  // Posts one flush to the interface executor, unless one is posted or running.
  void schedule();
  // A signal was written. Inside a render the write earns the step one more
  // pass; work held back from a stalled step runs in the next one.
  void signal_written();

  // Held while a component renders, so that signal_written() knows.
  class Rendering {
   public:
    explicit Rendering(Scheduler& s) : s_(s) { ++s_.render_depth_; }
    ~Rendering() { --s_.render_depth_; }
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;

   private:
    Scheduler& s_;
  };

  // Runs `render` (a mount's first render) as the first pass of a flush, and
  // then the rest of that flush.
  template <class F>
  void flush_after(F&& render) {
    flushing_ = true;
    render_wrote_ = false;
    render();
    flushing_ = false;
    flush(render_wrote_);
  }
  // Renders what is dirty, runs the effects and commits the step.
  void flush() { flush(false); }

 private:
  void flush(bool first_pass_wrote);
  bool run_passes(bool extra_pass_used);
  void render_dirty();
  void run_effects();
  void take_deferred();
  void hold_back();

  Engine& engine_;
  std::vector<std::weak_ptr<Scope>> dirty_;
  std::vector<std::weak_ptr<EffectState>> effects_;
  std::vector<std::weak_ptr<Scope>> deferred_dirty_;
  std::vector<std::weak_ptr<EffectState>> deferred_effects_;
  bool flush_posted_ = false;
  bool flushing_ = false;
  int render_depth_ = 0;
  bool render_wrote_ = false;
};

}  // namespace twk_ui::detail
