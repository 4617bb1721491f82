// What a zone block of a text patch holds: the zone's settings, its sample
// reference, its loops, its slice list and its zone envelopes, and the
// zone's fix-up once the block closes.

#include "engine/patchio/textpatch/z2_readers.h"

#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/patchio/records/zone_fit.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/samples/playback_state.h"
#include "engine/serialisation/file_check.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace SER {

namespace {

// The fewest frames applyZoneRangesAndEnds keeps between the start and the end of a zone whose
// sample has a length.
constexpr int32_t kMinFrames = kMinZoneFrames;
// From this zone version on the stored sample format can be trusted.
constexpr uint16_t kTrustedSampleFormat = 0x92;
// Below this zone version a zone gets the legacy tempo grid.
constexpr uint16_t kLegacyTempoGrid = 0x80;
// A stored tab number that readZoneKeys turns into 0 after the list is read.
constexpr int8_t kRemovedEditorTab = 3;

constexpr TextWord kGridModes[] = {
    {"grid_mode_none", BZone::kGridModeNone},
    {"grid_mode_fixed", BZone::kGridModeFixed},
    {"grid_mode_auto", BZone::kGridModeAuto},
};
// A mode word outside this table is not consumed by readWord, so the pass skips the entry and the
// loop keeps the mode it had, which readLoopKeys presets to kModeUntilEnd.
constexpr TextWord kLoopModes[] = {
    {"until_end", BLoop::kModeUntilEnd},
    {"until_release", BLoop::kModeUntilRelease},
    {"oneshot", BLoop::kModeOneShot},
};

// The settings an envelope is built from while its list is read.
struct EnvelopeState {
    int16_t extModIdx = -1;
    int32_t loopStart = 0;
    int32_t loopLength = 0;
    bool loopActive = false;
    bool speedLock = true;
    int32_t target = 0;
    int8_t targetIdx = 0;
    std::vector<BZoneEnvPoint> points;
};

// Copies the collected state into the envelope in one go. When the point list is refused nothing
// is copied, so the envelope keeps the values readZoneEnvelopeKeys reset it to before reading.
void storeEnvelope(BZoneLevelEnv& envelope, const EnvelopeState& state)
{
    // Points out of order are a damaged envelope: it is not stored.
    if (!BZoneLevelEnv::acceptsPointList(state.points.data(), int64_t(state.points.size())))
        return;
    envelope.extModIdx = state.extModIdx;
    envelope.loopStart = state.loopStart;
    envelope.loopLength = state.loopLength;
    envelope.loopActive = state.loopActive;
    envelope.speedLock = state.speedLock;
    envelope.target = state.target;
    envelope.targetIdx = state.targetIdx;
    envelope.setPoints(state.points.data(), int32_t(state.points.size()));
    envelope.changed = true;
}

// A point key: x, y or c and the point's index. False for any other key.
bool readPointKey(TextKeyReader& r, EnvelopeState& state)
{
    const TextPatchAttribute* entry = r.current();
    if (!entry || !entry->name)
        return false;
    const char letter = entry->name[0];
    if (letter != 'x' && letter != 'y' && letter != 'c')
        return false;
    const int32_t index = parseTextInt(entry->name + 1);
    // An envelope holds at most kMaxPoints points: a larger index would grow
    // the list without bound.
    if (index >= 0 && index < BZoneLevelEnv::kMaxPoints) {
        // The list grows to the highest index seen, so points may come in any order: with an empty
        // list, "x3" creates points 0 to 3, and 0 to 2 keep their default values until their own
        // keys arrive.
        if (size_t(index) >= state.points.size())
            state.points.resize(size_t(index) + 1);
        BZoneEnvPoint& point = state.points[size_t(index)];
        if (letter == 'x')
            point.position = parseTextInt(entry->value);
        else if (letter == 'y')
            point.level = toFloat(parseTextReal(entry->value));
        else
            point.curve = toFloat(parseTextReal(entry->value));
    }
    // A point with an index out of range is consumed as well, so it counts as read although its
    // value is dropped.
    r.consume();
    return true;
}

} // namespace

// The time used to decide whether a sample file is there and whether it is still the one the patch
// was saved with. A sample inside a monolith has the time of its container; kNoTime means there is
// no usable file.
uint64_t sampleFileTime(const BPath& path)
{
    if (path.kind() == BPath::kInMonolith)
        return ContainerTimeCache::instance().timeOf(path.containerFile());
    // A folder in the sample's place is no sample file: the replacement the
    // user found for it is looked for instead.
    return path.isFolderOnDisk() ? kNoTime : lastWriteTime(path);
}

// Compares a file time in microseconds with a stored time in seconds, allowing 7 seconds either
// way. The division drops the fraction first: 107900000 becomes 107, which still matches a stored
// 100, while 108000000 does not.
bool withinSameFileSeconds(uint64_t fileTime, uint64_t storedSeconds)
{
    constexpr int64_t kSameFileSeconds = 7;
    constexpr int64_t kMicrosecondsPerSecond = 1000000;
    if (fileTime == kNoTime)
        return false;
    const int64_t difference = int64_t(fileTime) / kMicrosecondsPerSecond - int64_t(storedSeconds);
    return difference >= -kSameFileSeconds && difference <= kSameFileSeconds;
}

// Second place to look for a sample when the patch itself lies in a monolith: a relative stored
// path is taken from the folder that holds the container file. Every other case gives an empty
// path, which the caller must test before asking for a file time.
BPath resolveBesideContainer(const char* stored, const BPath& folder)
{
    BPath path;
    if (!stored || !*stored || folder.kind() != BPath::kInMonolith)
        return path;
    path.setStoredText(stored, false);
    if (path.isEmpty() || path.kind() == BPath::kLibraryRooted || path.isAbsolute())
        return BPath();
    const BPath containerFolder = folder.containerFile().parent();
    if (containerFolder.isEmpty())
        return BPath();
    path.makeAbsolute(containerFolder);
    path.normalize();
    return path;
}

// Works inside the caller's pass: it takes entries from the caller's cursor and leaves the limits
// to applyZoneRangesAndEnds, since a low and a high value can only be compared once both have been
// read.
void readZoneRangeKeys(TextKeyReader& r, BZone& zone)
{
    r.readInt("lowKey", zone.lowKey);
    r.readInt("highKey", zone.highKey);
    r.readInt("lowVelocity", zone.lowVelocity);
    r.readInt("highVelocity", zone.highVelocity);
    r.readInt("fadeLowKey", zone.fadeLowKey);
    r.readInt("fadeHighKey", zone.fadeHighKey);
    r.readInt("fadeLowVelo", zone.fadeLowVelo);
    r.readInt("fadeHighVelo", zone.fadeHighVelo);
    r.readInt("rootKey", zone.rootKey);
    r.readReal("zoneVolume", zone.zoneVolume);
    r.readReal("zonePan", zone.zonePan);
    r.readReal("zoneTune", zone.zoneTune);
}

void applyZoneRangesAndEnds(BZone& zone, int32_t start, int32_t end)
{
    // The outer limits come first, then the low value is pulled down to the high one, so crossed
    // ranges collapse onto the high value: a low of 100 with a high of 60 gives 60 to 60. Keys
    // follow the same order below.
    zone.lowVelocity = std::max<int16_t>(zone.lowVelocity, 1);
    zone.highVelocity = std::min<int16_t>(zone.highVelocity, 127);
    zone.lowVelocity = std::min(zone.lowVelocity, zone.highVelocity);
    zone.lowKey = std::max<int16_t>(zone.lowKey, 0);
    zone.highKey = std::min<int16_t>(zone.highKey, 127);
    zone.lowKey = std::min(zone.lowKey, zone.highKey);
    zone.rootKey = std::clamp<int16_t>(zone.rootKey, 0, 127);

    // Without a known frame count the two ends are only limited by sign, so the stored offsets
    // stay with a zone whose sample is not there yet. The sums below are done in 64 bits, so that
    // adding frames and offsets cannot overflow.
    const bool hasLength = zone.sample && zone.sample->playback.frameCount > 0;
    const int64_t frames = hasLength ? zone.sample->playback.frameCount : 0;
    int64_t s = std::max(start, 0);
    if (hasLength && s + kMinFrames >= frames + zone.sampleEnd)
        s = frames + zone.sampleEnd - kMinFrames;
    // The end is an offset back from the last frame, so it is 0 or negative and a positive value
    // becomes 0. If it leaves too little after the start, it moves and the start stays: with 1000
    // frames, s at 900 and an end of -200, e becomes -100 + kMinFrames.
    int64_t e = end <= 0 ? end : 0;
    if (hasLength && frames + e < s + kMinFrames)
        e = s - frames + kMinFrames;
    zone.sampleStart = int32_t(s);
    zone.sampleEnd = int32_t(e);
    zone.sampleStartWork = zone.sampleStart;
    zone.sampleEndWork = zone.sampleEnd;
}

int32_t readZoneKeys(BZone& zone, const TextPatchAttributeList& list)
{
    BZoneEditorState& editor = zone.editorState;
    // Both ends are collected in locals because their keys may come in any order and each is
    // limited with regard to the sample and the other; they reach the zone through
    // applyZoneRangesAndEnds after the run.
    int32_t start = 0;
    int32_t end = 0;
    zone.sampleStartModRange = -1;
    // Starts from the zone's present mode, so a missing key or an unknown word leaves that mode as
    // it was.
    int32_t gridMode = zone.gridMode;

    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readInt("sampleStart", start);
        r.readInt("sampleEnd", end);
        r.readInt("sampleStartModRange", zone.sampleStartModRange);
        readZoneRangeKeys(r, zone);
        r.readInt("morphGroupIdx", zone.morphGroupIdx);
        r.readWord("gridMode", kGridModes, gridMode);
        r.readInt("fixedUnitNum", zone.fixedUnitNum);
        r.readInt("fixedUnitDenom", zone.fixedUnitDenom);
        r.readInt("measureNum", zone.measureNum);
        r.readInt("measureDenom", zone.measureDenom);
        r.readReal("tempoScaling", zone.tempoScaling);
        r.readAny("propagateToSliceList");
        r.readReal("slicerSens", zone.slicerSens);
        r.readBool("isReferenceZone", zone.isReferenceZone);
        r.readBool("selected", editor.selected);
        r.readInt("zoomScaleX", editor.zoomScaleX);
        r.readReal("zoomScaleY", editor.zoomScaleY);
        r.readInt("selectedLoopIdx", editor.selectedLoopIdx);
        r.readInt("zleIdxDisplayed", editor.zleIdxDisplayed);
        r.readInt("grooveBoxID", editor.grooveBoxID);
        r.readInt("zorazidMapPos", editor.zorazidMapPos);
        r.readInt("zorazidMapPosGrabStart", editor.zorazidMapPosGrabStart);
        r.readInt("curEditorTab", editor.curEditorTab);
        r.readVersion("version", zone.storedVersion);
    });
    zone.gridMode = gridMode;

    applyZoneRangesAndEnds(zone, start, end);
    zone.sampleStartModRangeWork = zone.sampleStartModRange;
    if (editor.curEditorTab == kRemovedEditorTab)
        editor.curEditorTab = 0;
    return count;
}

// Reads the sample reference, then looks for the file at the resolved path, beside the container
// and through the engine, in that order. A path found nowhere is still attached to the zone; an
// empty one ends the read before anything is attached. readZoneKeys must have run before, because
// the zone's stored version decides here whether the format is trusted and whether the beat grid
// is set up.
int32_t readSampleKeys(BEngine* engine, BProgram& program, int32_t zoneIndex, const TextPatchAttributeList& list,
                       const BPath& patchFolder, bool deferredLoad)
{
    BZone* zone = program.zone(zoneIndex);
    if (!zone)
        return kSampleFileNotFound;
    std::string file, pbn;
    uint64_t lastFileModified = 0;
    bool isVolatile = false, purged = false, littleEndian = false;
    // -1 marks a value the list did not give; the trust test below relies on it.
    int32_t type = -1, rate = -1, channels = -1, frames = -1, audioOffset = -1, containerOffset = -1,
            rootNote = -1, expectedSize = -1;
    float tuning = 0.0f;

    TextKeyReader reader(list);
    reader.run([&](TextKeyReader& r) {
        r.readText("file_ex2", file);
        r.readText("file_pbn", pbn);
        r.readUInt64("lastFileModified", lastFileModified);
        r.readBool("isVolatile", isVolatile);
        r.readBool("purged", purged);
        r.readInt("uniqueID", zone->uniqueID);
        uint64_t lastPlayed = 0;
        if (r.readUInt64("lastPlayed", lastPlayed))
            zone->lastPlayed = int64_t(lastPlayed);
        r.readInt("sampleDataType", type);
        r.readInt("sampleRate", rate);
        r.readInt("numChannels", channels);
        r.readInt("numFrames", frames);
        r.readInt("fileOffsetAudio", audioOffset);
        r.readInt("fileOffsetContainer", containerOffset);
        r.readInt("rootNote", rootNote);
        r.readReal("tuning", tuning);
        r.readBool("littleEndian", littleEndian);
        r.readInt("expectedDataSize", expectedSize);
    });

    BPath path = resolveStoredPath(file.c_str(), patchFolder, uint16_t(program.libraryID),
                                   int32_t(program.fingerPrint >> 16));
    // Set before the load and before each early return that follows, so a zone whose file is
    // missing keeps its purged state too.
    zone->purged = purged;
    zone->purgedShared.store(purged);
    const bool background = purged || deferredLoad || gPreferences.loadSamplesInBackground;
    // One missing value is enough to lose trust: without "sampleRate" the rate stays -1 and the
    // test fails. The frame count is not part of the test. The version constant compares with
    // parsed text, where "0.92" gives 0 × 256 + 0x92.
    const bool trusted = zone->storedVersion >= kTrustedSampleFormat && type != -1 && rate >= 1 && channels >= 1
                      && audioOffset >= 0 && containerOffset >= 0 && rootNote >= 0 && expectedSize >= 0;
    PlaybackState stored(&program, nullptr, zone);
    stored.describe(type, rate, channels, frames, audioOffset, containerOffset, rootNote, tuning,
                    littleEndian ? 1 : 0, expectedSize);
    if (path.isEmpty())
        return kSampleFileNotFound;

    // A monolith's time says nothing about the entry: the entry must be in it.
    uint64_t time = path.kind() != BPath::kInMonolith || path.exists() ? sampleFileTime(path) : kNoTime;
    if (time == kNoTime) {
        const BPath beside = resolveBesideContainer(file.c_str(), patchFolder);
        const uint64_t besideTime = beside.isEmpty() ? kNoTime : sampleFileTime(beside);
        if (besideTime != kNoTime) {
            path = beside;
            time = besideTime;
        }
    }
    // Last resort, and only with an engine. A replacement takes over the path even if it has no
    // file time; the zone is then attached unloaded with the replacement's path.
    if (time == kNoTime && engine) {
        const BPath replacement = engine->resolveFilePath(path);
        if (!replacement.isEmpty()) {
            path = replacement;
            time = sampleFileTime(path);
        }
    }
    if (time == kNoTime) {
        // The zone stays with its path, so that a later save keeps it and
        // the user can still locate the file.
        attachUnloadedSample(*zone, path, kNoTime, stored);
        return kSampleFileNotFound;
    }

    // The time belongs to whichever file was found, so a fallback file gets the stored format only
    // if its time matches as well. Otherwise a null description is passed to the load.
    const bool sameFile = withinSameFileSeconds(time, lastFileModified);
    // A zone of this format states its loops, all off included: a loop the
    // sample file carries is not taken over, so that a zone written without
    // one stays without one whatever the file holds.
    const int32_t result = treeServices().loadZoneSample(program, *zone, path, trusted && sameFile ? &stored : nullptr,
                                                         background, true);
    if (result == TreeServices::kStopLoading)
        return result;
    // The load can end without a sample. The zone then gets an unloaded one with its path and the
    // file's time, and the lines below may rely on zone->sample.
    if (!zone->sample) {
        attachUnloadedSample(*zone, path, time, stored);
        return result;
    }
    zone->sample->isVolatile = isVolatile;
    zone->sample->fileTime = int64_t(time);
    if (zone->storedVersion < kLegacyTempoGrid)
        zone->initBeatGrid();
    if (!pbn.empty()) {
        const BPath secondary = resolveStoredPath(pbn.c_str(), patchFolder, uint16_t(program.libraryID),
                                                  int32_t(program.fingerPrint >> 16));
        if (!secondary.isEmpty())
            zone->sample->pbnPath = secondary.leaf();
    }
    return result;
}

// Mode and crossfade are preset, so a list without them gives until_end and 0; the other fields
// keep what the loop held. The working copies are taken after the run, when the last of any
// repeated keys has won.
int32_t readLoopKeys(BLoop& loop, const TextPatchAttributeList& list)
{
    loop.mode = BLoop::kModeUntilEnd;
    loop.xfadeLength = 0;
    int32_t mode = loop.mode;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readInt("loopStart", loop.loopStart);
        r.readInt("loopLength", loop.loopLength);
        r.readInt("loopCount", loop.loopCount);
        r.readWord("mode", kLoopModes, mode);
        r.readBool("alternatingLoop", loop.alternatingLoop);
        r.readReal("loopTuning", loop.loopTuning);
        r.readInt("xfadeLength", loop.xfadeLength);
        r.readVersion("version", loop.storedVersion);
    });
    loop.mode = mode;
    loop.workingStart = loop.loopStart;
    loop.workingLength = loop.loopLength;
    loop.workingXfade = loop.xfadeLength;
    return count;
}

// Slices are collected first and stored afterwards, because the table is sized by their number.
// The old list is cleared before reading, so a list without slices leaves the zone with none.
// Without a sample nothing is read and 0 is answered.
int32_t readSliceKeys(BZone& zone, const TextPatchAttributeList& list)
{
    if (!zone.sample)
        return 0;
    zone.resizeSliceList(0, 0);
    struct Slice {
        int32_t index, position, flags;
    };
    std::vector<Slice> slices;
    // Kept between passes, so a key left out repeats the previous slice's value. For index 0, pos
    // 0, flags 1, index 1, pos 480 the first pass adds {0, 0, 1} and the second {1, 480, 1}.
    Slice last{0, 0, 0};
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        // One pass makes one slice, which holds as long as the keys are tested in the order they
        // are listed: index, pos, flags. The comparison keeps a pass that met only an unknown key
        // from adding a slice.
        const int32_t before = r.consumed();
        r.readInt("index", last.index);
        r.readInt("pos", last.position);
        r.readInt("flags", last.flags);
        if (r.consumed() != before)
            slices.push_back(last);
    });
    if (slices.empty())
        return count;
    const int32_t frames = zone.sample->playback.frameCount;
    if (zone.resizeSliceList(int32_t(slices.size()), frames) != 0)
        return count;
    BSliceList* table = zone.sliceList();
    BSliceEntry* entries = table ? table->entries() : nullptr;
    if (!entries)
        return count;
    for (const Slice& slice : slices) {
        // The index comes from the text and must be checked against the table before it is used to
        // write. When two slices name the same index, the later one stays.
        if (slice.index < 0 || slice.index >= table->count())
            continue;
        entries[slice.index] = BSliceEntry{slice.position, float(slice.position), slice.flags};
    }
    treeServices().rebuildSlices(zone);
    return count;
}

// Every envelope is reset first, so one the list does not mention, or whose points are refused,
// ends up in the reset state. The list is flat: each "index" key closes the envelope before it and
// opens the next.
int32_t readZoneEnvelopeKeys(BZone& zone, const TextPatchAttributeList& list)
{
    if (!zone.sample)
        return 0;
    for (BZoneLevelEnv& envelope : zone.envelopes) {
        envelope.reset();
        envelope.loopStart = 0;
        envelope.loopLength = 0;
        envelope.loopActive = false;
        envelope.speedLock = true;
        envelope.changed = true;
    }
    EnvelopeState state;
    // -1 until the first "index" key: store then writes nothing, and points read before that key
    // are discarded when it arrives. An index outside the zone's envelopes is likewise read but
    // not stored.
    int32_t current = -1;
    auto store = [&] {
        if (current >= 0 && current < BZone::kZoneEnvelopes)
            storeEnvelope(zone.envelopes[current], state);
    };
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        int32_t index = 0;
        if (r.readInt("index", index)) {
            store();
            current = index;
            // Only the points start afresh; a setting the next envelope does not state keeps the
            // value read before it.
            state.points.clear();
        }
        r.readInt("extModIdx", state.extModIdx);
        r.readInt("loopStart", state.loopStart);
        r.readInt("loopLength", state.loopLength);
        r.readBool("loopActive", state.loopActive);
        r.readBool("speedLock", state.speedLock);
        if (r.at("target")) {
            // Destination ids are 16-bit; the envelope keeps them widened.
            state.target = int32_t(int16_t(modulationTargetFromKey(r.current()->value)));
            r.consume();
        }
        r.readInt("targetIdx", state.targetIdx);
        // Tested last, and none of the keys above begins with x, y or c, so it cannot take one of
        // them.
        readPointKey(r, state);
    });
    // No further "index" key follows the last envelope, so it is stored here.
    store();
    return count;
}

// Runs after the zone's keys, sample and slices have been read, since both steps depend on the
// sample's frame count. A zone without a sample or with no frames is left as it was read.
void finishTextZone(BZone& zone)
{
    if (!zone.sample || zone.sample->playback.frameCount <= 0)
        return;
    treeServices().rebuildSlices(zone);
    fitZoneToSample(zone, zone.sample->playback.frameCount);
}

} // namespace SER
