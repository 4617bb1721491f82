#pragma once
// The staging of a load: a rack built for the engine but not played by it.
// The readers create and fill their instruments, banks and multis there
// (through its staged engine access); only a read that succeeded is moved
// into the engine's rack, so a failed load leaves the rack as it was.
//
// Threads: the loading thread. The reads touch nothing the audio thread
// plays; each commit runs under the lock its comment names.

#include "engine/patchio/records/tree_access.h"

#include <cstdint>
#include <memory>

class BBank;
class BEngine;
struct SaveSettings;

class BPatchStaging {
public:
    // Builds the staged rack (an empty multi). Throws std::bad_alloc when
    // it cannot be made. A staging that will never become the engine's rack
    // (`becomesRack` false: an instrument, a bank, a group or a merged
    // multi, whose slots or programs move into the engine's rack) builds no
    // process buffers and no multi script processors: only a played rack
    // uses them, and a rack that is committed whole gets them then.
    explicit BPatchStaging(BEngine& engine, bool becomesRack = true);
    ~BPatchStaging();
    BPatchStaging(const BPatchStaging&) = delete;
    BPatchStaging& operator=(const BPatchStaging&) = delete;

    BBank& rack() const noexcept { return *rack_; }
    // Gives the staged rack's output strips the widths and aux returns of
    // the engine's. Groups and bank slots name the strip they play into by
    // its width and its place among strips as wide, and look it up among
    // the staged strips while they are read; what plays in the engine's
    // strips afterwards (an instrument, a bank, a merged multi) must find it
    // among those.
    void takeEngineStrips() noexcept;
    // The engine access the readers get.
    SER::StagedEngineAccess& access() noexcept { return access_; }

    // Marks the staged slots 0 .. last as taken, so that a multi read places
    // its slots after them (merging after the rack's last occupied slot).
    void reserveSlotsThrough(int32_t last) noexcept;

    // The instrument read at `address` replaces the one there (or fills the
    // empty place); the old one is destroyed; the save settings read go to
    // the slot. False when nothing was read there. Under the target slot's
    // lock.
    bool commitInstrument(int32_t address);
    // The staged slot replaces the engine's slot `slot`; the old one goes
    // with the staging. False when nothing was read there. Under the engine
    // lock.
    bool commitSlot(int32_t slot) noexcept;
    // The staged rack becomes the engine's; the old rack goes with the
    // staging. Under the engine lock. A rack staged without process buffers
    // or script processors gets them here.
    void commitRack() noexcept;
    // Every staged slot after `last` that a read filled replaces the
    // engine's (empty) slot there; answers how many did. Under the engine
    // lock.
    int32_t commitSlotsAfter(int32_t last) noexcept;

    // The save settings an instrument file carried (null: none); the commit
    // gives them to the target slot.
    std::unique_ptr<SaveSettings> saveSettingsRead;

private:
    BEngine& engine_;
    std::unique_ptr<BBank> rack_;
    SER::StagedEngineAccess access_;
    int32_t reservedThrough_ = -1;
};
