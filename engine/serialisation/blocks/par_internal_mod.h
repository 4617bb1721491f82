#pragma once
// BParInternalMod: the parameter block of one internal modulator of a group
// (a group has 16): its targets (BParModBase), its type and flags, and one
// part of each type, of which the part of the current type is stored.
//
// Stored (structured, version 128): details = the target list, then u8
// routers open, u8 bypass, u8 retrigger, u8 simulate streaming volume
// modulation, i32 class id, the name as a BString record, i32 type (0 to 6;
// others throw SER::BWrongValue); basics empty; children the object chunk of
// the part of the type: 1 LFO, 2 envelope, 3 step modulator, 4 envelope
// follower, 5 glide; 0 and 6 store none. The reader takes the whole target
// list before it checks the version. The X-sync modulator index is not
// stored: the block has no place for it.
//
// Blocks live in a page pool (allocateArray) and belong to the group that
// holds the pointers.
//
// Threads: control thread; the engine rebuilds its modulator objects from
// the blocks through engine jobs.

#include "engine/serialisation/blocks/par_arp.h"
#include "engine/serialisation/blocks/par_env.h"
#include "engine/serialisation/blocks/par_env_follower.h"
#include "engine/serialisation/blocks/par_glide.h"
#include "engine/serialisation/blocks/par_lfo.h"
#include "engine/serialisation/blocks/par_mod_base.h"

#include <cstddef>
#include <cstdint>
#include <span>

class BPoolMem;

class BParInternalMod : public BParModBase {
public:
    enum Type : int32_t {
        kNone = 0,
        kLFO = 1,
        kEnvelope = 2,
        kStepModulator = 3,
        kEnvelopeFollower = 4,
        kGlide = 5,
        kXSync = 6
    };

    BParInternalMod() = default;
    // The base copy (BParModBase::copyBase), then every other field.
    BParInternalMod(const BParInternalMod&) = default;
    BParInternalMod& operator=(const BParInternalMod&) = default;
    ~BParInternalMod() override = default;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void readDetails(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void readChildren(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeDetails(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void writeChildren(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // An unused modulator: name and targets reset, type 0, class id -1,
    // X-sync modulator index -1, bypass, routers-open and streaming flags
    // off, retrigger and auto name on, version 128, every part reset.
    void reset();

    // Intensity (18) always; frequency (19) for an LFO or step modulator;
    // pulse width (20) for an LFO with the rectangle or multi waveform; the
    // 32 steps (125 .. 156) for a step modulator; attack, hold, decay,
    // release and sustain (168 .. 171, 173) for an AHDSR envelope, decay 1,
    // decay 2 and break (175, 176, 178) for a DBD envelope, the eight levels
    // and times (180 .. 187, 190 .. 197) for a flexible envelope.
    bool acceptsDestination(int32_t destination) const noexcept override;

    // count blocks from the pool, each cleared and constructed, their texts
    // bound to the pool. Null when the pool has no room (or count is 0).
    static BParInternalMod* allocateArray(BPoolMem* pool, size_t count) noexcept;
    // Destroys the blocks of an allocateArray and gives the memory back.
    static void freeArray(BPoolMem* pool, BParInternalMod* first, size_t count) noexcept;

    // Links the modulator across groups; -1 when none.
    int32_t classId = -1;
    int32_t type = kNone;
    // The modulator an X-sync modulator (type 6) follows; -1 when none.
    int32_t xSyncModIdx = -1;
    bool bypass = false;
    bool simulateDfdVolumeMod = false;
    bool routersOpen = false;
    BParLFO lfo;
    BParEnv envelope;
    BParArp stepModulator;
    BParEnvF envelopeFollower;
    BParGlide glide;
    bool retrigger = true;
    // Asks the naming service to derive the name from the type.
    bool autoName = true;
    uint16_t blockVersion = 0x80;

private:
    // The part stored for the type, or null (types 0 and 6).
    SER::BSerializable* part();
};

// The slot of a group's internal-modulator table: when empty, a block is
// taken from the pool and constructed; then the block is reset. Null (the
// slot stays empty) when the pool has no room.
BParInternalMod* resetInternalModSlot(std::span<BParInternalMod*> slots, int index, BPoolMem* pool) noexcept;
