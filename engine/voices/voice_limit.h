#pragma once
// BVoiceLimit: a voice limit or voice group: how many voices may play at
// once and which voice gives way when one more starts. The multi has one,
// each rack slot one, each instrument 129 (entry 0 the instrument's own limit,
// entries 1 .. 128 its voice groups). Chunk 43, version 96: wide-text name,
// i16 mode, bool preferReleased, i32 maxNumVoices, i32 msFadeTime, i32
// exclusionGroup (read and written in engine/patchio/records/small_records_blocks.cpp).
//
// Threads: changed on a control thread under the engine or slot lock; the
// voice allocation on the audio thread reads it.

#include "engine/text/bstring.h"
#include "engine/serialisation/serializable.h"

#include <cstdint>

struct BVoiceLimit : SER::BSerializable {
    static constexpr uint16_t kChunkId = 43;
    static constexpr int16_t kVersion = 96;
    // `mode`: which voice is taken when the limit is reached.
    enum : int16_t { kKillAny = 0, kKillOldest = 1, kKillNewest = 2, kKillHighest = 3, kKillLowest = 4 };

    // The defaults of a reset with one voice; the name empty.
    BVoiceLimit() { reset(1); }

    uint16_t chunkId() const override { return kChunkId; }
    uint16_t version() const override { return uint16_t(kVersion); }
    // Version 96 only (SER::BUnknownVersion otherwise); the mode is stored
    // as it is.
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Version 96, kill oldest, prefer released, 10 ms fade, no exclusion
    // group, empty name and `maxVoices` voices.
    void reset(int32_t maxVoices)
    {
        storedVersion = kVersion;
        mode = kKillOldest;
        maxNumVoices = maxVoices;
        preferReleased = true;
        msFadeTime = 10;
        exclusionGroup = -1;
        name = "";
    }

    BString name;
    int32_t maxNumVoices = 1;
    int16_t mode = kKillOldest;
    // Kept by the voice allocation while it runs.
    int16_t runtime = 0;
    bool preferReleased = true;
    int32_t msFadeTime = 10; // milliseconds
    int32_t exclusionGroup = -1; // -1 none
    int16_t storedVersion = kVersion;
};
