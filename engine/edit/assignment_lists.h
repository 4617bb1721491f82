#pragma once
// The automation assignment lists as the adding and removing edits see them.
// A list is never edited in place: the edit builds a new array on the
// calling thread, swapInAssignments exchanges it through a synchronous
// engine job (so the audio thread never sees a half-built list) and then
// rebuilds the slot's automation map. Control thread.

#include "engine/memory/heap_mem.h"
#include "engine/model/automation_object.h"

#include <cstdint>

class BEngine;

// Tags 305 .. 311 are assigned on the rack slot, not on the instrument.
bool isSlotLevelParameter(int32_t tag) noexcept;
// The list an assignment of `tag` at `address` and `group` lives in: the
// slot's for the slot-level tags, else the instrument's (group -1) or the
// group's. Null for an empty slot, a missing instrument or group.
BHeapArray<BAutomationObject>* assignmentList(BEngine& engine, int32_t address, int32_t group, int32_t tag) noexcept;
// Exchanges `live` and `fresh` inside a synchronous engine job, then
// rebuilds the automation map of rack slot `slot`; `fresh` holds the old
// list afterwards (the caller's to free).
void swapInAssignments(BEngine& engine, BHeapArray<BAutomationObject>& live, BHeapArray<BAutomationObject>& fresh,
                       int32_t slot);
// Asks the form manager, when there is one, to refresh its views.
void refreshAutomationViews(BEngine& engine);
