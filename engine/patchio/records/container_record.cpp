// The stored records of a multi and of a rack slot: their basics, details
// (with the inline blocks of older multis) and children.

#include "engine/model/bank.h"

#include "engine/model/engine.h"

#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/value_helpers.h"
#include "rack_tables.h"
#include "record_values.h"
#include "tree_access.h"
#include "tree_chunks.h"

#include <vector>

namespace {

// Number of script slots in the stored layout, for reading and writing alike. A different number
// would shift everything stored after the scripts.
constexpr int32_t kStoredScripts = 5;

// Accepts 96 and 112 to 115. Each section reader of the multi calls it first, so the version tests
// further down need not handle other numbers.
void checkBankVersion(uint16_t version)
{
    if (version != 96 && (version < 112 || version > 115))
        throw SER::BUnknownVersion();
}

void checkContainerVersion(uint16_t version)
{
    if (version != 80 && version != 81)
        throw SER::BUnknownVersion();
}

// The output configuration chunk, or only its header and size when the
// rack keeps its own outputs.
void readOutputsChunk(QV::GP::Stream& stream, BBank& rack, SER::ReadContext& context)
{
    // The skip still moves the stream past the chunk, so whatever follows is found in both cases.
    if (context.keepRackObjects)
        SER::skipChunk(context, stream, SER::ChunkId::BOutputConfiguration);
    else
        SER::readObjectChunk(stream, rack.outputs, context);
}

} // namespace

// --- The multi -------------------------------------------------------------------

void BBank::readDetails(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    checkBankVersion(version);
    storedVersion = int16_t(version);
    loadPurged = SER::readBool(stream);
    showMultiScript = SER::readBool(stream);
    followHost = SER::readBool(stream);
    // Up to 114 the slot mixer and the slot order are stored inline here; 115 has them as chunks
    // that readChildren reads.
    if (version <= 114) {
        int16_t channels[kSlotCount] = {};
        const uint32_t n = SER::readCountedArray(stream, channels);
        // Only the channels actually stored are copied, so with a shorter array the remaining
        // slots keep their MIDI channel.
        for (uint32_t i = 0; i < n; ++i)
            midiChannel[i] = channels[i];
        for (bool& m : mute)
            m = SER::readBool(stream);
        for (bool& s : solo)
            s = SER::readBool(stream);
        for (auto& sends : auxSends)
            SER::readCountedArray(stream, sends, uint32_t(kAuxSends));
        // The order is stored in pages of 16 slots, each a counted array of its own: page 2 fills
        // reorderIdx from 32 to 47.
        for (int32_t page = 0; page < kSlotCount / 16; ++page)
            SER::readCountedArray(stream, reorderIdx + page * 16, 16u);
    }
    // Up to 113 the save settings and the scripts are inline. From 114 on they are chunks at the
    // start of the children.
    if (version <= 113) {
        SER::readSampleReference(stream, saveSettings.path, context);
        saveSettings.origSaveMode = stream.readInt32();
        saveSettings.origAbsolutePaths = SER::readBool(stream);
        saveSettings.origCompressedSamples = SER::readBool(stream);
        for (int32_t k = 0; k < kStoredScripts; ++k)
            SER::readObject(stream, multiScriptSlots[k], context);
    }
    if (version == 96) {
        if (context.keepRackObjects) {
            // This version stores the outputs as a plain record without a chunk to skip by, so
            // they are read into a throwaway object just to move the stream past them.
            BOutputConfiguration discarded;
            SER::readObject(stream, discarded, context);
        } else {
            SER::readObject(stream, outputs, context);
        }
    }
    SER::checkRead(stream);
}

// Only these three flags remain in the details of version 115; the mixer, order, save settings,
// scripts and outputs go out in writeChildren.
void BBank::writeDetails(QV::GP::Stream& stream, SER::WriteContext&)
{
    stream.writeBool(loadPurged);
    stream.writeBool(showMultiScript);
    stream.writeBool(followHost);
}

void BBank::readChildren(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    checkBankVersion(version);
    const char* label = name.isNull() ? "" : name.text();
    switch (version) {
    case 96:
        SER::readContainerSlots(stream, *this, label, context);
        break;
    case 112: {
        // The outputs follow the containers but must be in place before them.
        const int32_t containers = SER::tellPosition(stream);
        // First pass: the containers are skipped to reach the outputs, then the stream returns to
        // the remembered position. A container's readDetails decodes its output strip against the
        // rack's outputs, so reading straight through would decode against the wrong ones.
        SER::skipChunk(context, stream, SER::ChunkId::MultiContainerSlots);
        readOutputsChunk(stream, *this, context);
        SER::seekPosition(stream, containers, QV::GP::kSeekStart);
        SER::readContainerSlots(stream, *this, label, context);
        // The outputs were read in the first pass. Skipping them now leaves the stream behind
        // them, where the section ends.
        SER::skipChunk(context, stream, SER::ChunkId::BOutputConfiguration);
        break;
    }
    // From here on the outputs are stored ahead of the containers, so one pass is enough.
    case 113:
        readOutputsChunk(stream, *this, context);
        SER::readContainerSlots(stream, *this, label, context);
        break;
    // Only 114 and 115 get here, as checkBankVersion has refused the other numbers.
    default:
        SER::readObjectChunk(stream, saveSettings, context);
        for (int32_t k = 0; k < kStoredScripts; ++k)
            SER::readObjectChunk(stream, multiScriptSlots[k], context);
        readOutputsChunk(stream, *this, context);
        SER::readContainerSlots(stream, *this, label, context);
        // A version 114 multi has already read its mixer and order in readDetails.
        if (version == 115) {
            SER::readSlotMixer(stream, *this, context);
            SER::readSlotOrder(stream, *this, context);
        }
        break;
    }
    SER::checkRead(stream);
}

// The order is that of the version 115 branch in readChildren. The outputs have to stay ahead of
// the containers, which need them when read back.
void BBank::writeChildren(QV::GP::Stream& stream, SER::WriteContext& context)
{
    SER::writeObjectChunk(stream, saveSettings, context);
    for (int32_t k = 0; k < kStoredScripts; ++k)
        SER::writeObjectChunk(stream, multiScriptSlots[k], context);
    // A stream that has failed by now throws before the outputs and the containers are written.
    SER::checkWrite(stream);
    SER::writeObjectChunk(stream, outputs, context);
    SER::writeContainerSlots(stream, *this, context);
    SER::writeSlotMixer(stream, *this, context);
    SER::writeSlotOrder(stream, *this, context);
    SER::checkWrite(stream);
}

void BBank::readBasics(QV::GP::Stream& stream, uint16_t version, SER::ReadContext&)
{
    checkBankVersion(version);
    masterVolume = stream.readFloat32();
    masterTune = stream.readFloat32();
    tempo = stream.readInt32();
    SER::readWideText(stream, name);
    SER::checkRead(stream);
}

void BBank::writeBasics(QV::GP::Stream& stream, SER::WriteContext&)
{
    stream.writeFloat32(masterVolume);
    stream.writeFloat32(masterTune);
    stream.writeInt32(tempo);
    SER::writeWideText(stream, name);
}

// --- A rack slot -----------------------------------------------------------------

void BProgramContainer::readDetails(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    checkContainerVersion(version);
    // In use: the programs read make the slot a single instrument; only a
    // bank says so here, so that a bank keeps its kind with one program or
    // none.
    if (stream.readInt32() == kBank)
        setKind(kBank);
    loadPurged = SER::readBool(stream);
    tableOpen = SER::readBool(stream);
    smallRackUnit = SER::readBool(stream);
    auxSendsVisible = SER::readBool(stream);
    curProgramChangeNum = stream.readInt16();
    // Version 80 keeps the save settings inline and in two parts: these four values here and
    // hasBeenSaved after the assignments. Version 81 has them as a chunk among the children.
    if (version == 80) {
        SER::readSampleReference(stream, saveSettings.path, context);
        saveSettings.origSaveMode = stream.readInt32();
        saveSettings.origAbsolutePaths = SER::readBool(stream);
        saveSettings.origCompressedSamples = SER::readBool(stream);
    }
    // The slot's own assignments (a bank's volume, pan and aux levels) are
    // the slot's: without this they took the address of the instrument read
    // before them, another slot's or none, and drove that one.
    if (context.currentSlot >= 0) {
        // Address of the slot's first program: slot 3 gives 384. BAutomationObject::finishRead
        // takes its owner from this address and the group, so both must be set before the
        // assignments are read.
        context.currentAddress = context.currentSlot * 128;
        context.currentGroup = -1;
    }
    SER::readAutomationArray(stream, automation, context);
    if (version == 80)
        saveSettings.hasBeenSaved = SER::readBool(stream);
    // The stored reference is kept as it is beside the decoded strip, because writeDetails falls
    // back on it.
    output = int32_t(stream.readUInt32());
    SER::checkRead(stream);
    // Without a rack in the context the reference cannot be decoded, and outputStrip keeps its
    // earlier value.
    if (BBank* rack = SER::rackOf(context))
        outputStrip = SER::decodeOutputReference(rack->outputs, uint32_t(output));
}

void BProgramContainer::writeDetails(QV::GP::Stream& stream, SER::WriteContext& context)
{
    // Non-zero while in use; a bank stores its kind, unless one of its
    // programs is written alone.
    stream.writeInt32(kind() == kEmpty ? 0 : kind() == kBank && context.singleAddress < 0 ? kBank : 1);
    stream.writeBool(loadPurged);
    stream.writeBool(tableOpen);
    stream.writeBool(smallRackUnit);
    stream.writeBool(auxSendsVisible);
    stream.writeInt16(curProgramChangeNum);
    SER::writeAutomationArray(stream, automation, context);
    // Starts from the reference last read and replaces it only when there is an engine and the
    // strip encodes to a number that is not negative. Otherwise the old reference is written back
    // unchanged.
    int32_t reference = output;
    if (BBank* rack = engine_ ? &engine_->rack() : nullptr) {
        const int32_t encoded = SER::encodeOutputReference(rack->outputs, outputStrip);
        if (encoded >= 0)
            reference = encoded;
    }
    stream.writeUInt32(uint32_t(reference));
}

// The order is fixed: voice limit, save settings in version 81 only, then the programs.
// readProgramPlaces is handed no slot, just the stream and the context.
void BProgramContainer::readChildren(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    checkContainerVersion(version);
    SER::readObjectChunk(stream, voiceLimit, context);
    if (version == 81)
        SER::readObjectChunk(stream, saveSettings, context);
    SER::readProgramPlaces(stream, context);
    SER::checkRead(stream);
}

// Always writes the save settings chunk, which is the layout readChildren expects for version 81.
void BProgramContainer::writeChildren(QV::GP::Stream& stream, SER::WriteContext& context)
{
    SER::writeObjectChunk(stream, voiceLimit, context);
    SER::writeObjectChunk(stream, saveSettings, context);
    SER::writeProgramPlaces(stream, *this, context);
    SER::checkWrite(stream);
}

void BProgramContainer::readBasics(QV::GP::Stream& stream, uint16_t version, SER::ReadContext&)
{
    checkContainerVersion(version);
    SER::readWideText(stream, name);
    volume = stream.readFloat32();
    pan = stream.readFloat32();
    SER::checkRead(stream);
}

// The same three values in the same order as readBasics, which has no version differences to
// handle.
void BProgramContainer::writeBasics(QV::GP::Stream& stream, SER::WriteContext&)
{
    SER::writeWideText(stream, name);
    stream.writeFloat32(volume);
    stream.writeFloat32(pan);
}
