// The format-B readers of the rack, instrument, group and zone objects, the
// zone's sample reference with its slices, and its loops.

#include "engine/patchio/textpatch/b_readers.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/patchio/textpatch/z2_readers.h"
#include "engine/patchio/textpatch/z2_value_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace SER {

namespace {

// Below these versions a pan is stored in 0..1: instruments, groups and
// zones.
constexpr uint16_t kInstrumentSignedPan = 0x0060;
constexpr uint16_t kGroupSignedPan = 0x0070;
constexpr uint16_t kZoneSignedPan = 0x0070;
// Below this version the instrument's output is a plain channel number and
// the rack's streaming keys are written.
constexpr uint16_t kInstrumentOutputCode = 0x0060;
constexpr uint16_t kRackStreamingKeys = 0x0060;
// A plain channel number below this counts stereo channels, from it mono.
constexpr int32_t kFirstMonoChannelNumber = 64;
// The kinds equal a strip's channel count, because outputStripOfCode compares them with
// numChannels directly.
constexpr int32_t kStereoKind = 2;
constexpr int32_t kMonoKind = 1;
constexpr int32_t kCc7MaxVolume = 12;
constexpr int16_t kHighestSlotChannel = 64;

enum : int32_t { kMuteModeNone = 0, kMuteModeMute = 1, kMuteModeSolo = 2 };
// The "_above_mute" words fold onto the plain modes, so that distinction is dropped on reading.
constexpr TextWord kMuteModes[] = {
    {"none", kMuteModeNone}, {"mute", kMuteModeMute},           {"mute_above_mute", kMuteModeMute},
    {"solo", kMuteModeSolo}, {"solo_above_mute", kMuteModeSolo},
};
constexpr TextWord kFormatBLoopModes[] = {
    {"until_end", BLoop::kModeUntilEnd},
    {"until_release", BLoop::kModeUntilRelease},
    {"oneshot", BLoop::kModeOneShot},
};

// Maps 0..1 onto -1..1: 0 becomes -1, 0.5 becomes 0 (centre) and 1 stays 1.
float signedPan(float pan) noexcept { return 2.0f * pan - 1.0f; }

// A slice key's number; a remainder that is not a number reads as slice 0.
constexpr const char* kSlicePrefix = "slice_";

// One slice as the text gives it; index comes from the key's name and not from its place in the
// list.
struct FormatBSlice {
    int32_t index = 0;
    int32_t start = 0;
    int32_t flags = 0;
};

// "start[<one character>flags]".
FormatBSlice sliceOf(const char* key, const char* value)
{
    FormatBSlice slice;
    slice.index = parseTextInt(key + std::strlen(kSlicePrefix));
    const char* p = value ? value : "";
    int64_t start = 0;
    while (*p >= '0' && *p <= '9') {
        // The sum is formed in 64 bits and capped at INT32_MAX on each digit, so a digit run of
        // any length saturates instead of overflowing.
        start = std::min<int64_t>(start * 10 + (*p - '0'), INT32_MAX);
        ++p;
    }
    slice.start = int32_t(start);
    // The separator is skipped whatever it is: "1200:3" gives start 1200 and flags 3, while a bare
    // "1200" leaves flags at 0.
    if (*p != '\0')
        slice.flags = parseTextInt(p + 1);
    return slice;
}

} // namespace

int32_t readPatchRackKeys(BBank&, const TextPatchAttributeList& list, uint16_t version)
{
    // The rack's outputs and streaming settings are the program's own: the
    // keys are known, their values are not taken.
    TextKeyReader reader(list);
    reader.run([&](TextKeyReader& r) {
        r.readAny("numOutStereo");
        r.readAny("numOutMono");
        if (version < kRackStreamingKeys) {
            r.readAny("streamingBufferSize");
            r.readAny("numStreamingVoices");
        }
    });
    return 0;
}

// Turns an output code into a strip index. The high 16 bits hold the channel count of the wanted
// strip, the low 16 bits its zero-based position among the strips of that count. With strips of 2,
// 2, 1 and 2 channels, code 0x20002 passes two stereo strips, skips the mono one and answers 3.
int32_t outputStripOfCode(const BBank& rack, int32_t code)
{
    const int32_t kind = code >> 16;
    const int32_t count = code & 0xFFFF;
    int32_t seen = 0;
    for (int32_t channel = 0; channel < BOutputConfiguration::kStrips; ++channel) {
        const int32_t channelKind = rack.outputs.strips[channel].numChannels;
        // The first strip without channels ends the configured ones, so strips behind it are not
        // searched.
        if (channelKind <= 0)
            break;
        if (channelKind != kind)
            continue;
        if (seen == count)
            return channel;
        ++seen;
    }
    // A code that matches no strip falls back to the first strip.
    return 0;
}

int32_t readPatchProgramKeys(BProgram& program, const TextPatchAttributeList& list, uint16_t version, BBank* rack,
                             int32_t slot)
{
    // Both flags are cleared first, so a list without "muteMode" leaves the instrument neither
    // muted nor soloed, and at most one of them is set afterwards.
    program.solo = false;
    program.mute = false;
    int32_t muteMode = kMuteModeNone;
    TextKeyReader reader(list);
    reader.run([&](TextKeyReader& r) {
        r.readAny("songTempo");
        r.readAny("inputQuantizeNoteValue");
        r.readInt("uiInfo.m_iRows", program.editor.zorazidNumRowsVisible);
        r.readInt("uiInfo.m_iCols", program.editor.zorazidNumColumnsVisible);
        if (r.readWord("muteMode", kMuteModes, muteMode)) {
            if (muteMode == kMuteModeMute)
                program.mute = true;
            else if (muteMode == kMuteModeSolo)
                program.solo = true;
        }
        r.readInt("midiChannel", program.midiChannel);
        r.readInt("output", program.output);
        r.readInt("transpose", program.transpose);
        r.readReal("masterVolume", program.volume);
        r.readReal("masterPan", program.pan);
        r.readReal("masterTune", program.tune);
        r.readInt("lowVelocity", program.lowVelocity);
        r.readInt("highVelocity", program.highVelocity);
        r.readInt("lowKey", program.lowKey);
        r.readInt("highKey", program.highKey);
        r.readInt("fingerPrint", program.fingerPrint);
        r.readInt("activeGroupIdx", program.editor.activeGroupIdx);
    });
    if (version < kInstrumentSignedPan)
        program.pan = signedPan(program.pan);
    // Rewrites the plain number into the kind and position code that outputStripOfCode takes apart
    // below, so it has to come first. Channel 3 becomes 0x20003, the fourth stereo strip; channel
    // 70 becomes 0x10006, the seventh mono strip. Negative numbers count as channel 0.
    if (version < kInstrumentOutputCode) {
        const int32_t channel = std::max(program.output, 0);
        program.output = channel < kFirstMonoChannelNumber ? (kStereoKind << 16 | channel)
                                                           : (kMonoKind << 16 | (channel - kFirstMonoChannelNumber));
    }
    program.cc7MaxVolume = kCc7MaxVolume;

    // Without a rack, or when the slot does not hold a single instrument, only the program itself
    // is filled.
    BProgramContainer* container = rack ? rack->slot(slot) : nullptr;
    if (container && container->kind() == BProgramContainer::kSingle) {
        // Only the rack's copy is limited to 0..64; program.midiChannel keeps the value as read.
        rack->midiChannel[slot] = std::clamp<int16_t>(program.midiChannel, 0, kHighestSlotChannel);
        container->outputStrip = outputStripOfCode(*rack, program.output);
    }
    return 0;
}

void readPatchGroupKeys(BGroup& group, const TextPatchAttributeList& list, uint16_t version)
{
    TextKeyReader reader(list);
    reader.run([&](TextKeyReader& r) {
        r.readBool("m_bMuted", group.muted);
        r.readBool("m_bSolo", group.soloed);
        // The cell of the drum product's kit grid: row and column.
        r.readInt("m_iRow", group.further0[0]);
        r.readInt("m_iCol", group.further0[1]);
        r.readInt("zorazidLowKey", group.zorazidLowKey);
        r.readInt("zorazidHighKey", group.zorazidHighKey);
        // The velocity and key fades of a group are accepted as known keys, but their values are
        // not stored in the group.
        r.readAny("lowVelocity");
        r.readAny("highVelocity");
        r.readAny("fadeLowVelo");
        r.readAny("fadeHighVelo");
        r.readAny("fadeLowKey");
        r.readAny("fadeHighKey");
        r.readReal("volume", group.volume);
        r.readReal("pan", group.pan);
        r.readReal("tune", group.tune);
        r.readBool("keyTracking", group.keyTracking);
        r.readBool("reverse", group.reverse);
        r.readBool("releaseTrigger", group.releaseTrigger);
        r.readBool("releaseTriggerNoteMonophonic", group.releaseTriggerNoteMonophonic);
        r.readInt("rlsTrigCounter", group.rlsTrigCounter);
        r.readInt("output", group.outputTarget);
        r.readInt("midiChannel", group.midiChannel);
        r.readInt("voiceGroup", group.voiceGroup);
        r.readBool("selectedForEdit", group.selectedForEdit);
    });
    if (version < kGroupSignedPan)
        group.pan = signedPan(group.pan);
    // A group that plays on release gets a counter of at least 1; a zero or negative value, read
    // or left over, is raised. Groups without the release trigger keep theirs.
    if (group.releaseTrigger && group.rlsTrigCounter <= 0)
        group.rlsTrigCounter = 1;
}

int32_t readPatchZoneKeys(BZone& zone, const TextPatchAttributeList& list, uint16_t version)
{
    // Set before the keys are read, so that a value they bring is not overwritten.
    zone.sampleStartModRange = -1;
    // Start and end are collected in locals because they are applied together, after the whole
    // list has been read; a missing key counts as 0.
    int32_t start = 0;
    int32_t end = 0;
    TextKeyReader reader(list);
    reader.run([&](TextKeyReader& r) {
        r.readInt("sampleStart", start);
        r.readInt("sampleEnd", end);
        readZoneRangeKeys(r, zone);
        r.readReal("slicerSens", zone.slicerSens);
        r.readBool("isReferenceZone", zone.isReferenceZone);
    });
    if (version < kZoneSignedPan)
        zone.zonePan = signedPan(zone.zonePan);
    applyZoneRangesAndEnds(zone, start, end);
    // The working copy is taken last, once the keys and the range step are done.
    zone.sampleStartModRangeWork = zone.sampleStartModRange;
    return 0;
}

// Builds the sample's path from the zone's file keys, and answers an empty path when there is no
// usable one. The three keys may appear together; the last one in list order wins.
BPath patchZoneSamplePath(const TextPatchAttributeList& list, const BPath& patchFolder, int32_t byteOrder)
{
    BPath path;
    bool given = false;
    for (const TextPatchAttribute& entry : list.entries) {
        if (!entry.name || !entry.value)
            continue;
        if (std::strcmp(entry.name, "file") == 0) {
            // Each key starts from a fresh path, so nothing of an earlier key's path remains in
            // the result.
            path = BPath();
            path.parse(entry.value, byteOrder == 1 ? BPath::kMac : BPath::kWindows);
            given = true;
        } else if (std::strcmp(entry.name, "file_ex") == 0) {
            path = BPath();
            path.setStoredText(entry.value, true);
            given = true;
        } else if (std::strcmp(entry.name, "file_ex2") == 0) {
            path = BPath();
            path.setStoredText(entry.value, false);
            given = true;
        }
    }
    if (!given || path.isEmpty())
        return BPath();
    // Only a relative path is placed behind the patch's folder; absolute paths, and those that
    // carry an implementation, are taken as they are.
    if (!path.hasImplementation() && !path.isAbsolute() && !patchFolder.isEmpty()) {
        BPath full = patchFolder;
        // A path that cannot be joined is given up as empty, which readPatchZoneSample reports as
        // a sample not found.
        if (!full.append(path))
            return BPath();
        path = full;
    }
    path.normalize();
    return path;
}

// Loads the zone's sample and then lays the listed slices over it. Answers 0 on success,
// kSampleFileNotFound when the zone or the file is missing, and otherwise the load's own result
// code.
int32_t readPatchZoneSample(BEngine* engine, BProgram& program, int32_t zoneIndex, const TextPatchAttributeList& list,
                            const BPath& patchFolder, int32_t byteOrder)
{
    BZone* zone = program.zone(zoneIndex);
    if (!zone)
        return kSampleFileNotFound;
    // Slices are gathered first but applied only after the load, since the table needs the
    // sample's frame count.
    std::vector<FormatBSlice> slices;
    for (const TextPatchAttribute& entry : list.entries)
        if (entry.name && std::strncmp(entry.name, kSlicePrefix, std::strlen(kSlicePrefix)) == 0)
            slices.push_back(sliceOf(entry.name, entry.value));

    BPath path = patchZoneSamplePath(list, patchFolder, byteOrder);
    // A file that is not at its stored place is looked up through the engine, and the replacement
    // counts only if it exists. Without an engine the sample is simply not found.
    if (!path.isEmpty() && !path.exists()) {
        const BPath replacement = engine ? engine->resolveFilePath(path) : BPath();
        path = !replacement.isEmpty() && replacement.exists() ? replacement : BPath();
    }
    if (path.isEmpty())
        return kSampleFileNotFound;
    const int32_t result = treeServices().loadZoneSample(program, *zone, path, nullptr, false);
    // A failed load returns before the slice table is touched.
    if (result != TreeServices::kLoaded)
        return result;

    const int32_t frames = zone->sample ? zone->sample->playback.frameCount : 0;
    if (!slices.empty() && frames > 0) {
        // Adds a closing slice at the sample's end unless the last listed one already reaches it.
        // Three slices ending with start 30000 in a sample of 48000 frames get a fourth with index
        // 3 and start 48000.
        if (slices.back().start < frames)
            slices.push_back(FormatBSlice{int32_t(slices.size()), frames, 0});
        // The table is filled only when the resize answers 0.
        if (zone->resizeSliceList(int32_t(slices.size()), frames) == 0) {
            BSliceList* table = zone->sliceList();
            BSliceEntry* entries = table ? table->entries() : nullptr;
            // Entries are placed by their own index, so list order does not matter; a repeated
            // index keeps the later slice, and an index outside the table is skipped.
            for (const FormatBSlice& slice : slices)
                if (entries && slice.index >= 0 && slice.index < table->count())
                    entries[slice.index] = BSliceEntry{slice.start, float(slice.start), slice.flags};
        }
    }
    // Runs after the table is filled, and also when the list named no slices.
    treeServices().rebuildSlices(*zone);
    return 0;
}

int32_t readPatchLoop(BLoop& loop, const TextPatchAttributeList& list)
{
    // Mode and crossfade are set here, so a list without those keys gives a loop until the end
    // with no crossfade; the other fields keep what the loop held before.
    loop.mode = BLoop::kModeUntilEnd;
    loop.xfadeLength = 0;
    int32_t mode = loop.mode;
    TextKeyReader reader(list);
    reader.run([&](TextKeyReader& r) {
        r.readInt("loopStart", loop.loopStart);
        r.readInt("loopLength", loop.loopLength);
        r.readInt("loopCount", loop.loopCount);
        r.readInt("xfadeLength", loop.xfadeLength);
        r.readBool("alternatingLoop", loop.alternatingLoop);
        r.readReal("loopTuning", loop.loopTuning);
        r.readWord("mode", kFormatBLoopModes, mode);
    });
    loop.mode = mode;
    // The working values are copied after all keys are read, so they start out equal to the stored
    // ones.
    loop.workingStart = loop.loopStart;
    loop.workingLength = loop.loopLength;
    loop.workingXfade = loop.xfadeLength;
    return 0;
}

} // namespace SER
