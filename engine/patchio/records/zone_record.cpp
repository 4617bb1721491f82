// The stored record of a zone: details, basics (with the sample load) and
// children (loops, quick-browse data, the sample and its slices), and the
// fit of a freshly read zone to its sample.

#include "engine/model/zone.h"

#include "engine/settings/preferences.h"
#include "engine/model/program.h"
#include "engine/samples/playback_state.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/value_helpers.h"
#include "slot_tables.h"
#include "small_records.h"
#include "tree_access.h"
#include "tree_services.h"
#include "zone_fit.h"

#include <algorithm>

namespace {

// checkZoneVersion does not accept 150 itself, so this bound divides 146 to 149, which hold the
// old sample reference, from 151 and 152, which hold the current one.
constexpr uint16_t kFirstCurrentReference = 150;
constexpr uint16_t kSliceValues = 148;
// Among the accepted versions only 152 has this chunk; a 151 record goes from the loops straight
// to the sample record.
constexpr uint16_t kQuickBrowse = 152;

// Called before anything is taken from the stream, so an unsupported version throws with the zone
// and the stream position untouched. The write methods store the fields of 152 without a version
// switch; a new field therefore needs a new number here and a guarded read.
void checkZoneVersion(uint16_t version)
{
    switch (version) {
    case 146: case 147: case 148: case 149: case 151: case 152:
        return;
    default:
        throw SER::BUnknownVersion();
    }
}

// The callers cast the result back to int8_t, so a stored 0xFF passes through here as 255 and ends
// as -1 in the field.
uint8_t readByte(QV::GP::Stream& stream) { return static_cast<uint8_t>(stream.readInt8()); }

} // namespace

// Has to run before readBasics, which consults backgroundLoad to decide how the sample is loaded.
// The fields have no tags: their order and widths must match writeDetails exactly.
void BZone::readDetails(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    checkZoneVersion(version);
    storedVersion = version;
    morphGroupIdx = stream.readInt32();
    gridMode = SER::readValue0To2(stream);
    fixedUnitNum = int8_t(readByte(stream));
    fixedUnitDenom = int8_t(readByte(stream));
    measureNum = int8_t(readByte(stream));
    measureDenom = int8_t(readByte(stream));
    tempoScaling = stream.readFloat32();
    slicerSens = stream.readFloat32();
    isReferenceZone = SER::readBool(stream);
    editorState.selected = SER::readBool(stream);
    editorState.zoomScaleX = stream.readInt32();
    editorState.zoomScaleY = stream.readFloat32();
    editorState.selectedLoopIdx = stream.readInt16();
    editorState.zleIdxDisplayed = stream.readInt16();
    editorState.grooveBoxID = stream.readInt32();
    editorState.zorazidMapPos = stream.readInt32();
    editorState.zorazidMapPosGrabStart = stream.readInt32();
    editorState.curEditorTab = int8_t(readByte(stream));
    backgroundLoad = SER::readBool(stream);
    valueA = stream.readUInt64();
    SER::readZoneEnvelopeSlots(stream, envelopes, context);
    // A 146 record has neither of the two optional groups, 147 and 148 have the first, 149 and
    // later have both. Fields that are absent keep the value the zone held before the read.
    if (version >= 147) {
        valueB = stream.readFloat32();
        valueC = stream.readFloat32();
    }
    if (version >= 149) {
        flagD = SER::readBool(stream);
        valueE = stream.readInt32();
        valueF = stream.readFloat32();
        valueG = stream.readFloat32();
    }
    uniqueID = stream.readInt32();
    // The stream is tested once, after the last field. On failure the zone is already partly
    // overwritten and must not be used.
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
}

void BZone::writeDetails(QV::GP::Stream& stream, SER::WriteContext& context)
{
    stream.writeInt32(morphGroupIdx);
    SER::writeValue0To2(stream, gridMode);
    stream.writeInt8(fixedUnitNum);
    stream.writeInt8(fixedUnitDenom);
    stream.writeInt8(measureNum);
    stream.writeInt8(measureDenom);
    stream.writeFloat32(tempoScaling);
    stream.writeFloat32(slicerSens);
    stream.writeBool(isReferenceZone);
    stream.writeBool(editorState.selected);
    stream.writeInt32(editorState.zoomScaleX);
    stream.writeFloat32(editorState.zoomScaleY);
    stream.writeInt16(editorState.selectedLoopIdx);
    stream.writeInt16(editorState.zleIdxDisplayed);
    stream.writeInt32(editorState.grooveBoxID);
    stream.writeInt32(editorState.zorazidMapPos);
    stream.writeInt32(editorState.zorazidMapPosGrabStart);
    stream.writeInt8(editorState.curEditorTab);
    stream.writeBool(backgroundLoad);
    stream.writeUInt64(valueA);
    SER::writeZoneEnvelopeSlots(stream, envelopes, context);
    stream.writeFloat32(valueB);
    stream.writeFloat32(valueC);
    stream.writeBool(flagD);
    stream.writeInt32(valueE);
    stream.writeFloat32(valueF);
    stream.writeFloat32(valueG);
    // Without writeIds the field is still written, as -1, so the record keeps its length.
    stream.writeInt32(context.writeIds ? uniqueID : -1);
}

// Reads the range, key and velocity fields and the sample reference, then tries to load the
// sample. Whether `sample` is set afterwards decides how readChildren treats the sample record.
void BZone::readBasics(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    checkZoneVersion(version);
    sampleStart = stream.readInt32();
    sampleEnd = stream.readInt32();
    sampleStartModRange = stream.readInt32();
    lowVelocity = stream.readInt16();
    highVelocity = stream.readInt16();
    lowKey = stream.readInt16();
    highKey = stream.readInt16();
    fadeLowVelo = stream.readInt16();
    fadeHighVelo = stream.readInt16();
    fadeLowKey = stream.readInt16();
    fadeHighKey = stream.readInt16();
    rootKey = stream.readInt16();
    zoneVolume = stream.readFloat32();
    zonePan = stream.readFloat32();
    zoneTune = stream.readFloat32();

    BProgram* program = SER::currentProgram(context);
    PlaybackState stored(program, nullptr, this);
    BPath path;
    uint64_t timeStamp = SER::kNoTime;
    int32_t state = 0;
    if (version >= kFirstCurrentReference) {
        // The old reference has no sampleFileValue, so the older branch sets 0 instead of leaving
        // the value of an earlier read.
        SER::readZoneSampleReference(stream, path, timeStamp, sampleFileValue, state, context);
    } else {
        sampleFileValue = 0;
        SER::readOldZoneSampleReference(stream, path, timeStamp, state, context);
    }
    // The description is read even when the path is empty or the file is missing, because the
    // stream must stand behind it before the method returns.
    SER::readZoneSampleInfo(stored, stream, version);
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();

    if (path.isEmpty())
        return;
    // Stays -1, meaning not loaded, when the file is missing or no program is being read. The zone
    // then gets the placeholder sample below.
    int32_t result = -1;
    if (state != SER::kFileMissing && program) {
        // One of the three is enough: a headers-only read, the zone's own flag or the user's
        // preference.
        const bool background = context.headersOnly || backgroundLoad || gPreferences.loadSamplesInBackground;
        // The stored description goes along only for an unchanged file; for a changed one its
        // length or format may no longer hold.
        result = SER::treeServices().loadZoneSample(*program, *this, path,
                                                    state == SER::kFileUnchanged ? &stored : nullptr, background);
    }
    if (result == SER::TreeServices::kStopLoading)
        throw SER::BUserAbort();
    // The recorded time is put on the loaded sample, and writeBasics stores it from there. A zone
    // left without a sample gets one that carries the recorded path, time and description, so that
    // a later save does not lose the reference.
    if (result == SER::TreeServices::kLoaded && sample)
        sample->fileTime = int64_t(timeStamp);
    else if (!sample)
        SER::attachUnloadedSample(*this, path, timeStamp, stored);
}

void BZone::writeBasics(QV::GP::Stream& stream, SER::WriteContext& context)
{
    stream.writeInt32(sampleStart);
    stream.writeInt32(sampleEnd);
    stream.writeInt32(sampleStartModRange);
    stream.writeInt16(lowVelocity);
    stream.writeInt16(highVelocity);
    stream.writeInt16(lowKey);
    stream.writeInt16(highKey);
    stream.writeInt16(fadeLowVelo);
    stream.writeInt16(fadeHighVelo);
    stream.writeInt16(fadeLowKey);
    stream.writeInt16(fadeHighKey);
    stream.writeInt16(rootKey);
    stream.writeFloat32(zoneVolume);
    stream.writeFloat32(zonePan);
    stream.writeFloat32(zoneTune);
    // Writers leave zones without a sample out; one that gets here anyway
    // stores no file and an empty description rather than failing.
    if (sample) {
        SER::writeZoneSampleReference(stream, sample->path, uint64_t(sample->fileTime), sampleFileValue, context);
        SER::writeZoneSampleInfo(sample->playback, stream);
    } else {
        PlaybackState none(0, 0);
        SER::writeZoneSampleReference(stream, BPath(), SER::kNoTime, 0, context);
        SER::writeZoneSampleInfo(none, stream);
    }
}

// Needs readBasics to have run, since the sample record is read into the sample attached there.
// The loops come from the record here, after any the loader may have taken from the sample file.
void BZone::readChildren(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    checkZoneVersion(version);
    SER::readChunkHeader(context, stream, SER::ChunkId::ZoneLoops);
    SER::readLoopSlots(stream, loops, context);
    if (version >= kQuickBrowse)
        SER::readObjectChunk(stream, editorState.quickBrowse, context);
    // With no object to read into, the whole chunk is stepped over, slices included, and the
    // stream still ends up behind it.
    if (!sample) {
        SER::skipChunk(context, stream, SER::ChunkId::ZoneSampleRecord);
        return;
    }
    SER::readChunkHeader(context, stream, SER::ChunkId::ZoneSampleRecord);
    SER::readObject(stream, *sample, context);
    // Version 147 passes false and 148 passes true, matching the true that writeChildren hands to
    // the list.
    readSliceList(stream, version >= kSliceValues);
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
}

// The chunks are written in the order readChildren expects: loops, quick-browse data, sample
// record. The sample record chunk is written even without a sample, because the reader looks for
// it in either case.
void BZone::writeChildren(QV::GP::Stream& stream, SER::WriteContext& context)
{
    context.chunks().beginChunk(stream, SER::ChunkId::ZoneLoops);
    SER::writeLoopSlots(stream, loops, context);
    context.chunks().endChunk(stream, SER::ChunkId::ZoneLoops);
    SER::writeObjectChunk(stream, editorState.quickBrowse, context);
    context.chunks().beginChunk(stream, SER::ChunkId::ZoneSampleRecord);
    if (sample)
        SER::writeObject(stream, *sample, context);
    // A zone without slices stores a zero where the list would begin, so the reader still finds a
    // value there.
    if (const BSliceList* list = sliceList())
        list->write(stream, true);
    else
        stream.writeUInt32(0);
    context.chunks().endChunk(stream, SER::ChunkId::ZoneSampleRecord);
}

// Last step of a zone's read, once range, loops and sample are in place. The version is not
// needed, as nothing is taken from the stream.
void BZone::finishRead(uint16_t, SER::ReadContext& context)
{
    // fitZoneToSample requires a length above 0. A placeholder sample whose recorded description
    // has a length is fitted too.
    if (sample && sample->playback.frameCount > 0) {
        SER::treeServices().rebuildSlices(*this);
        SER::fitZoneToSample(*this, sample->playback.frameCount);
    } else {
        // Without a known length there is nothing to fit against; the
        // working copies still follow what was read.
        sampleStartWork = sampleStart;
        sampleEndWork = sampleEnd;
        sampleStartModRangeWork = sampleStartModRange;
    }
    if (SER::ProgressObserver* progress = context.progress())
        progress->stepSubPhase();
    // Tested after the zone is complete, so an abort leaves this zone with its working copies set.
    if (SER::UserAbortRequest* abort = context.abortRequest())
        if (abort->isAbortRequested())
            throw SER::BUserAbort();
}
