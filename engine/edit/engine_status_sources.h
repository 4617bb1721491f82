#pragma once
// What the engine's status reads (BEngine::processingLoad and the script
// slot queries, engine/edit/runtime_services.cpp) ask of layers outside the
// engine: the audio host's processing load and the script run time's
// per-slot records. Each is a pointer the owning layer sets on the engine
// while no read runs (null: not there, and the reads answer 0 or false).

#include <atomic>
#include <cstdint>

// The audio host's processing load, measured per audio block by the audio
// bridge and smoothed there. Any thread; never blocks.
class BProcessingLoadSource {
public:
    virtual ~BProcessingLoadSource() = default;
    // Percent of the block's time budget; may exceed 100.
    virtual float processingLoadPercent() const noexcept = 0;
};

// One script slot's state as the editor polls it: the first byte is the
// slot's running state; the second and third are one-shot flags the run
// time sets and the editor takes (reads and clears).
struct BScriptSlotStateBytes {
    std::atomic<uint8_t> bytes[3] = {};
};

// The script run time's records of script slots: of an instrument (address
// 0 .. 8191) or of the multi (a negative address). Null for a missing slot
// or control. The records outlive every read the engine makes of them.
class BScriptSlotRecords {
public:
    virtual ~BScriptSlotRecords() = default;
    virtual BScriptSlotStateBytes* slotState(int32_t address, int32_t slot) noexcept = 0;
    // The pending 32-bit value of control `control` of the slot.
    virtual std::atomic<int32_t>* pendingControlValue(int32_t address, int32_t slot, int32_t control) noexcept = 0;
};
