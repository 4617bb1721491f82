/*
 * Saves, loads and resets one modulator block, which carries a part of every kind at once but
 * stores at most one. The type ties the methods together: part() turns it into the part to store,
 * and acceptsDestination uses it to choose which destinations apply. The details carry the type,
 * so readDetails must have run before readChildren asks part() for an object. Pool work is passed
 * on to the shared block helpers.
 */
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "engine/serialisation/blocks/block_versions.h"
#include "engine/serialisation/blocks/pool_blocks.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/value_helpers.h"

uint16_t BParInternalMod::chunkId() const { return SER::ChunkId::BParInternalMod; }
uint16_t BParInternalMod::version() const { return SER::ChunkVersion::BParInternalMod; }

void BParInternalMod::reset()
{
    resetNameAndTargets();
    classId = -1;
    type = kNone;
    // Neither this index nor autoName is in the stream, so a block reset before reading keeps
    // these defaults afterwards.
    xSyncModIdx = -1;
    bypass = false;
    simulateDfdVolumeMod = false;
    routersOpen = false;
    lfo.reset();
    envelope.reset();
    stepModulator.reset();
    envelopeFollower.reset();
    glide.reset();
    retrigger = true;
    autoName = true;
    blockVersion = SER::ChunkVersion::BParInternalMod;
}

SER::BSerializable* BParInternalMod::part()
{
    // The pointer aims into this block, which keeps ownership; on null both child methods move no
    // bytes.
    switch (type) {
    case kLFO:
        return &lfo;
    case kEnvelope:
        return &envelope;
    case kStepModulator:
        return &stepModulator;
    case kEnvelopeFollower:
        return &envelopeFollower;
    case kGlide:
        return &glide;
    default:
        return nullptr;
    }
}

void BParInternalMod::writeDetails(QV::GP::Stream& stream, SER::WriteContext&)
{
    writeTargetList(stream);
    stream.writeBool(routersOpen);
    stream.writeBool(bypass);
    stream.writeBool(retrigger);
    stream.writeBool(simulateDfdVolumeMod);
    stream.writeInt32(classId);
    name.write(stream);
    stream.writeInt32(SER::checkValue0To6(type));
}

void BParInternalMod::readDetails(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    readTargetList(stream, context);
    SER::acceptVersions(stored, {SER::ChunkVersion::BParInternalMod});
    routersOpen = SER::readBool(stream);
    bypass = SER::readBool(stream);
    retrigger = SER::readBool(stream);
    simulateDfdVolumeMod = SER::readBool(stream);
    classId = stream.readInt32();
    name.read(stream);
    type = SER::checkValue0To6(stream.readInt32());
    blockVersion = stored;
}

void BParInternalMod::writeChildren(QV::GP::Stream& stream, SER::WriteContext& context)
{
    if (SER::BSerializable* typed = part())
        SER::writeObjectChunk(stream, *typed, context);
}

void BParInternalMod::readChildren(QV::GP::Stream& stream, uint16_t, SER::ReadContext& context)
{
    if (SER::BSerializable* typed = part())
        SER::readObjectChunk(stream, *typed, context);
}

BParInternalMod* BParInternalMod::allocateArray(BPoolMem* pool, size_t count) noexcept
{
    return allocateBlockArray<BParInternalMod>(pool, count);
}

// The count must be the number allocated: that many destructors run before the memory goes back in
// one piece.
void BParInternalMod::freeArray(BPoolMem* pool, BParInternalMod* first, size_t count) noexcept
{
    freeBlockArray(pool, first, count);
}

// A block already in the slot is reset in place, so pointers to it stay valid; an index outside
// the span gives null.
BParInternalMod* resetInternalModSlot(std::span<BParInternalMod*> slots, int index, BPoolMem* pool) noexcept
{
    return resetBlockSlot(slots, index, pool);
}

bool BParInternalMod::acceptsDestination(int32_t destination) const noexcept
{
    const auto in = [destination](int32_t low, int32_t high) { return destination >= low && destination <= high; };
    // The envelope part has a type even in an LFO block, so the modulator type must be tested
    // along with it.
    const bool isEnvelope = type == kEnvelope;
    if (destination == 18)
        return true;
    if (destination == 19)
        return type == kLFO || type == kStepModulator;
    if (destination == 20)
        return type == kLFO && (lfo.waveform == BParLFO::kRectangleWaveform || lfo.waveform == BParLFO::kMultiWaveform);
    // Both ends count: 156 - 125 + 1 = 32 steps.
    if (in(125, 156))
        return type == kStepModulator;
    // 172 lies outside this test, so even an AHDSR envelope falls through to the final false for
    // it.
    if (in(168, 171) || destination == 173)
        return isEnvelope && envelope.type == BParEnv::kAHDSR;
    if (destination == 175 || destination == 176 || destination == 178)
        return isEnvelope && envelope.type == BParEnv::kDBD;
    if (in(180, 187) || in(190, 197))
        return isEnvelope && envelope.type == BParEnv::kFlexible;
    return false;
}
