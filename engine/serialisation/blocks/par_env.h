#pragma once
// The envelope part of an internal modulator: BParEnv holds one part of each
// envelope type and stores the part of the type in use.
//
// BParEnv (structured, version 144): basics i32 type (0 AHDSR, 1 flexible,
// 2 DBD; others throw SER::BWrongValue); details empty; children the object
// chunk of the part of that type.
//
// BParEnv_AHDSR (version 17; 16: the four note values in the short form):
// f32 curve, attack, decay, hold, release, sustain; u8 note-off-less mode;
// note values of attack, decay, hold and release.
//
// BParEnv_Ostrel, the flexible envelope of up to 32 points (version 17; 16:
// the grid note value in the short form, except in files of program 5.5.0):
// i32 releaseEnd (index of the last point; none when negative, above 31
// refused with SER::BWrongValue), i32 loopStart, i32 loopEnd, then per point
// 0..releaseEnd f32 time, level, slope; then the grid note value.
//
// BParEnv_DBD (version 18; 16 and 17 store the note values in the short
// form; 16 has no switch byte and leaves the member as it was): f32 decay 1,
// f32 break, f32 decay 2, note values of decay 1 and decay 2, u8 switch.
//
// Threads: control thread.

#include "engine/serialisation/blocks/note_value.h"
#include "engine/serialisation/serializable.h"

#include <cstdint>

class BParEnv_AHDSR : public SER::BSerializable {
public:
    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // The values below, note values reset.
    void reset();

    float sustain = 0.25f;
    float attack = 1.0f; // ms
    float hold = 0.0f;
    float decay = 750.0f;
    float release = 1050.0f;
    float attackCurve = -0.332f;
    BNoteValueTime noteValueAttack{0.0f, 15000.0f};
    BNoteValueTime noteValueHold{0.0f, 15000.0f};
    BNoteValueTime noteValueDecay{0.0f, 25000.0f};
    BNoteValueTime noteValueRelease{0.0f, 25000.0f};
    bool noteOffLessMode = false;
};

class BParEnv_Ostrel : public SER::BSerializable {
public:
    static constexpr int kMaxPoints = 32;

    BParEnv_Ostrel();

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Three points: levels 1.0, 0.3, 0; times 250, 800, 1250 ms; slopes
    // 0.125, 0.9, 0.7; loop 0..1, release end 2; the grid reset with whole
    // units off. The other points are cleared.
    void reset();

    float levels[kMaxPoints] = {};
    float times[kMaxPoints] = {}; // ms
    float slopes[kMaxPoints] = {};
    int32_t loopEnd = 1;
    int32_t loopStart = 0;
    int32_t releaseEnd = 2; // index of the last point
    BNoteValueTime noteValueGrid{0.0f, 40000.0f};
};

class BParEnv_DBD : public SER::BSerializable {
public:
    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    void reset();

    float breakLevel = -1.0f;
    float decay1 = 250.0f; // ms
    float decay2 = 750.0f;
    bool switchFlag = false;
    BNoteValueTime noteValueDecay1{0.0f, 25000.0f};
    BNoteValueTime noteValueDecay2{0.0f, 25000.0f};
};

class BParEnv : public SER::BSerializableStructured {
public:
    static constexpr int32_t kAHDSR = 0;
    static constexpr int32_t kFlexible = 1;
    static constexpr int32_t kDBD = 2;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void readDetails(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void readBasics(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void readChildren(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeBasics(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void writeChildren(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // AHDSR, every part reset, version 144.
    void reset();

    int32_t type = kAHDSR;
    BParEnv_AHDSR ahdsr;
    BParEnv_Ostrel flexible;
    BParEnv_DBD dbd;
    uint16_t blockVersion = 0x90;

private:
    // The part of the current type.
    SER::BSerializable& part();
};
