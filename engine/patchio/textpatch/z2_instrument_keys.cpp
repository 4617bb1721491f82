// The settings of the three outer blocks of a text patch: the instrument,
// the multi (the whole rack) and the bank (one rack slot).

#include "engine/patchio/textpatch/z2_readers.h"

#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/patchio/records/rack_tables.h"
#include "engine/patchio/textpatch/z2_value_reader.h"

#include <cmath>
#include <string>

namespace SER {

namespace {

// Loading flag that sends the low 16 bits of the library id to the upper half of fingerPrint while
// the instrument's keys are read.
constexpr uint32_t kLibraryInSubId = 0x10;
// Loading flag that readInstrumentKeys sets once libraryID has gone through recodeLibraryId.
constexpr uint32_t kLibraryIdAsHexDigits = 0x20;
// From this version on an instrument's "tune" holds octaves.
constexpr uint16_t kInstrumentTuneInOctaves = 0x70;
// A pitch factor the engine can play: three octaves either way.
constexpr float kInstrumentMinTune = 0.125f;
constexpr float kInstrumentMaxTune = 8.0f;

// The values are not positions in the table: no word stands for 2, and the third word gives 3.
constexpr TextWord kCc64Modes[] = {
    {"cc64_mode_sustain_plus_controller", 0},
    {"cc64_mode_sustain_without_controller", 1},
    {"cc64_mode_controller_only", 3},
};

// 1234 becomes 0x1234; the thousands take the top nibble whatever their size.
uint32_t recodeLibraryId(uint32_t decimal) noexcept
{
    // Each of the three lowest decimal digits gets a nibble of its own, and all that is left above
    // them is multiplied by 0x1000. So 12345 gives 12 * 4096 + 0x345 = 0xC345, where the 12 shows
    // as C. Zero stays zero.
    const uint64_t value = uint64_t(decimal / 1000) * 4096 + (decimal / 100 % 10) * 256 + (decimal / 10 % 10) * 16
                         + decimal % 10;
    // The sum is formed in 64 bits and cut to its low 32 here, which changes the result only from
    // 1048576000 upwards.
    return uint32_t(value);
}

// The slot keys of the multi: slot s's keys are entry s of each table.
struct MultiSlotKeys {
    std::vector<std::string> midiChannel = formatIndexedKeys("midiChannel_slot%03d", BBank::kSlotCount);
    std::vector<std::string> solo = formatIndexedKeys("solo_slot%03d", BBank::kSlotCount);
    std::vector<std::string> mute = formatIndexedKeys("mute_slot%03d", BBank::kSlotCount);
    // Indexed by send first and slot second, the reverse of rack.auxSends. A larger kAuxSends
    // needs another row here: a row left out would be an empty vector, which the loop in
    // readMultiKeys would index past its end.
    std::vector<std::string> aux[BBank::kAuxSends] = {
        formatIndexedKeys("auxSendLevel0_slot%03d", BBank::kSlotCount),
        formatIndexedKeys("auxSendLevel1_slot%03d", BBank::kSlotCount),
        formatIndexedKeys("auxSendLevel2_slot%03d", BBank::kSlotCount),
        formatIndexedKeys("auxSendLevel3_slot%03d", BBank::kSlotCount)};
    std::vector<std::string> reorder = formatIndexedKeys("reorderIdx_%03d", BBank::kSlotCount);
};

// The save settings a multi or a bank was stored with; the save mode is 0
// when the list does not give it.
struct SaveKeys {
    // Keeps a reference, so the settings must outlive this object. Call read inside the reader's
    // run and apply once after it.
    explicit SaveKeys(SaveSettings& settings) noexcept : save(settings) {}
    void read(TextKeyReader& r)
    {
        if (r.readText("origSubDir", subDir))
            subDirGiven = true;
        r.readInt("origSaveMode", saveMode);
        // These two go straight into the settings, while the folder and the mode wait for apply.
        r.readBool("origAbsolutePaths", save.origAbsolutePaths);
        r.readBool("origCompressedSamples", save.origCompressedSamples);
    }
    void apply()
    {
        // The folder changes only when its key was given, but the save mode is overwritten either
        // way, so a missing mode key resets an earlier mode to 0.
        if (subDirGiven)
            save.origSubDir.setStoredText(subDir.c_str(), false);
        save.origSaveMode = saveMode;
    }

    SaveSettings& save;
    std::string subDir;
    bool subDirGiven = false;
    int32_t saveMode = 0;
};

} // namespace

// Tries the forms in a fixed order: no text gives an empty path, a library-rooted path is rebased
// on its library, and anything else is joined to the folder if relative and then normalised.
// Whether the result names a file is left to the caller.
BPath resolveStoredPath(const char* stored, const BPath& folder, uint16_t libraryId, int32_t subId)
{
    BPath path;
    if (!stored || !*stored)
        return path;
    path.setStoredText(stored, false);
    if (path.isEmpty())
        return path;
    // Returns before the folder step and the normalising, so a library path never depends on where
    // the patch lies.
    if (path.kind() == BPath::kLibraryRooted)
        return path.rebaseOnLibrary(libraryId, subId);
    // Without a folder a relative path stays relative and is only normalised.
    if (!path.isAbsolute() && !folder.isEmpty())
        path.makeAbsolute(folder);
    path.normalize();
    return path;
}

// Plain settings go straight into the program. Those that need a correction are gathered in locals
// and stored after the run, when the version and the loading flags are known.
int32_t readInstrumentKeys(BProgram& program, const TextPatchAttributeList& list, const BPath& patchFolder)
{
    BProgramEditorRecord& editor = program.editor;
    BProgramStoredEditorState& stored = program.storedEditor;
    float tune = 0.0f;
    bool tuneGiven = false;
    // Starts at 0 and not at the program's current value, unlike the id, the flags and the pedal
    // mode below. A list without the key therefore sets cc7MaxVolume to 0.
    int32_t cc7MaxVolume = 0;
    int32_t libraryID = int32_t(program.libraryID);
    int32_t loadingFlags = int32_t(program.loadingFlags);
    int16_t perfViewScriptIdx = int16_t(editor.perfViewScriptIdx);
    int32_t cc64Mode = program.cc64Mode;
    BString credits, author, url;
    std::string wallpaper;
    // Tells an absent key from a given one: an absent key clears the program's picture below
    // instead of keeping the previous one.
    bool wallpaperGiven = false;

    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readReal("numBytesSamplesTotal", program.numBytesSamplesTotal);
        r.readAny("useGroupMIDIChannel");
        r.readInt("transpose", program.transpose);
        r.readReal("volume", program.volume);
        r.readReal("pan", program.pan);
        if (r.readReal("tune", tune))
            tuneGiven = true;
        r.readInt("lowVelocity", program.lowVelocity);
        r.readInt("highVelocity", program.highVelocity);
        r.readInt("lowKey", program.lowKey);
        r.readInt("highKey", program.highKey);
        r.readInt("defaultKeyKeySwitch", program.defaultKeyKeySwitch);
        r.readInt("dfdChannelPreloadSize", program.dfdChannelPreloadSize);
        r.readInt("libraryID", libraryID);
        r.readInt("loadingFlags", loadingFlags);
        r.readBool("groupSolo", program.groupSolo);
        r.readWord("cc64Mode", kCc64Modes, cc64Mode);
        r.readBool("useStdCC_7_10", program.useStdCC_7_10);
        r.readBool("useStdCC_120_123", program.useStdCC_120_123);
        r.readInt("cc7MaxVolume", cc7MaxVolume);
        r.readBool("autoLoadMode", program.autoLoadMode);
        // Writes the same member as "useStdCC_7_10", so when a list gives both keys the one read
        // later decides.
        r.readBool("createStdCCAutObj", program.useStdCC_7_10);
        r.readInt("activeGroupIdx", editor.activeGroupIdx);
        r.readInt("scriptIdxEdited", editor.scriptIdxEdited);
        r.readBool("ifxBeingEdited", stored.insertEffectEdited);
        r.readInt("idxIFXBeingEdited", stored.insertEffectIdx);
        r.readBool("sfxBeingEdited", stored.sendEffectEdited);
        r.readBool("mapEditListMode", stored.mapListMode);
        r.readAny("mapEditAutoSelectGroups");
        r.readBool("mapEditLocked", stored.mapLocked);
        r.readInt("idxSFXBeingEdited", stored.sendEffectIdx);
        r.readBool("routersOpenSource", stored.sourceRouterOpen);
        r.readBool("routersOpenAmp", stored.ampRouterOpen);
        r.readBool("upDownMixOpenGroup", stored.upDownMixOpen);
        // The five flags are told apart by position alone: map 0, sample 1, group 2, script 3,
        // prop 4. Code that uses editorsOpen has to keep this order.
        r.readBool("editorOpenMap", stored.editorsOpen[0]);
        r.readBool("editorOpenSample", stored.editorsOpen[1]);
        r.readBool("editorOpenGroup", stored.editorsOpen[2]);
        r.readBool("editorOpenScript", stored.editorsOpen[3]);
        r.readBool("editorOpenProp", stored.editorsOpen[4]);
        r.readBool("mapEditSelGroupsOnly", stored.mapOwnGroupsOnly);
        r.readBool("ifxVisible", editor.ifxVisible);
        r.readBool("sfxVisible", editor.sfxVisible);
        r.readBool("modVisible", editor.modVisible);
        r.readInt("masterZoneIdx", editor.masterZoneIdx);
        r.readInt("zorazidNumRowsVisible", editor.zorazidNumRowsVisible);
        r.readInt("zorazidNumColumnsVisible", editor.zorazidNumColumnsVisible);
        r.readBool("zorazidIRCVisible", editor.zorazidIRCVisible);
        r.readInt("perfViewScriptIdx", perfViewScriptIdx);
        r.readInt("catIconIdx", program.catIconIdx);
        r.readText("instrumentCredits", credits);
        r.readText("instrumentAuthor", author);
        r.readText("instrumentURL", url);
        r.readInt("instrumentCat1", program.instrumentCat1);
        r.readInt("instrumentCat2", program.instrumentCat2);
        r.readInt("instrumentCat3", program.instrumentCat3);
        if (r.readText("wallpaperFile", wallpaper))
            wallpaperGiven = true;
        r.readVersion("version", program.storedVersion);

        // A library id that older files kept in the sub-id's place moves
        // there as soon as the flag says so.
        if ((uint32_t(loadingFlags) & kLibraryInSubId) && (program.fingerPrint >> 16) == 0) {
            // An id of 1234 (0x04D2) gives 0x04D20000; the assignment sets the whole word, so its
            // lower half becomes 0. The id moves as plain binary, without the digit recoding done
            // below. Once the upper half is filled the condition is false, so a repeat of this
            // step cannot replace it with the id just zeroed.
            program.fingerPrint = (uint32_t(libraryID) & 0xFFFF) << 16;
            libraryID = 0;
        }
    });

    // Must come before the recoded flag is set further down, or this assignment would wipe it.
    program.loadingFlags = uint32_t(loadingFlags);
    program.cc64Mode = cc64Mode;
    editor.perfViewScriptIdx = perfViewScriptIdx;
    program.cc7MaxVolume = cc7MaxVolume;
    // The text holds octaves from the threshold on, the ratio before it. An
    // instrument without the key plays untransposed either way.
    if (program.storedVersion >= kInstrumentTuneInOctaves)
        tune = std::exp2(tuneGiven ? tune : 0.0f);
    else if (!tuneGiven)
        tune = 1.0f;
    // NaN is tested first because std::clamp would return it unchanged. A stored 1 means one
    // octave, factor 2, at version 0x70, but the plain ratio 1 at 0x6F. Five octaves give 32 and
    // are held at 8.
    program.tune = std::isnan(tune) ? 1.0f : std::clamp(tune, kInstrumentMinTune, kInstrumentMaxTune);
    // The three texts are replaced even when their keys are absent, so nothing of a previously
    // loaded instrument's credits remains.
    program.instrumentCredits = credits.isNull() ? "" : credits.text();
    program.instrumentAuthor = author.isNull() ? "" : author.text();
    program.instrumentURL = url.isNull() ? "" : url.text();
    // When the id was moved to the sub-id above, this recodes 0 and the library id stays 0.
    program.libraryID = recodeLibraryId(uint32_t(libraryID));
    program.loadingFlags |= kLibraryIdAsHexDigits;
    // The picture resolves through the library in the form every other
    // library lookup uses, so it is resolved after the recoding.
    if (wallpaperGiven)
        program.editor.wallpaperFile = resolveStoredPath(wallpaper.c_str(), patchFolder,
                                                         uint16_t(program.libraryID), int32_t(program.fingerPrint));
    else
        program.editor.wallpaperFile.clear();
    return count;
}

int32_t readMultiKeys(BBank& rack, const TextPatchAttributeList& list)
{
    // Formatting the keys for every slot is done once, on the first call, and the tables are
    // shared from then on.
    static const MultiSlotKeys keys;
    SaveKeys save(rack.saveSettings);

    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readBool("loadPurged", rack.loadPurged);
        r.readBool("showMultiScript", rack.showMultiScript);
        r.readAny("libraryID");
        r.readAny("loadingFlags");
        r.readReal("masterVolume", rack.masterVolume);
        r.readReal("masterTune", rack.masterTune);
        // Stops at the end of the list, so the slots that remain are not asked for and keep their
        // values.
        for (int32_t s = 0; s < BBank::kSlotCount && !r.atEnd(); ++s) {
            int16_t channel = 0;
            // Stored only when the key was found; otherwise the local's 0 would replace the slot's
            // channel.
            if (r.readInt(keys.midiChannel[s].c_str(), channel))
                rack.midiChannel[s] = channel;
            r.readBool(keys.solo[s].c_str(), rack.solo[s]);
            r.readBool(keys.mute[s].c_str(), rack.mute[s]);
            for (int32_t k = 0; k < BBank::kAuxSends; ++k)
                r.readReal(keys.aux[k][s].c_str(), rack.auxSends[s][k]);
            r.readInt(keys.reorder[s].c_str(), rack.reorderIdx[s]);
        }
        save.read(r);
    });

    save.apply();
    rack.currentMasterVolume = rack.masterVolume;
    // The program runs as the standalone application: its own master volume
    // and tuning hold, whatever the file says.
    rack.masterVolume = gPreferences.masterVolume;
    rack.currentMasterVolume = gPreferences.masterVolume;
    rack.masterTune = gPreferences.masterTune;
    // Has to follow the run, since it works on the whole order table and not on single slots. It
    // is also given reorderPos, which no key fills.
    normaliseSlotOrderPages(rack.reorderIdx, rack.reorderPos);
    return count;
}

int32_t readBankKeys(BProgramContainer& slot, const BOutputConfiguration& outputs, const TextPatchAttributeList& list)
{
    // A slot that is not waiting for attributes stays untouched, yet the full entry count is
    // returned, as if each entry had been read.
    if (!slot.attributesPending)
        return int32_t(list.entries.size());
    SaveKeys save(slot.saveSettings);
    // Stays 0 when the key is absent, and that 0 is decoded below like a given value, so
    // outputStrip is set in either case.
    int32_t outputMask = 0;

    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readInt("output", slot.output);
        r.readBool("loadPurged", slot.loadPurged);
        r.readBool("tableOpen", slot.tableOpen);
        r.readBool("smallRackUnit", slot.smallRackUnit);
        r.readBool("auxSendsVisible", slot.auxSendsVisible);
        r.readAny("libraryID");
        r.readAny("loadingFlags");
        r.readInt("curProgramChangeNum", slot.curProgramChangeNum);
        r.readInt("outputMask", outputMask);
        r.readReal("volume", slot.volume);
        r.readReal("pan", slot.pan);
        save.read(r);
        // Read here and not in SaveKeys because only a bank's list carries it; the multi shares
        // the other save keys.
        r.readBool("hasBeenSaved", slot.saveSettings.hasBeenSaved);
    });

    save.apply();
    slot.outputStrip = decodeOutputReference(outputs, uint32_t(outputMask));
    // Makes the attributes apply once: a later list for this slot is skipped until the flag is set
    // again.
    slot.attributesPending = false;
    return count;
}

} // namespace SER
