#pragma once
// BParFX: the parameter block of one effect slot (group insert chains, the
// instrument's insert and send chains, the 16 buses, the output strips). It
// holds the parameters of every effect kind at once, one sub-block per kind,
// and an effect type that says which is active: switching the type and back
// finds the first kind's settings unchanged.
//
// Stored (structured, version 80):
//   details: i32 stored effect code (fx_type_codes.h); for code 0 nothing
//     else; otherwise u8 routers open, i32 class id, u8 bypass, f32 output
//     level, f32 dry level, i32 send output partition.
//   basics: empty.
//   children: the object chunk of the active kind's sub-block; none for
//     code 0.
// Only the active kind is written and read; the other sub-blocks keep what
// they hold. A stored code this program does not know reads as an empty slot
// (type 0), and the rest of both sections is skipped by its stored size.
//
// Blocks live in a page pool (allocateArray) and belong to the slot table
// that holds the pointers.
//
// Threads: control thread; the engine builds its effect objects from a block
// through engine jobs and never while the block is read or written.

#include "engine/serialisation/blocks/par_fx_filter.h"
#include "engine/serialisation/blocks/par_fx_irc.h"
#include "engine/serialisation/blocks/par_fx_parts.h"
#include "engine/serialisation/blocks/par_fx_surround.h"
#include "engine/serialisation/serializable.h"

#include <cstddef>
#include <cstdint>
#include <span>

class BPoolMem;

class BParFX : public SER::BSerializableStructured {
public:
    // The engine's effect types; the numbers between have no parameter part.
    enum Type : int32_t {
        kNone = 0,
        kCompressor = 2,
        kLimiter = 3,
        kInverter = 4,
        kMorphFilter = 5,
        kSurroundPanner = 6,
        kShaper = 7,
        kFilter = 8,
        kLoFi = 9,
        kStereoSpread = 10,
        kDistortion = 11,
        kSendLevels = 12,
        kZeduzuvi = 13,
        kRotator = 14,
        kTwang = 15,
        kJump = 16,
        kZaz51 = 17,
        kACBox = 18,
        kHotSolo = 19,
        kCabinet = 20,
        kTape = 21,
        kTrans = 22,
        kFBComp = 23,
        kSSLGEQ = 24,
        kSSLGBusComp = 25,
        kPhaser = 28,
        kFlanger = 29,
        kChorus = 30,
        kReverb = 31,
        kDelay = 32,
        kConvolution = 33,
        kGainer = 34,
    };

    BParFX() = default;
    // Every field and every sub-block (the copy of a slot).
    BParFX(const BParFX&) = default;
    BParFX& operator=(const BParFX&) = default;
    ~BParFX() override = default;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void readDetails(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void readChildren(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeDetails(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void writeChildren(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // An empty slot: type 0, class id 0, levels 1.0, the run-time values
    // -1, bypass and routers-open off, partition -1 (main output), no reset
    // request, every sub-block at its defaults, version 80.
    void setDefaults();
    // The slot-table name of setDefaults.
    void reset() { setDefaults(); }

    // The sub-block of the current type; null for types without one.
    SER::BSerializable* part();

    // Sets the filter type, moving between the filter (class 8) and the
    // G-EQ (class 24), which the editor offers as filter type 91. Class 8:
    // codes up to 89 become the filter type (true); 91 resets the G-EQ
    // sub-block and makes the block a G-EQ (true); 90 and above 91 change
    // nothing (false). Class 24: codes up to 90 make the block a filter of
    // that type (true); above 90 the G-EQ sub-block is reset and the block
    // stays a G-EQ (false). Any other class: false.
    bool setFilterType(int32_t code) noexcept;

    // Whether modulation destination `destination` can drive an effect of
    // this block's type (and filter type): the cutoff pair for filters of
    // types 2 .. 83 but the formants, which take talk, size and sharp, the
    // bandwidth for the state-variable pairs 57 .. 59, the equaliser bands by
    // band count, the versatile, simple LP/HP, morph filter, distortion,
    // Zeduzuvi, G-EQ, tape, stereo spread, saturation, lo-fi, surround panner
    // and send-level destinations for their classes; never for another
    // destination. Used to prune stale modulation targets. Any thread that
    // may read the block.
    bool acceptsDestination(int32_t destination) const noexcept;

    // count blocks from the pool, cleared and constructed; null when the
    // pool has no room (or count is 0). Callers apply setDefaults.
    static BParFX* allocateArray(BPoolMem* pool, size_t count) noexcept;
    static void freeArray(BPoolMem* pool, BParFX* first, size_t count) noexcept;
    // The block holds no pooled texts.
    void setStringPool(BPoolMem*) noexcept {}

    int32_t type = kNone;
    // Links the effect across slots.
    int32_t classId = 0;
    float outLevel = 1.0f; // linear
    float outLevelDry = 1.0f; // linear
    // Two values the running effect reports back (its processor load among
    // them); not stored.
    float runtimeValues[2] = {-1.0f, -1.0f};
    bool bypass = false;
    // The send effect's output partition; -1 for the main output.
    int32_t outPartition = -1;
    bool routersOpen = false;
    // Asks the next re-sync to reset the live effect; not stored.
    bool resetRequest = false;
    // The two eight-value arrays the effect panel writes into a slot (its
    // control values and their levels); the stored block has no place for
    // them, so they are not stored.
    int32_t panelValues[8] = {};
    int32_t panelLevels[8] = {};

    BParFXDelay delay;
    BParFXChorus chorus;
    BParFXFlanger flanger;
    BParFXPhaser phaser;
    BParFXGainer gainer;
    BParFXReverb reverb;
    BParFXIRC irc;
    BParFXLimiter limiter;
    BParFXCompressor compressor;
    BParFXInverter inverter;
    BParFXDYX dyx;
    BParFXSurroundPanner surroundPanner;
    BParFXLoFi lofi;
    BParFXShaper shaper;
    BParFXStereoSpread stereoSpread;
    BParFXDistortion distortion;
    BParFXFilter filter;
    BParFXSendLevels sendLevels;
    BParFXZeduzuvi zeduzuvi;
    BParFXRotator rotator;
    BParFXTwang twang;
    BParFXJump jump;
    BParFXZaz51 zaz51;
    BParFXACBox acBox;
    BParFXHotSolo hotSolo;
    BParFXCabinet cabinet;
    BParFXTape tape;
    BParFXTrans trans;
    BParFXFBComp fbComp;
    BParFXSSLGEQ sslGEQ;
    BParFXSSLGBusComp sslGBusComp;
    uint16_t blockVersion = 0x50;
};

// The get-or-create of an effect slot: a block from the pool when the slot
// is empty, then setDefaults. Null (the slot stays empty) for an index
// outside the table or when the pool has no room.
BParFX* resetEffectSlot(std::span<BParFX*> slots, int index, BPoolMem* pool) noexcept;
