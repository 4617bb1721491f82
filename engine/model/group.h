#pragma once
// BGroup: a group of an instrument's zones, with its modulators, effects and
// routing. Allocated from the global object pool and owned by its program's
// group list. This is the part the program's operations use so far: the
// editor selection and the effect open in the editor. The group's own
// members come with the group object.
//
// Threads: control thread, under the slot lock.

#include <cstdint>

class BGroup {
public:
    static constexpr int32_t kInsertEffects = 8;

    BGroup() = default;
    virtual ~BGroup() = default;
    BGroup(const BGroup&) = delete;
    BGroup& operator=(const BGroup&) = delete;

    // The effect type in insert position `slot` (0 .. 7); 0 for an empty
    // position or an index outside the chain.
    virtual int32_t insertEffectType(int32_t slot) const noexcept
    {
        return slot >= 0 && slot < kInsertEffects ? insertEffectTypes[slot] : 0;
    }

    // Selected for editing in the instrument editor.
    bool selectedForEdit = false;
    // The effect open in the effect editor: its kind and its insert
    // position (0 .. 7; others: none).
    int32_t fxBeingEdited = 0;
    int32_t idxFXBeingEdited = -1;
    // Effect type of each insert position, 0 when empty.
    int32_t insertEffectTypes[kInsertEffects] = {};
};
