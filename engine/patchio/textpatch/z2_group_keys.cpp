// The settings of a group, of one output bus of the rack's output section
// and of the rack's physical-output mapping.

#include "engine/patchio/textpatch/z2_readers.h"

#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/patchio/records/rack_tables.h"
#include "engine/patchio/textpatch/z2_value_reader.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace SER {

namespace {

constexpr int32_t kRoutingTables = 16;
// Below this version a group's MIDI channel 0 meant the instrument's.
constexpr uint16_t kGroupOwnChannelZero = 0x80;
// From this version on a group's "tune" holds octaves.
constexpr uint16_t kGroupTuneInOctaves = 0x90;
constexpr float kMinTune = 0.125f;
constexpr float kMaxTune = 8.0f;

constexpr TextWord kInterpolationQualities[] = {{"normal", 0}, {"high", 1}, {"ultra", 2}};

const char* const kRoutingKeys[kRoutingTables] = {
    "outRouting_1",  "outRouting_2",  "outRouting_3",  "outRouting_4",  "outRouting_5",  "outRouting_6",
    "outRouting_7",  "outRouting_8",  "outRouting_9",  "outRouting_10", "outRouting_11", "outRouting_12",
    "outRouting_13", "outRouting_14", "outRouting_15", "outRouting_16",
};

} // namespace

int32_t readGroupKeys(BGroup& group, const BOutputConfiguration* outputs, const TextPatchAttributeList& list)
{
    // The texts the list gives; a table whose key it leaves out (an empty
    // text) keeps its rows, as do the rows after a short text's last word.
    std::string routing[kRoutingTables];
    float tune = 0.0f;
    bool tuneGiven = false;
    int32_t outputMask = 0;
    int32_t interpQuality = group.interpQuality;

    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readReal("volume", group.volume);
        r.readReal("pan", group.pan);
        if (r.readReal("tune", tune))
            tuneGiven = true;
        // The import library writes these three as numbers.
        r.readSwitch("keyTracking", group.keyTracking);
        r.readSwitch("reverse", group.reverse);
        r.readSwitch("releaseTrigger", group.releaseTrigger);
        r.readBool("releaseTriggerNoteMonophonic", group.releaseTriggerNoteMonophonic);
        r.readInt("rlsTrigCounter", group.rlsTrigCounter);
        r.readInt("outputMask", outputMask);
        r.readInt("midiChannel", group.midiChannel);
        r.readInt("voiceGroup", group.voiceGroup);
        r.readBool("groupPurged", group.groupPurged);
        for (int32_t k = 0; k < kRoutingTables; ++k)
            r.readText(kRoutingKeys[k], routing[k]);
        r.readInt("fxIdxAmpSplitPoint", group.fxIdxAmpSplitPoint);
        r.readBool("selectedForEdit", group.selectedForEdit);
        r.readBool("selectedInGroupEditor", group.selectedInGroupEditor);
        r.readBool("zonesVisibleInMapListView", group.zonesVisibleInMapListView);
        r.readInt("zorazidCellColor", group.zorazidCellColor);
        r.readInt("zorazidLowKey", group.zorazidLowKey);
        r.readInt("zorazidHighKey", group.zorazidHighKey);
        r.readBool("fxBeingEdited", group.fxBeingEdited);
        r.readInt("idxFXBeingEdited", group.idxFXBeingEdited);
        r.readInt("grooveBoxID", group.grooveBoxID);
        r.readWord("interpQuality", kInterpolationQualities, interpQuality);
        r.readAny("interpQualityOffline");
        r.readBool("muted", group.muted);
        r.readBool("soloed", group.soloed);
        r.readVersion("version", group.storedVersion);
    });

    group.interpQuality = interpQuality;
    for (int32_t n = 1; n <= kRoutingTables; ++n) {
        // Only the rows the text holds in full change.
        const std::string& text = routing[n - 1];
        const int32_t given = std::min(n, int32_t(text.size() / 16));
        if (given == 0)
            continue;
        uint64_t words[kRoutingTables] = {};
        parseRoutingWords(words, given, text);
        for (int32_t row = 0; row < given; ++row)
            group.routing.setRowWord(n, row, words[row]);
    }
    if (group.storedVersion < kGroupOwnChannelZero && group.midiChannel == 0)
        group.midiChannel = -1;
    // Octaves from the threshold on, the ratio before; the engine plays
    // three octaves either way, so larger factors are held there.
    if (group.storedVersion >= kGroupTuneInOctaves)
        tune = std::exp2(tuneGiven ? tune : 0.0f);
    else if (!tuneGiven)
        tune = 1.0f;
    group.tune = std::isnan(tune) ? 1.0f : std::clamp(tune, kMinTune, kMaxTune);
    if (outputMask < 0)
        group.outputTarget = -1;
    else
        group.outputTarget = outputs ? decodeOutputReference(*outputs, uint32_t(outputMask)) : 0;
    return count;
}

int32_t readOutputBusKeys(BOutputConfiguration& outputs, int32_t strip, const TextPatchAttributeList& list)
{
    if (strip < 0 || strip >= BOutputConfiguration::kStrips)
        return 0;
    OutputPartition& bus = outputs.strips[strip];
    std::string name;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readText("name", name);
        r.readInt("numChannels", bus.numChannels);
        r.readInt("auxIdx", bus.auxIdx);
        r.readReal("volume", bus.volume);
        r.readVersion("version", bus.storedVersion);
    });
    bus.setName(name.c_str());
    return count;
}

int32_t readPhysOutMappingKeys(int32_t (&mapping)[128], const TextPatchAttributeList& list)
{
    static const std::vector<std::string> keys = formatIndexedKeys("physOutMapping_%d", BOutputConfiguration::kChannels);
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        for (int32_t i = 0; i < BOutputConfiguration::kChannels && !r.atEnd(); ++i)
            r.readInt(keys[i].c_str(), mapping[i]);
    });
}

} // namespace SER
