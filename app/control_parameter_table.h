#pragma once
// The control-to-parameter table: which engine parameter a control of an
// editor panel edits. A knob, fader, switch, menu or value edit on a form
// does not name its parameter; the pair (form resource id, control id) is
// looked up here and answers the parameter tag and an optional secondary
// tag (a mode or unit shown beside the first). Tag 0 means the control
// edits no parameter.
//
// The table is constant. The index over it (65,536 row numbers, 128 KB) is
// built once at start-up, before any panel is built; lookups answer in
// constant time except for pairs whose index slot a later row took, which
// fall back to a walk of the rows.
//
// Threads: build on the GUI thread at start-up; lookups on any thread once
// it is built.

#include <cstdint>
#include <span>

struct ControlParameterRow {
    int32_t formId;
    int32_t controlId;
    int32_t tag;
    int32_t secondaryTag;
};

// The rows in table order; row 0 is the placeholder {-1, -1, 0, 0}.
std::span<const ControlParameterRow> controlParameterRows() noexcept;

// The index slot of a pair (0 .. 65535).
uint32_t controlParameterSlot(int32_t formId, int32_t controlId) noexcept;

// Fills the set of forms without a mapping and the index (a later row
// overwrites an earlier one in the same slot), then the module preset folder
// table (built afresh, so that a second start-up adds nothing twice).
void buildControlParameterIndex();

// Both outputs 0 when the pair has no row (or its row's tag is 0).
void lookupControlParameter(int32_t formId, int32_t controlId, int32_t& tag, int32_t& secondaryTag) noexcept;
