// Which phase a bake is in, told to its listener as scopes open and close.
#pragma once

#include "stavemoor/bake_dir/bake_phase.h"

namespace stavemoor::bake_dir {

struct PhaseTracker {
  PhaseListener* listener = nullptr;  // may be null: nobody is timing
  BakePhase current = BakePhase::kOther;
};

// The bake is in `phase` while the scope lives; an inner scope pauses the outer one.
class PhaseScope {
 public:
  PhaseScope(PhaseTracker& tracker, BakePhase phase) : tracker_(tracker), outer_(tracker.current) {
    enter(phase);
  }
  ~PhaseScope() { enter(outer_); }
  PhaseScope(const PhaseScope&) = delete;
  PhaseScope& operator=(const PhaseScope&) = delete;

 private:
  void enter(BakePhase phase) {
    tracker_.current = phase;
    if (tracker_.listener) tracker_.listener->phase_entered(phase);
  }
  PhaseTracker& tracker_;
  BakePhase outer_;
};

}  // namespace stavemoor::bake_dir
