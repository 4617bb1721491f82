// The stored record of a group: details (routing tables, editor state,
// insert effects, source mode, automation, output), basics (name, levels,
// playing options, channel and voice group, mute and solo, interpolation)
// and children (modulators, start criteria, dynamics).

#include "engine/model/group.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/value_helpers.h"
#include "rack_tables.h"
#include "record_values.h"
#include "tree_access.h"

#include <algorithm>
#include <vector>

namespace {

// The one stored version whose tune readBasics limits, and only for groups in the kTimeMachine3
// source mode.
constexpr uint16_t kClampedStretchTune = 145;

// Each of the three readers below calls this before its first read, because the version alone
// decides which fields follow. Versions 144 to 149 pass; 143 or 150 throws while the stream and
// the group are still untouched.
void checkGroupVersion(uint16_t version)
{
    if (version < 144 || version > 149)
        throw SER::BUnknownVersion();
}

// Fixes the stored size: tables for 1 to 16 channels with one row per channel make 1 + 2 + ... +
// 16 = 136 rows. The number of tables is not stored, so another value here would shift all that
// follows them.
constexpr int32_t kRoutingTables = 16;
constexpr int32_t kRackOutputs = BOutputConfiguration::kStrips;
constexpr int32_t kBuses = 16;

// -1 the instrument, 0..127 a rack output, 1024.. a bus of the instrument.
bool validOutputTarget(int32_t target)
{
    // The accepted ranges leave gaps. With the bus base at 1024, targets 1024 to 1039 are buses,
    // while 1040, -2 and numbers between the last rack output and 1023 are refused.
    return target == -1 || (target >= 0 && target < kRackOutputs)
        || (target >= BGroup::kBusTargetBase && target < BGroup::kBusTargetBase + kBuses);
}

// Packs two columns into a byte, the even one in the low four bits: values 3 and 10 become 0xA3.
// Entries must lie in 0 to 15, since a 16 in an even column would set a bit of its neighbour.
void writeRoutingTables(QV::GP::Stream& stream, const BGroupRoutingTables& tables)
{
    for (int32_t k = 1; k <= kRoutingTables; ++k) {
        const BGroupOutputRoutingBase& table = *tables.forChannels(k);
        for (int32_t row = 0; row < k; ++row) {
            uint8_t bytes[BGroupOutputRoutingBase::kRowBytes];
            for (int32_t b = 0; b < BGroupOutputRoutingBase::kRowBytes; ++b)
                bytes[b] = uint8_t(table.get(2 * b, row) | (table.get(2 * b + 1, row) << 4));
            SER::writeCountedArray(stream, bytes, bytes + BGroupOutputRoutingBase::kRowBytes);
        }
    }
}

// Nothing in the stream names a table or row, so both loops must run in the writer's order: by
// channel count, then by row.
void readRoutingTables(QV::GP::Stream& stream, BGroupRoutingTables& tables)
{
    for (int32_t k = 1; k <= kRoutingTables; ++k) {
        BGroupOutputRoutingBase& table = *tables.forChannels(k);
        for (int32_t row = 0; row < k; ++row) {
            uint8_t bytes[BGroupOutputRoutingBase::kRowBytes] = {};
            SER::readCountedArray(stream, bytes);
            // Undoes the packing: 0xA3 gives 3 to the even column and 10 to the odd one.
            for (int32_t b = 0; b < BGroupOutputRoutingBase::kRowBytes; ++b) {
                table.set(2 * b, row, bytes[b] & 0x0F);
                table.set(2 * b + 1, row, bytes[b] >> 4);
            }
        }
    }
}

// The rack's outputs, for the output reference; null without an engine.
const BOutputConfiguration* rackOutputs(const SER::Context& context, bool reading)
{
    // The flag must match the real type of the context, because both static_casts rely on it
    // without a check.
    if (reading) {
        const BBank* rack = SER::rackOf(static_cast<const SER::ReadContext&>(context));
        return rack ? &rack->outputs : nullptr;
    }
    // The cast also yields null when the engine is of another class; writeDetails then stores no
    // reference.
    auto* engine = dynamic_cast<BEngine*>(static_cast<const SER::WriteContext&>(context).engine);
    return engine ? &engine->rack().outputs : nullptr;
}

} // namespace

// Must run before readChildren, which needs hasDynamics, and before readBasics, which needs the
// source mode. Later versions add their fields between the automation and the output reference, so
// the version tests have to stay in this order.
void BGroup::readDetails(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    checkGroupVersion(version);
    storedVersion = version;
    readRoutingTables(stream, routing);
    selectedForEdit = SER::readBool(stream);
    selectedInGroupEditor = SER::readBool(stream);
    zonesVisibleInMapListView = SER::readBool(stream);
    zorazidCellColor = stream.readInt32();
    zorazidLowKey = stream.readInt32();
    zorazidHighKey = stream.readInt32();
    fxBeingEdited = SER::readBool(stream);
    idxFXBeingEdited = stream.readInt32();
    grooveBoxID = stream.readInt32();
    SER::readObject(stream, insertEffects, context);
    groupPurged = SER::readBool(stream);
    SER::readObject(stream, sourceMode, context);
    SER::readAutomationArray(stream, automation, context);
    if (version >= 145)
        outputTarget = stream.readInt32();
    if (version >= 146) {
        flagA = SER::readBool(stream);
        flagB = SER::readBool(stream);
    }
    // Set to false for older versions rather than left alone, because readChildren uses it to
    // decide whether a dynamics chunk follows.
    hasDynamics = version >= 147 ? SER::readBool(stream) : false;
    if (version >= 148) {
        groupValueA = stream.readInt32();
        groupValueB = stream.readInt32();
    }
    if (version >= 149)
        groupByteC = stream.readInt8();
    // Stored in each accepted version. A value of zero or more overrides the plain strip number
    // read above, because it finds the output by channel count and place among its equals, even if
    // the strips now stand elsewhere.
    const int32_t reference = stream.readInt32();
    // Catches a failed stream before the reference is used to choose an output.
    SER::checkRead(stream);
    if (reference >= 0) {
        const BOutputConfiguration* outputs = rackOutputs(context, true);
        // Without a rack there is nothing to look the reference up in, so the group goes to output
        // 0.
        outputTarget = outputs ? SER::decodeOutputReference(*outputs, uint32_t(reference)) : 0;
    } else if (version == 144) {
        // Version 144 stores no plain target, so a negative reference is its only way to say the
        // instrument's own output. From 145 on, the target read above stands.
        outputTarget = -1;
    }
    // Checked last, so that it covers the plain number as well as the decoded one.
    if (!validOutputTarget(outputTarget))
        throw SER::BWrongValue();
}

// Writes the fields unconditionally in the layout that readDetails expects for version 149; a
// change here needs a matching version test there.
void BGroup::writeDetails(QV::GP::Stream& stream, SER::WriteContext& context)
{
    writeRoutingTables(stream, routing);
    stream.writeBool(selectedForEdit);
    stream.writeBool(selectedInGroupEditor);
    stream.writeBool(zonesVisibleInMapListView);
    stream.writeInt32(zorazidCellColor);
    stream.writeInt32(zorazidLowKey);
    stream.writeInt32(zorazidHighKey);
    stream.writeBool(fxBeingEdited);
    stream.writeInt32(idxFXBeingEdited);
    stream.writeInt32(grooveBoxID);
    SER::writeObject(stream, insertEffects, context);
    stream.writeBool(groupPurged);
    SER::writeObject(stream, sourceMode, context);
    SER::writeAutomationArray(stream, automation, context);
    stream.writeInt32(outputTarget);
    stream.writeBool(flagA);
    stream.writeBool(flagB);
    stream.writeBool(hasDynamics);
    stream.writeInt32(groupValueA);
    stream.writeInt32(groupValueB);
    stream.writeInt8(groupByteC);
    // Stays -1 for the instrument, for buses and when no rack is at hand, which makes the reader
    // keep the plain target. For target 1 with two channels, after one earlier two-channel strip,
    // it is (2 << 16) + 1 = 131073.
    int32_t reference = -1;
    if (outputTarget >= 0 && outputTarget < BGroup::kBusTargetBase)
        if (const BOutputConfiguration* outputs = rackOutputs(context, false))
            reference = SER::encodeOutputReference(*outputs, outputTarget);
    stream.writeInt32(reference);
}

void BGroup::readChildren(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    checkGroupVersion(version);
    SER::readObjectChunk(stream, internalModulators, context);
    SER::readObjectChunk(stream, externalModulators, context);
    SER::readChunkHeader(context, stream, SER::ChunkId::GroupList);
    const uint8_t mask = uint8_t(stream.readInt8());
    SER::checkRead(stream);
    // Only criteria with their bit set have a record: mask 5 means that those at 0 and 2 follow.
    // The others are reset so that no earlier state survives. One mask byte limits kStartCriteria
    // to 8.
    for (int32_t i = 0; i < kStartCriteria; ++i) {
        if (mask & (1u << i))
            SER::readObject(stream, startCriteria[i], context);
        else
            startCriteria[i].reset();
    }
    if (version >= 147 && hasDynamics) {
        SER::readChunkHeader(context, stream, SER::ChunkId::BParGroupDynamics);
        SER::readObject(stream, dynamics, context);
    }
}

// The mask has to be complete before it is written, as it precedes the records it announces; hence
// two passes over the criteria.
void BGroup::writeChildren(QV::GP::Stream& stream, SER::WriteContext& context)
{
    SER::writeObjectChunk(stream, internalModulators, context);
    SER::writeObjectChunk(stream, externalModulators, context);
    context.chunks().beginChunk(stream, SER::ChunkId::GroupList);
    uint8_t mask = 0;
    for (int32_t i = 0; i < kStartCriteria; ++i)
        if (startCriteria[i].mode != BParStartCriteria::kNone)
            mask |= uint8_t(1u << i);
    stream.writeInt8(int8_t(mask));
    for (int32_t i = 0; i < kStartCriteria; ++i)
        if (mask & (1u << i))
            SER::writeObject(stream, startCriteria[i], context);
    context.chunks().endChunk(stream, SER::ChunkId::GroupList);
    // The same flag went out in writeDetails, so the reader knows whether to expect this chunk.
    if (hasDynamics) {
        context.chunks().beginChunk(stream, SER::ChunkId::BParGroupDynamics);
        SER::writeObject(stream, dynamics, context);
        context.chunks().endChunk(stream, SER::ChunkId::BParGroupDynamics);
    }
}

void BGroup::readBasics(QV::GP::Stream& stream, uint16_t version, SER::ReadContext&)
{
    checkGroupVersion(version);
    storedVersion = version;
    SER::readWideText(stream, name);
    volume = stream.readFloat32();
    pan = stream.readFloat32();
    tune = stream.readFloat32();
    keyTracking = SER::readBool(stream);
    reverse = SER::readBool(stream);
    releaseTrigger = SER::readBool(stream);
    releaseTriggerNoteMonophonic = SER::readBool(stream);
    rlsTrigCounter = stream.readInt32();
    midiChannel = stream.readInt16();
    voiceGroup = stream.readInt32();
    fxIdxAmpSplitPoint = stream.readInt32();
    muted = SER::readBool(stream);
    soloed = SER::readBool(stream);
    interpQuality = SER::readValue0To2(stream);
    // Ensures that tune and the other fields were really read before the clamp. In version 145
    // with that source mode, a tune of 6 becomes 4 and 0.1 becomes 0.25.
    SER::checkRead(stream);
    // The details, read before the basics, gave the source mode.
    if (version == kClampedStretchTune && sourceMode.type == BParSrcMode::kTimeMachine3)
        tune = std::clamp(tune, 0.25f, 4.0f);
}

void BGroup::writeBasics(QV::GP::Stream& stream, SER::WriteContext&)
{
    stream.writeWideString(name);
    stream.writeFloat32(volume);
    stream.writeFloat32(pan);
    stream.writeFloat32(tune);
    stream.writeBool(keyTracking);
    stream.writeBool(reverse);
    stream.writeBool(releaseTrigger);
    stream.writeBool(releaseTriggerNoteMonophonic);
    stream.writeInt32(rlsTrigCounter);
    stream.writeInt16(midiChannel);
    stream.writeInt32(voiceGroup);
    stream.writeInt32(fxIdxAmpSplitPoint);
    stream.writeBool(muted);
    stream.writeBool(soloed);
    SER::writeValue0To2(stream, interpQuality);
}
