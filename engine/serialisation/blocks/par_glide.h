#pragma once
// BParGlide: the glide part of an internal modulator.
//
// Stored (version 81; 80 stores the note value in the short form): i32 mode
// (stored 1 speed mode, 2 time mode; in memory 0 and 1; anything else throws
// SER::BWrongValue on reading and writing), f32 speed or time, the time's
// note value.
//
// Threads: control thread.

#include "engine/serialisation/blocks/note_value.h"
#include "engine/serialisation/serializable.h"

#include <cstdint>

class BParGlide : public SER::BSerializable {
public:
    static constexpr int32_t kSpeedMode = 0;
    static constexpr int32_t kTimeMode = 1;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Speed mode, 250, a free time, version 81.
    void reset();

    int32_t mode = kSpeedMode;
    float speed = 250.0f;
    BNoteValueTime noteValueTime{0.0f, 2500.0f};
    uint16_t blockVersion = 0x51;
};
