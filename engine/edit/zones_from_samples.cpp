// Sample files becoming zones and whole instruments: a file dropped on a
// group of the mapping editor, files dropped on the rack or chosen in the
// browser, and sliced loops, which get a beat-machine group of their own.

#include "engine/base/message_box.h"
#include "engine/settings/preferences.h"
#include "engine/paths/program_folders.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/samples/sample_file_checks.h"
#include "engine/samples/sample_file_header.h"
#include "engine/samples/slice_markers.h"
#include "engine/samples/zone_sample_loader.h"
#include "engine/serialisation/file_check.h"
#include "varave/gp/message_box.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int32_t kFirstZoneKey = 12;
constexpr int32_t kLastZoneKeyBound = 120;
constexpr int32_t kZoneKeySpan = 108;
constexpr int32_t kSingleLoopLowKey = 36;
constexpr int32_t kSingleLoopHighKey = 83;
constexpr const char* kDefaultInstrumentFile = "zantrel_def.zqi";

int32_t zoneFileLockScope(int32_t address) { return address < 0 ? -1 : address / BProgramContainer::kPrograms; }

// The sample kinds a direct-from-disk group plays from the file.
bool streamsFromDisk(const BPath& path)
{
    const std::string extension = path.extensionUpper();
    return extension == "WAV" || extension == "AIF" || extension == "AIFF" || extension == "QCW";
}

bool isUsableSampleFile(const BPath& path)
{
    return path.kind() != BPath::kImplementation && sampleFileKind(path) != SampleFileHeader::kNoReader;
}

// The file's name without its extension.
std::string sampleFileTitle(const BPath& path)
{
    const BPath bare = path.withoutExtension();
    const int32_t elements = bare.elementCount();
    return elements > 0 ? bare.element(elements - 1) : std::string();
}

// A loop that brings its own slices and tempo.
bool carriesLoopSlices(int32_t markerKind, const SliceInfo& markers)
{
    return markerKind != SampleMarkerKind::kNone && markers.markersValid && markers.tempoValid;
}

// The instrument icon that tells where a sliced instrument came from.
int32_t iconForMarkerKind(int32_t kind)
{
    switch (kind) {
    case SampleMarkerKind::kAiff: return 50;
    case SampleMarkerKind::kWav: return 52;
    case SampleMarkerKind::kGrid: return 51;
    case SampleMarkerKind::kRex: return 43;
    default: return -1;
    }
}

} // namespace

int32_t BEngine::addZoneFromSample(int32_t address, int32_t zoneIndex, const BPath& path, int32_t groupIndex,
                                   bool refresh, int32_t* loaderAnswer)
{
    BProgram* program = rack().program(address);
    BGroup* group = program ? program->group(groupIndex) : nullptr;
    if (!group)
        return -1;
    if (group->sourceMode.type == BParSrcMode::kStreaming && !streamsFromDisk(path)) {
        if (group->zoneCount != 0) {
            BMessageBox().show("You cannot add these sample(s)\nto a group with direct from disc mode.",
                               QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok, 0);
            return -1;
        }
        const int32_t sampler = BParSrcMode::kSampler;
        SetEngineParameter(*this, address, 403, BParValueRequest::kPhysical, &sampler, 0, groupIndex, 0, true, true,
                           true);
    }

    const EngineGuiNotifyGuard notify(*this, true);
    const EngineLock lock(*this, zoneFileLockScope(address));
    const bool created = zoneIndex < 0;
    if (created) {
        zoneIndex = program->addZone(groupIndex, nullptr);
        if (zoneIndex < 0)
            return -1;
    } else {
        const BZone* zone = program->zone(zoneIndex);
        if (!zone || zone->sample || zone->groupIndex != groupIndex)
            return -1;
    }

    BZone& zone = *program->zone(zoneIndex);
    const int32_t answer = SER::treeServices().loadZoneSample(*program, zone, path, nullptr, false);
    if (loaderAnswer)
        *loaderAnswer = answer;
    const bool loaded = answer == SER::TreeServices::kLoaded && zone.sample;
    if (!loaded) {
        // The zone was to receive this sample: one made for it goes again,
        // one that existed keeps its mapping and stays without a sample.
        if (created)
            removeZone(address, zoneIndex, false);
        else if (zone.sample)
            zone.detachSample();
        return -1;
    }

    if (const uint64_t time = SER::lastWriteTime(path); time != SER::kNoTime)
        zone.sample->fileTime = int64_t(time);
    if (refresh)
        refreshInstrument(address);
    zone.initBeatGrid();
    if (group->sourceMode.type == BParSrcMode::kSliceMachine)
        setGridMode(address, zoneIndex, BZone::kGridModeFixed);
    return zoneIndex;
}

int32_t BEngine::addSampleFileAsZone(int32_t address, const BPath& path, int32_t groupIndex)
{
    if (!isUsableSampleFile(path))
        return -1;
    SliceInfo markers;
    const bool sliced = carriesLoopSlices(readSampleMarkers(path, markers), markers);

    BProgram* program = rack().program(address);
    if (!program)
        return -1;
    if (groupIndex < 0)
        groupIndex = program->editor.activeGroupIdx;
    if (sliced) {
        const BGroup* target = program->group(groupIndex);
        const bool beatMachine =
            target && target->sourceMode.type == BParSrcMode::kSliceMachine && target->sourceMode.zoneLockedSpeed;
        if (!beatMachine) {
            const EngineLock lock(*this, zoneFileLockScope(address));
            groupIndex = addGroup(address, -1, true);
            setGroupName(address, groupIndex, sampleFileTitle(path));
        }
    }
    // The zone creation and the slices take the lock themselves: the zone
    // creation may have to tell the user why it refuses, which it does
    // before any lock is held.
    const int32_t zoneIndex = addZoneFromSample(address, -1, path, groupIndex, false);
    if (sliced && zoneIndex >= 0)
        program->zone(zoneIndex)->applyLoopSlices(*this, address, zoneIndex, markers);
    return zoneIndex;
}

bool BEngine::createDefaultInstrument(int32_t address)
{
    const EngineGuiNotifyGuard busy(*this, true);
    BPath file = defaultDataFolder();
    if (!file.isEmpty()) {
        BPath leaf;
        leaf.setText(kDefaultInstrumentFile, BPath::kNativeStyle);
        file.append(leaf);
        file.markAsFile();
        if (file.exists() &&
            LoadPatchFile(*this, address, -1, file, true, false, false, false, false, nullptr) ==
                PatchLoadResult::kLoaded &&
            rack().program(address)) {
            setStatusMessage("");
            return true;
        }
    }
    const EngineLock lock(*this, zoneFileLockScope(address));
    if (!rack().createInstrument(address))
        return false;
    // The slot's output channels, as a loaded instrument gets them: without
    // them the new instrument would play into nothing.
    if (BProgramContainer* container = rack().slot(address / BProgramContainer::kPrograms))
        container->setOutputStrip(container->outputStrip, true);
    setStatusMessage("");
    return true;
}

int32_t BEngine::buildInstrumentFromSamples(int32_t address, const std::vector<BPath>& paths,
                                            SampleBuildReport* report)
{
    if (report)
        *report = SampleBuildReport{};
    const EngineGuiNotifyGuard busy(*this, true);
    createDefaultInstrument(address);
    BProgram* program = rack().program(address);
    if (!program)
        return -1;
    const EngineLock lock(*this, zoneFileLockScope(address));
    if (program->groupCount() == 0)
        addGroup(address, -1, true);

    std::vector<const BPath*> usable;
    for (const BPath& path : paths)
        if (isUsableSampleFile(path))
            usable.push_back(&path);
    const auto n = int32_t(usable.size());
    const int32_t width = std::max<int32_t>(1, n > 0 ? kZoneKeySpan / n : 1);
    int32_t key = kFirstZoneKey;
    int32_t slicedGroup = -1;
    for (int32_t i = 0; i < n; ++i) {
        const BPath& path = *usable[size_t(i)];
        if (key + width > kLastZoneKeyBound)
            break;
        SliceInfo markers;
        const int32_t markerKind = readSampleMarkers(path, markers);
        if (i == 0) {
            std::string name = sampleFileTitle(path);
            if (n > 1)
                name += " + " + std::to_string(n - 1) + " others";
            program->name.setText(name.c_str());
            program->fileName.setText(name.c_str());
            if (const int32_t icon = iconForMarkerKind(markerKind); icon >= 0)
                program->catIconIdx = icon;
        }
        const bool sliced = carriesLoopSlices(markerKind, markers);
        int32_t groupIndex = 0;
        if (sliced) {
            if (slicedGroup < 0) {
                slicedGroup = addGroup(address, -1, true);
                setGroupName(address, slicedGroup, sampleFileTitle(path));
            }
            groupIndex = slicedGroup;
        }
        if (gPreferences.addFilesToDB)
            path.scheduleDatabaseUpdate(false);
        int32_t answer = -1;
        const int32_t zone = addZoneFromSample(address, -1, path, groupIndex, true, &answer);
        if (zone < 0) {
            // The loader's question named the file and why it failed.
            if (report && answer >= ZoneSampleLoad::kGoOnAfterMemory && answer <= ZoneSampleLoad::kStop)
                ++report->toldUnreadable;
            if (answer != ZoneSampleLoad::kStop)
                continue;
            if (report)
                report->stopped = true;
            break;
        }
        const bool oneLoop = n == 1 && sliced;
        const int32_t low = oneLoop ? kSingleLoopLowKey : key;
        const int32_t high = oneLoop ? kSingleLoopHighKey : key + width - 1;
        setZoneMapValue(address, zone, 1, high, false);
        setZoneMapValue(address, zone, 2, low, false);
        setZoneMapValue(address, zone, 3, 127, false);
        setZoneMapValue(address, zone, 4, 1, false);
        // Side by side, each zone plays its own key at pitch; a single
        // zone over the keyboard takes the root key the user chose for
        // new zones.
        setZoneMapValue(address, zone, 5, n > 1 ? key : gPreferences.defaultRootKey, false);
        key += width;
        if (sliced)
            program->zone(zone)->applyLoopSlices(*this, address, zone, markers);
    }
    refreshInstrument(address);
    setGroupName(address, 0, std::to_string(n) + " samples");
    removeEmptyGroups(address);
    startUndoHistory(address);
    // The instrument lives only in memory until the user saves it: quitting
    // or replacing it asks first, as after any edit.
    setInstrumentChanged(address, true, true, true);
    setStatusMessage("");
    return 0;
}
