/*
 * Stores an envelope as a type number and one chunk, that of the part matching the type. Reading
 * and writing pick the part through the same selector, so the type has to be set before the chunk
 * is handled. Each part reads its fields in the order it writes them; older records differ in the
 * form of their note values and, for one part, in a missing last byte.
 */
#include "engine/serialisation/blocks/par_env.h"

#include "engine/serialisation/blocks/block_versions.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/value_helpers.h"

namespace {

// Program 5.5.0 wrote the flexible envelope's grid in the full form while
// still giving the record version 16.
constexpr int32_t kFullGridProgramVersion = 0x050500FF;

} // namespace

// ---------------------------------------------------------------------------
// AHDSR

uint16_t BParEnv_AHDSR::chunkId() const { return SER::ChunkId::BParEnv_AHDSR; }
uint16_t BParEnv_AHDSR::version() const { return SER::ChunkVersion::BParEnv_AHDSR; }

// Assigning a fresh object also puts back each note value's mode byte and editor values, which
// BNoteValue::reset would leave alone.
void BParEnv_AHDSR::reset() { *this = BParEnv_AHDSR(); }

void BParEnv_AHDSR::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    stream.writeFloat32(attackCurve);
    stream.writeFloat32(attack);
    stream.writeFloat32(decay);
    stream.writeFloat32(hold);
    stream.writeFloat32(release);
    stream.writeFloat32(sustain);
    stream.writeBool(noteOffLessMode);
    SER::writeNoteValue(stream, noteValueAttack);
    SER::writeNoteValue(stream, noteValueDecay);
    SER::writeNoteValue(stream, noteValueHold);
    SER::writeNoteValue(stream, noteValueRelease);
}

void BParEnv_AHDSR::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    SER::acceptVersions(stored, {16, 17});
    // The short form carries fewer fields, so a wrong choice here would misplace the three note
    // values that follow the first.
    const bool shortForm = stored == 16;
    attackCurve = stream.readFloat32();
    attack = stream.readFloat32();
    decay = stream.readFloat32();
    hold = stream.readFloat32();
    release = stream.readFloat32();
    sustain = stream.readFloat32();
    noteOffLessMode = SER::readBool(stream);
    SER::readNoteValue(stream, noteValueAttack, shortForm);
    SER::readNoteValue(stream, noteValueDecay, shortForm);
    SER::readNoteValue(stream, noteValueHold, shortForm);
    SER::readNoteValue(stream, noteValueRelease, shortForm);
}

// ---------------------------------------------------------------------------
// Flexible envelope

BParEnv_Ostrel::BParEnv_Ostrel() { reset(); }

uint16_t BParEnv_Ostrel::chunkId() const { return SER::ChunkId::BParEnv_Ostrel; }
uint16_t BParEnv_Ostrel::version() const { return SER::ChunkVersion::BParEnv_Ostrel; }

void BParEnv_Ostrel::reset()
{
    static constexpr float kLevels[3] = {1.0f, 0.3f, 0.0f};
    static constexpr float kTimes[3] = {250.0f, 800.0f, 1250.0f};
    static constexpr float kSlopes[3] = {0.125f, 0.9f, 0.7f};
    for (int i = 0; i < kMaxPoints; ++i) {
        levels[i] = i < 3 ? kLevels[i] : 0.0f;
        times[i] = i < 3 ? kTimes[i] : 0.0f;
        slopes[i] = i < 3 ? kSlopes[i] : 0.0f;
    }
    loopEnd = 1;
    loopStart = 0;
    releaseEnd = 2;
    noteValueGrid.reset();
    // Has to come after the grid's reset, which turns whole units on. With them off, a synced
    // count of 0.5 at 120 beats per minute and one beat per unit gives 0.5 * 0.5 * 1000 = 250 ms;
    // with them on it would count as 1 and give 500 ms. The stored record has no such flag, so
    // reading keeps this setting.
    noteValueGrid.wholeUnits = false;
}

void BParEnv_Ostrel::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    // Tested before the first byte goes out, because the loop below indexes arrays of kMaxPoints
    // entries up to and including releaseEnd: 31 is the highest index, 2 writes three points, and
    // a negative value writes none.
    if (releaseEnd >= kMaxPoints)
        throw SER::BWrongValue();
    stream.writeInt32(releaseEnd);
    stream.writeInt32(loopStart);
    stream.writeInt32(loopEnd);
    for (int i = 0; i <= releaseEnd; ++i) {
        stream.writeFloat32(times[i]);
        stream.writeFloat32(levels[i]);
        stream.writeFloat32(slopes[i]);
    }
    SER::writeNoteValue(stream, noteValueGrid);
}

void BParEnv_Ostrel::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    SER::acceptVersions(stored, {16, 17});
    const int32_t last = stream.readInt32();
    // The points fill fixed arrays: a count beyond them is damage.
    if (last >= kMaxPoints)
        throw SER::BWrongValue();
    releaseEnd = last;
    loopStart = stream.readInt32();
    loopEnd = stream.readInt32();
    // Points after the last one read keep their earlier contents, since only reset clears them.
    for (int i = 0; i <= last; ++i) {
        times[i] = stream.readFloat32();
        levels[i] = stream.readFloat32();
        slopes[i] = stream.readFloat32();
    }
    // Version 16 alone doesn't settle the form: with program version 0x050500FF the flag is false
    // and the full form is read, with another it is true. Version 17 gives false whatever the
    // program.
    const bool shortForm = stored == 16 && context.fileProgramVersion != kFullGridProgramVersion;
    SER::readNoteValue(stream, noteValueGrid, shortForm);
}

// ---------------------------------------------------------------------------
// DBD

uint16_t BParEnv_DBD::chunkId() const { return SER::ChunkId::BParEnv_DBD; }
uint16_t BParEnv_DBD::version() const { return SER::ChunkVersion::BParEnv_DBD; }

void BParEnv_DBD::reset() { *this = BParEnv_DBD(); }

void BParEnv_DBD::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    stream.writeFloat32(decay1);
    stream.writeFloat32(breakLevel);
    stream.writeFloat32(decay2);
    SER::writeNoteValue(stream, noteValueDecay1);
    SER::writeNoteValue(stream, noteValueDecay2);
    stream.writeBool(switchFlag);
}

void BParEnv_DBD::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    SER::acceptVersions(stored, {16, 17, 18});
    // The note values and the switch changed at different versions, hence two limits: 16 is short
    // without a switch, 17 short with one, 18 full with one.
    const bool shortForm = stored < 18;
    decay1 = stream.readFloat32();
    breakLevel = stream.readFloat32();
    decay2 = stream.readFloat32();
    SER::readNoteValue(stream, noteValueDecay1, shortForm);
    SER::readNoteValue(stream, noteValueDecay2, shortForm);
    if (stored >= 17)
        switchFlag = SER::readBool(stream);
}

// ---------------------------------------------------------------------------
// The envelope

uint16_t BParEnv::chunkId() const { return SER::ChunkId::BParEnv; }
uint16_t BParEnv::version() const { return SER::ChunkVersion::BParEnv; }

void BParEnv::reset()
{
    type = kAHDSR;
    ahdsr.reset();
    // Unlike the other two parts, this one isn't replaced by a fresh object, so its grid keeps the
    // mode byte and editor values.
    flexible.reset();
    dbd.reset();
    blockVersion = SER::ChunkVersion::BParEnv;
}

// The default branch means a reference comes back for every type value, with AHDSR standing in for
// anything but 1 and 2.
SER::BSerializable& BParEnv::part()
{
    switch (type) {
    case kFlexible:
        return flexible;
    case kDBD:
        return dbd;
    default:
        return ahdsr;
    }
}

void BParEnv::readDetails(QV::GP::Stream&, uint16_t stored, SER::ReadContext&)
{
    SER::acceptVersions(stored, {SER::ChunkVersion::BParEnv});
    blockVersion = stored;
}

void BParEnv::readBasics(QV::GP::Stream& stream, uint16_t, SER::ReadContext&)
{
    type = SER::readValue0To2(stream);
}

void BParEnv::readChildren(QV::GP::Stream& stream, uint16_t, SER::ReadContext& context)
{
    // Relies on readBasics having set type. The two parts not selected keep what they held, so
    // reset first if the object is reused.
    SER::readObjectChunk(stream, part(), context);
}

void BParEnv::writeBasics(QV::GP::Stream& stream, SER::WriteContext&) { SER::writeValue0To2(stream, type); }

void BParEnv::writeChildren(QV::GP::Stream& stream, SER::WriteContext& context)
{
    SER::writeObjectChunk(stream, part(), context);
}
