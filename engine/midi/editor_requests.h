#pragma once
// What the engine reads of the editor's request table when it turns the
// requests claimed since the last block into notification records: slots
// 0 .. 15 carry parameter requests, slot 16 the refresh request. The editor
// side fills and claims the slots; the table answers their contents.
//
// Threads: `request` is called on the audio thread at the start of a block,
// for slots the editor has claimed and finished writing; it must not
// allocate or lock.

#include <cstdint>

struct BEditorRequest {
    int32_t values[3] = {};
    // Passed on, never read or owned by the engine; null for none.
    const void* data = nullptr;
};

class BEditorRequestTable {
public:
    static constexpr int32_t kParameterSlots = 16;
    static constexpr int32_t kRefreshSlot = 16;

    virtual ~BEditorRequestTable() = default;
    // The contents of slot `slot` (0 .. 16).
    virtual BEditorRequest request(int32_t slot) const noexcept = 0;
};
