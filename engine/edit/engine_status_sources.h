#pragma once
// What the engine's status reads (BEngine::processingLoad and the script
// slot queries, engine/edit/runtime_services.cpp) ask of layers outside the
// engine: the audio host's processing load and the script run time's
// per-slot records. Each is a pointer the owning layer sets on the engine
// while no read runs (null: not there, and the reads answer 0 or false).
// The host's start installs its load (host/host_processing_load.h); every
// engine is made with the script run time's records
// (engine/script/script_slot_records.h).

#include <cstdint>

// The audio host's processing load, measured per audio block by the audio
// bridge and smoothed there. Any thread; never blocks.
class BProcessingLoadSource {
public:
    virtual ~BProcessingLoadSource() = default;
    // Percent of the block's time budget; may exceed 100.
    virtual float processingLoadPercent() const noexcept = 0;
};

// The script run time's records of script slots: of an instrument (address
// 0 .. 8191) or of the multi (a negative address). A slot has three state
// bytes the editor polls: the first it only reads; the second and third are
// one-shot flags the run time sets and the editor takes (reads and clears
// in one step).
class BScriptSlotRecords {
public:
    static constexpr int32_t kStateBytes = 3;
    virtual ~BScriptSlotRecords() = default;
    // State byte `which` (0 .. 2) of the slot, cleared in the same step when
    // `take` is set; -1 for a missing slot or another `which`. Any thread;
    // never blocks.
    virtual int32_t slotStateByte(int32_t address, int32_t slot, int32_t which, bool take) noexcept = 0;
};
