#pragma once
// A host parameter's assignment as the control-thread readers see it: the
// first assignment the rack has for the number, held with its slot's
// automation map so that no rebuild relinks it meanwhile, and the
// assignment's parameter as a position in its range. The instrument
// interface answers the host's value reads from it, and the host keyboard
// view refreshes the values the host shows.
//
// Threads: control threads (the host's, the GUI timer).

#include <cstdint>

class BAutomationObject;
class BEngine;
class BProgramContainer;

// Holds the first assignment of host parameter `number` (0 .. 511) and its
// slot's table lock; empty when no slot has one.
class BHeldHostAssignment {
public:
    BHeldHostAssignment(const BEngine& engine, int64_t number);
    ~BHeldHostAssignment();
    BHeldHostAssignment(const BHeldHostAssignment&) = delete;
    BHeldHostAssignment& operator=(const BHeldHostAssignment&) = delete;

    BAutomationObject* operator->() const noexcept { return assignment_; }
    BAutomationObject& operator*() const noexcept { return *assignment_; }
    explicit operator bool() const noexcept { return assignment_ != nullptr; }

private:
    BProgramContainer* slot_ = nullptr;
    BAutomationObject* assignment_ = nullptr;
};

// The normalised value of the assignment's parameter mapped into its range
// rangeFrom .. rangeTo: span = to - from, widened to at least 0.01 in
// magnitude with its sign kept; (value - from) / span at most 1, and 0 for a
// negative ratio or a value within 0.001 of `from`.
float hostAssignmentPosition(BEngine& engine, const BAutomationObject& assignment);

// The clock in the assignments' 100-nanosecond ticks.
int64_t hostAssignmentNowTicks() noexcept;
