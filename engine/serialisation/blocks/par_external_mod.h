#pragma once
// BParExternalMod: the parameter block of one external modulation source of
// a group (a group has 32): a MIDI or engine source, or a zone envelope,
// driving up to sixteen targets (BParModBase).
//
// Stored (structured, version 256): details = the target list, the name as a
// BString record, i32 source type (0, 1 external source, 2 zone envelope;
// others throw SER::BWrongValue); for an external source: i32 source (memory
// 1-4 and 6-12 stored as 1-4 and 5-11), u8 controller number when the source
// is 4 (MIDI controller), i16 initial value; then u8 bypass, u8 simulate
// envelope time modulation, i32 class id. Basics and children are empty. The
// reader takes the whole target list before it checks the version.
//
// Threads: control thread.

#include "engine/serialisation/blocks/par_mod_base.h"

#include <cstddef>
#include <cstdint>
#include <span>

class BPoolMem;

class BParExternalMod : public BParModBase {
public:
    static constexpr int32_t kExternalSource = 1;
    static constexpr int32_t kZoneEnvelope = 2;
    static constexpr int32_t kMidiController = 4;

    BParExternalMod() = default;
    BParExternalMod(const BParExternalMod&) = default;
    BParExternalMod& operator=(const BParExternalMod&) = default;
    ~BParExternalMod() override = default;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void readDetails(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeDetails(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Name and targets reset, source type 0, source 0, controller 0, initial
    // value 0, flags off, auto name on, class id -1, version 256.
    void reset();

    static BParExternalMod* allocateArray(BPoolMem* pool, size_t count) noexcept;
    static void freeArray(BPoolMem* pool, BParExternalMod* first, size_t count) noexcept;

    int32_t sourceType = 0;
    bool bypass = false;
    bool simulateEnvTimeMod = false;
    bool autoName = true;
    // Links the source across groups; -1 when none.
    int32_t classId = -1;
    // 1 pitch bend, 2 poly aftertouch, 3 mono aftertouch, 4 MIDI controller,
    // 6 key position, 7 velocity, 8 release velocity, 9 release-trigger
    // counter, 10 constant, 11 random unipolar, 12 random bipolar; 0 none.
    int32_t source = 0;
    uint8_t ccNumber = 0;
    // Negative for none.
    int16_t initialValue = 0;
    uint16_t blockVersion = 0x100;
};

// As resetInternalModSlot, for a group's external-source table.
BParExternalMod* resetExternalModSlot(std::span<BParExternalMod*> slots, int index, BPoolMem* pool) noexcept;
