// The stored record of an instrument by stored version: its details
// (controller options, editor state, morph data, automation), its basics
// (name, levels, ranges, library numbers, texts and referenced files) and
// its children (effect chains, buses, scripts, quick-browse data, voice
// limits, groups and zones).

#include "engine/model/program.h"

#include "automation_records.h"
#include "engine/files/patch_header.h"
#include "engine/patchio/wallpaper_path.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/value_helpers.h"
#include "engine/sourcemodes/tm3_resource_manager.h"
#include "record_values.h"
#include "tree_chunks.h"

#include <algorithm>
#include <vector>

namespace {

// Bit in loadingFlags telling that libraryID is already converted; readBasics sets it so that the
// conversion happens once.
constexpr uint32_t kLibraryIdAsHexDigits = 0x20;

// Accepts 128, 130, 144 to 146 and 160 to 171. The gaps matter for the tests below: "version >=
// 146" means 146 or 160 and later, as 147 to 159 never get past this check.
void checkProgramVersion(uint16_t version)
{
    switch (version) {
    case 128: case 130: case 144: case 145: case 146:
        return;
    default:
        if (version >= 160 && version <= 171)
            return;
        throw SER::BUnknownVersion();
    }
}

constexpr int32_t kProgramStoredScripts = 5;
// Slot 0 of voiceLimits is stored without a mask bit, so exclusion group g lives in slot 1 + g.
// The mask arrays use kExclusionGroups / 8 bytes, which needs a multiple of 8 or the last groups
// would index past the end.
constexpr int32_t kExclusionGroups = BProgram::kVoiceLimits - 1;

// A voice limit of an exclusion group that a new instrument would have.
bool isDefaultVoiceLimit(const BVoiceLimit& v)
{
    // A null and an empty name count alike. The reader leaves a group without a record untouched,
    // so these values must stay equal to what a new instrument holds; otherwise a skipped limit
    // would come back different.
    return (v.name.isNull() || v.name.length() == 0) && v.mode == BVoiceLimit::kKillOldest && v.maxNumVoices == 1
        && v.preferReleased && v.msFadeTime == 10 && v.exclusionGroup == -1;
}

} // namespace

// --- Details --------------------------------------------------------------------

void BProgram::readDetails(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    // Checked before storedVersion is set, so a refused version leaves the instrument unchanged.
    checkProgramVersion(version);
    storedVersion = version;
    BProgramStoredEditorState& e = storedEditor;
    cc64Mode = SER::readValue013(stream);
    useStdCC_7_10 = SER::readBool(stream);
    useStdCC_120_123 = SER::readBool(stream);
    cc7MaxVolume = stream.readInt32();
    autoLoadMode = SER::readBool(stream);
    editor.activeGroupIdx = stream.readInt32();
    editor.scriptIdxEdited = stream.readInt32();
    e.insertEffectEdited = SER::readBool(stream);
    e.insertEffectIdx = stream.readInt32();
    e.sendEffectEdited = SER::readBool(stream);
    e.mapListMode = SER::readBool(stream);
    e.mapLocked = SER::readBool(stream);
    e.sendEffectIdx = stream.readInt32();
    e.sourceRouterOpen = SER::readBool(stream);
    e.ampRouterOpen = SER::readBool(stream);
    e.upDownMixOpen = SER::readBool(stream);
    for (bool& open : e.editorsOpen)
        open = SER::readBool(stream);
    e.mapOwnGroupsOnly = SER::readBool(stream);
    e.flagA = SER::readBool(stream);
    editor.ifxVisible = SER::readBool(stream);
    editor.sfxVisible = SER::readBool(stream);
    editor.modVisible = SER::readBool(stream);
    editor.masterZoneIdx = stream.readInt32();
    editor.zorazidNumRowsVisible = stream.readInt32();
    editor.zorazidNumColumnsVisible = stream.readInt32();
    editor.zorazidIRCVisible = SER::readBool(stream);
    e.flagB = SER::readBool(stream);
    editor.perfViewScriptIdx = stream.readInt16();
    // The pane flag is stored twice; the second copy is the one kept.
    editor.zorazidIRCVisible = SER::readBool(stream);

    // Before 145 the path, scripts and automation sit here in the details. Later versions keep the
    // path in the basics and the scripts in chunks among the children, while automation moves
    // behind the morph data.
    const bool oldLayout = version < 145;
    if (oldLayout) {
        SER::readSampleReference(stream, path, context);
        for (int32_t k = 0; k < kProgramStoredScripts; ++k)
            SER::readObject(stream, scriptSlots[k], context);
        SER::readAutomationArray(stream, automation, context);
    }
    // Emptied first so that the lists hold only what this stream supplies.
    morphGroups.clear();
    morphMaps.clear();
    SER::readMorphGroupList(stream, morphGroups, context);
    SER::readMorphMapList(stream, morphMaps, context);
    // From 169 on, a list read into automationCopies takes the place of the fixed automation
    // array. Versions below 145 have already read theirs above, so for them nothing is stored at
    // this point.
    if (version >= 169) {
        automationCopies.clear();
        SER::readAutomationList(stream, automationCopies, context);
    } else if (!oldLayout) {
        SER::readAutomationArray(stream, automation, context);
    }

    // Of the accepted versions only 128 and 145 lack this block. readChildren uses the same
    // condition for the bus chunks, and the two tests must agree with the stored layouts.
    const bool editorBlock = version == 130 || version == 144 || version >= 146;
    if (editorBlock) {
        e.selectionFlag = SER::readBool(stream);
        e.selectedColumn = stream.readInt32();
        e.selectedBus = stream.readInt32();
        e.flagC = SER::readBool(stream);
        e.flagD = SER::readBool(stream);
        e.busSoloFollowsSelection = SER::readBool(stream);
    }
    // The tail did not grow evenly, so each part has its own test. Version 160 has neither the
    // maxima nor valueE, 161 to 163 have the maxima, 164 has valueE alone, 165 has both, and 166
    // onwards adds two flags.
    const bool fullTail = version >= 166;
    if ((version >= 161 && version <= 163) || version == 165 || fullTail) {
        // The time-stretch voice maximum of each kind, given back to the
        // instrument's pool within the limits its setter keeps; a version
        // that does not store them leaves the pool's values.
        const uint32_t maxima[TM3ResourceManager::kKinds] = {stream.readUInt32(), stream.readUInt32()};
        // The two numbers are consumed above even without a resource manager, which keeps the
        // stream in step. The minimum is taken while they are unsigned, so 0xFFFFFFFF becomes 128
        // instead of turning into -1.
        if (resourceManager)
            for (int32_t kind = 0; kind < TM3ResourceManager::kKinds; ++kind)
                resourceManager->setVoiceMaximum(kind, int32_t(std::min<uint32_t>(maxima[kind], 128)));
    }
    if (version == 164 || version == 165 || fullTail)
        e.valueE = stream.readInt32();
    if (fullTail) {
        e.flagF = SER::readBool(stream);
        e.flagG = SER::readBool(stream);
    }
    // Only version 170 has these two values; 171 does not, so this test must not become a "from
    // 170 on".
    if (version == 170) {
        e.extraValues[0] = stream.readInt32();
        e.extraValues[1] = stream.readInt32();
    }
    // Carries the relocation mark from here to readBasics, which acts on it once the path is
    // known. Clearing it keeps a mark from an earlier read from being applied. Versions from 162
    // on read the wallpaper in the basics instead.
    wallpaperRelocate = 0;
    if (version <= 161)
        SER::readExtraFileReference(stream, editor.wallpaperFile, wallpaperRelocate, context);
    SER::checkRead(stream);
}

// Writes the layout with the automation list and without the two extra values of version 170, the
// wallpaper or the path. The last two go out in writeBasics.
void BProgram::writeDetails(QV::GP::Stream& stream, SER::WriteContext& context)
{
    const BProgramStoredEditorState& e = storedEditor;
    SER::writeValue013(stream, cc64Mode);
    stream.writeBool(useStdCC_7_10);
    stream.writeBool(useStdCC_120_123);
    stream.writeInt32(cc7MaxVolume);
    stream.writeBool(autoLoadMode);
    stream.writeInt32(editor.activeGroupIdx);
    stream.writeInt32(editor.scriptIdxEdited);
    stream.writeBool(e.insertEffectEdited);
    stream.writeInt32(e.insertEffectIdx);
    stream.writeBool(e.sendEffectEdited);
    stream.writeBool(e.mapListMode);
    stream.writeBool(e.mapLocked);
    stream.writeInt32(e.sendEffectIdx);
    stream.writeBool(e.sourceRouterOpen);
    stream.writeBool(e.ampRouterOpen);
    stream.writeBool(e.upDownMixOpen);
    for (bool open : e.editorsOpen)
        stream.writeBool(open);
    stream.writeBool(e.mapOwnGroupsOnly);
    stream.writeBool(e.flagA);
    stream.writeBool(editor.ifxVisible);
    stream.writeBool(editor.sfxVisible);
    stream.writeBool(editor.modVisible);
    stream.writeInt32(editor.masterZoneIdx);
    stream.writeInt32(editor.zorazidNumRowsVisible);
    stream.writeInt32(editor.zorazidNumColumnsVisible);
    stream.writeBool(editor.zorazidIRCVisible);
    stream.writeBool(e.flagB);
    stream.writeInt16(int16_t(editor.perfViewScriptIdx));
    // Second copy of the flag written three fields earlier. The reader expects both, so leaving
    // one out would shift the rest of the record.
    stream.writeBool(editor.zorazidIRCVisible);
    SER::writeObjectRange(stream, morphGroups.begin(), morphGroups.end(), context);
    SER::writeObjectRange(stream, morphMaps.begin(), morphMaps.end(), context);
    SER::writeAutomationList(stream, automationCopies, context);
    stream.writeBool(e.selectionFlag);
    stream.writeInt32(e.selectedColumn);
    stream.writeInt32(e.selectedBus);
    stream.writeBool(e.flagC);
    stream.writeBool(e.flagD);
    stream.writeBool(e.busSoloFollowsSelection);
    // Without a resource manager the defaults are written, because the reader expects a number for
    // each kind in any case.
    for (int32_t kind = 0; kind < TM3ResourceManager::kKinds; ++kind)
        stream.writeUInt32(uint32_t(resourceManager ? resourceManager->maxVoices(kind)
                                                    : TM3ResourceManager::kDefaultMaxVoices[kind]));
    stream.writeInt32(e.valueE);
    stream.writeBool(e.flagF);
    stream.writeBool(e.flagG);
}

// --- Children -------------------------------------------------------------------

void BProgram::readChildren(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    // The version tests that follow choose whole chunks. Version 144 has buses but no script
    // chunks, 145 has scripts but no buses, and 146 has both; 128 has neither.
    checkProgramVersion(version);
    SER::readObjectChunk(stream, insertBus.effectBlocks, context);
    SER::readObjectChunk(stream, sendBlocks, context);
    if (version == 130 || version == 144 || version >= 146)
        for (BInsertBus& bus : buses)
            SER::readObjectChunk(stream, bus, context);
    if (version >= 145)
        for (int32_t k = 0; k < kProgramStoredScripts; ++k)
            SER::readObjectChunk(stream, scriptSlots[k], context);
    if (version >= 163)
        SER::readObjectChunk(stream, editor.quickBrowse, context);

    SER::readChunkHeader(context, stream, SER::ChunkId::ProgramList1);
    SER::readObject(stream, voiceLimits[0], context);
    // One bit per exclusion group, lowest bit first: group 10 is bit 2 of byte 1 and fills
    // voiceLimits[11].
    uint8_t mask[kExclusionGroups / 8];
    for (uint8_t& byte : mask)
        byte = uint8_t(stream.readInt8());
    // A mask from a failed stream would announce records that are not there, so the check comes
    // before its bits are used.
    SER::checkRead(stream);
    for (int32_t g = 0; g < kExclusionGroups; ++g)
        if (mask[g / 8] & (1u << (g % 8)))
            SER::readObject(stream, voiceLimits[1 + g], context);

    // Groups come before zones, in the order writeChildren stores them.
    SER::readGroupsChunk(stream, *this, context);
    SER::readZonesChunk(stream, *this, context);
}

// Writes each optional chunk without a test, which suits the reader's branches for version 163 and
// later.
void BProgram::writeChildren(QV::GP::Stream& stream, SER::WriteContext& context)
{
    SER::writeObjectChunk(stream, insertBus.effectBlocks, context);
    SER::writeObjectChunk(stream, sendBlocks, context);
    for (BInsertBus& bus : buses)
        SER::writeObjectChunk(stream, bus, context);
    for (int32_t k = 0; k < kProgramStoredScripts; ++k)
        SER::writeObjectChunk(stream, scriptSlots[k], context);
    SER::writeObjectChunk(stream, editor.quickBrowse, context);

    context.chunks().beginChunk(stream, SER::ChunkId::ProgramList1);
    SER::writeObject(stream, voiceLimits[0], context);
    // Groups still at their defaults cost one clear bit instead of a record. The mask is finished
    // before any of its records is written, since the reader needs it first.
    uint8_t mask[kExclusionGroups / 8] = {};
    for (int32_t g = 0; g < kExclusionGroups; ++g)
        if (!isDefaultVoiceLimit(voiceLimits[1 + g]))
            mask[g / 8] |= uint8_t(1u << (g % 8));
    for (uint8_t byte : mask)
        stream.writeInt8(int8_t(byte));
    for (int32_t g = 0; g < kExclusionGroups; ++g)
        if (mask[g / 8] & (1u << (g % 8)))
            SER::writeObject(stream, voiceLimits[1 + g], context);
    context.chunks().endChunk(stream, SER::ChunkId::ProgramList1);

    SER::writeGroupsChunk(stream, *this, context);
    SER::writeZonesChunk(stream, *this, context);
}

// --- Basics ---------------------------------------------------------------------

void BProgram::readBasics(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    // Relies on readDetails having run: for older versions the path, the wallpaper and its
    // relocation mark come from there.
    checkProgramVersion(version);
    storedVersion = version;
    SER::readWideText(stream, name);
    numBytesSamplesTotal = stream.readFloat64();
    transpose = stream.readInt8();
    volume = stream.readFloat32();
    pan = stream.readFloat32();
    tune = stream.readFloat32();
    // Keys and velocities pass through a signed byte with their bits unchanged, so a stored -56
    // reads back as 200.
    lowVelocity = uint8_t(stream.readInt8());
    highVelocity = uint8_t(stream.readInt8());
    lowKey = uint8_t(stream.readInt8());
    highKey = uint8_t(stream.readInt8());
    defaultKeyKeySwitch = stream.readInt16();
    dfdChannelPreloadSize = stream.readInt32();
    libraryID = stream.readUInt32();
    fingerPrint = stream.readUInt32();
    loadingFlags = stream.readUInt32();
    groupSolo = SER::readBool(stream);
    catIconIdx = stream.readInt32();
    SER::readWideText(stream, instrumentCredits);
    SER::readWideText(stream, instrumentAuthor);
    SER::readWideText(stream, instrumentURL);
    instrumentCat1 = stream.readInt16();
    instrumentCat2 = stream.readInt16();
    instrumentCat3 = stream.readInt16();
    if (version >= 145)
        SER::readSampleReference(stream, path, context);
    // Version 166 has a layout of its own: two texts that are read only to move past them, then
    // the info text and the container path as a sample reference. From 167 on, the info text
    // stands alone and the path is an extra file reference.
    if (version == 166) {
        BString dropped;
        SER::readWideText(stream, dropped);
        SER::readWideText(stream, dropped);
        SER::readWideText(stream, infoText);
        SER::readSampleReference(stream, resourceContainerPath, context);
    }
    if (version >= 167)
        SER::readWideText(stream, infoText);
    // Lies between the info text and the container path, so this test cannot be merged with the
    // two for 167 around it.
    if (version >= 168)
        SER::readWideText(stream, secondInfoText);
    if (version >= 167) {
        // The call needs somewhere to put the relocation mark, but the container path is not
        // relocated here, so the mark is dropped.
        int32_t unused = 0;
        SER::readExtraFileReference(stream, resourceContainerPath, unused, context);
    }
    if (version >= 162) {
        wallpaperRelocate = 0;
        SER::readExtraFileReference(stream, editor.wallpaperFile, wallpaperRelocate, context);
    }
    SER::checkRead(stream);
    // Older versions store the wallpaper in the details, before the
    // instrument file's location is known; both are known here.
    if (wallpaperRelocate == 1)
        SER::relocateWallpaper(path, editor.wallpaperFile);
    // The mark is used up, so a later pass cannot relocate a path that is already resolved.
    wallpaperRelocate = 0;

    // An id above 0xFFFF is kept as it is, yet the flag is set for it too. Since writeBasics
    // stores id and flag together, a saved instrument is not converted again when it is next read.
    if (!(loadingFlags & kLibraryIdAsHexDigits)) {
        // Library ids are 16-bit numbers; older files wrote them in decimal.
        if (libraryID <= 0xFFFF)
            libraryID = decimalToHexDigits(uint16_t(libraryID));
        loadingFlags |= kLibraryIdAsHexDigits;
    }
}

// Follows the reader's layout for version 168 and later, with both info texts before the container
// path.
void BProgram::writeBasics(QV::GP::Stream& stream, SER::WriteContext& context)
{
    SER::writeWideText(stream, name);
    stream.writeFloat64(numBytesSamplesTotal);
    stream.writeInt8(transpose);
    stream.writeFloat32(volume);
    stream.writeFloat32(pan);
    stream.writeFloat32(tune);
    stream.writeInt8(int8_t(lowVelocity));
    stream.writeInt8(int8_t(highVelocity));
    stream.writeInt8(int8_t(lowKey));
    stream.writeInt8(int8_t(highKey));
    stream.writeInt16(defaultKeyKeySwitch);
    stream.writeInt32(dfdChannelPreloadSize);
    stream.writeUInt32(libraryID);
    stream.writeUInt32(fingerPrint);
    stream.writeUInt32(loadingFlags);
    stream.writeBool(groupSolo);
    stream.writeInt32(catIconIdx);
    SER::writeWideText(stream, instrumentCredits);
    SER::writeWideText(stream, instrumentAuthor);
    SER::writeWideText(stream, instrumentURL);
    stream.writeInt16(instrumentCat1);
    stream.writeInt16(instrumentCat2);
    stream.writeInt16(instrumentCat3);
    SER::writeSampleReference(stream, path, context);
    SER::writeWideText(stream, infoText);
    SER::writeWideText(stream, secondInfoText);
    // The reference path is the instrument's resource container, which its
    // options choose and its linked scripts and arrays are looked up in.
    SER::writeExtraFileReference(stream, resourceContainerPath, 1, context);
    // A wallpaper inside the instrument file's folder tree is stored
    // relative to that folder, so that it is found beside the instrument
    // wherever the instrument is read from.
    if (SER::wallpaperIsRelocatable(path, editor.wallpaperFile)) {
        // Works on a copy, because the instrument in memory must keep its full wallpaper path. The
        // 1 stored with the relative path is what makes readBasics call relocateWallpaper.
        BPath relative = editor.wallpaperFile;
        relative.normalise();
        relative.makeRelativeTo(path.parent());
        SER::writeExtraFileReferenceAsIs(stream, relative, 1, context);
    } else {
        // The 0 tells the reader to take the path as stored, without relocation.
        SER::writeExtraFileReference(stream, editor.wallpaperFile, 0, context);
    }
}
