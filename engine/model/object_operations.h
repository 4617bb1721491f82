#pragma once
// Small operations that several subsystems apply to the object model:
// reaching a group or a zone by instrument address, releasing the script
// processor of a script slot, exchanging the sample reference of two zones,
// and the target slot record of the modulation-target sets with its blocks
// of the main pool. None keeps state of its own.
//
// Threads: control thread, as their callers (patch-text attribute actions,
// the parameter reader, the object model's zone exchanges).

#include <cstdint>

class BEngine;
class BGroup;
class BZone;
class ScriptProcessor;

// Group `index` of the instrument at `address` (slot = address / 128,
// program = address mod 128); null for an address outside the rack, an
// empty slot or program, or an index outside the group list: the callers
// pass values read from files and scripts.
BGroup* groupAtAddress(const BEngine& engine, int32_t address, int32_t index) noexcept;
// The same walk to the program, then zone `index` of its zone list.
BZone* zoneAtAddress(const BEngine& engine, int32_t address, int32_t index) noexcept;

// Releases the processor held at `index` of a script slot table
// (ScriptProcessor::release), gives its memory back to the global object
// pool and empties the entry. An empty entry, or an index outside the
// table, is left alone.
void releaseScriptSlot(ScriptProcessor* (&table)[8], int32_t index) noexcept;

// Exchanges the sample references of two zones: the sample each plays (with
// its place in that sample's zone list, so that each sample still lists the
// zones that play it) and the sample value stored beside it. Nothing else
// of the zones changes. Under the sample pool's lock held exclusively.
void exchangeZoneSampleReference(BZone& a, BZone& b) noexcept;

// An object a target slot record owns; deleted through its virtual
// destructor.
class BTargetSlotObject {
public:
    virtual ~BTargetSlotObject() = default;
};

// A target slot record of a modulation-target set: four owned objects,
// eight block pointers of which blockMask says which hold blocks of the
// global object pool, and three values their owners give meaning to.
struct BTargetSlotRecord {
    static constexpr int32_t kOwned = 4;
    static constexpr int32_t kBlocks = 8;

    // The owned objects, the values and the mask cleared; the block
    // pointers are not set (the mask says none of them holds a block).
    BTargetSlotRecord() noexcept;
    // Deletes each owned object that is not null, in field order, then
    // gives block i back to the global object pool for each bit i of the
    // mask.
    ~BTargetSlotRecord();
    BTargetSlotRecord(const BTargetSlotRecord&) = delete;
    BTargetSlotRecord& operator=(const BTargetSlotRecord&) = delete;

    BTargetSlotObject* owned[kOwned];
    void* blocks[kBlocks];
    int32_t value32;
    uint8_t blockMask;
    uint8_t value8;
    int64_t value64;
};
