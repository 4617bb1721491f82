/*
 * Changes which files and groups an instrument uses: its wallpaper picture, the group and source
 * mode of one zone, and the sample or impulse response next to the current one in a folder. The
 * zone operations walk from address to program, zone and then group or sample, and leave before
 * any change when a link is missing. Both step functions let neighbouringSampleFile() choose the
 * file; a zone's sample is then replaced directly, while an impulse response travels as a posted
 * request.
 */
#include "engine/patchio/zone_file_steps.h"

#include "engine/files/file_type_detection.h"
#include "engine/files/folder_scanner.h"
#include "engine/base/message_box.h"
#include "engine/edit/sample_edit_services.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/patchio/resource_container.h"
#include "engine/services/script_request_worker.h"
#include "engine/services/script_requests.h"
#include "varave/gp/message_box.h"

#include <cstdio>
#include <string>

namespace {

constexpr int32_t kSourceModeTag = 403;
constexpr int32_t kSourceSpeedTag = 407;
// The speed setting that locks a time-stretch group to its zones' tempo.
constexpr int32_t kSpeedLockedToZoneTempo = 22;

// A resource name is one file name: anything that could lead out of the
// instrument's resource folders is not a resource.
bool isBareResourceName(const std::string& name)
{
    // Two dots are refused anywhere in the name, so "a..b" is no resource name either.
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

bool isSteppablePath(const BPath& path)
{
    const int kind = path.kind();
    return kind == BPath::kOrdinary || kind == BPath::kInMonolith;
}

bool playsFromDisk(const BProgram& program, const BZone& zone)
{
    // Streaming can come from the sample itself or from the source mode of its group; a zone
    // without a group is judged by its sample alone.
    const BGroup* group = program.group(zone.groupIndex);
    return (zone.sample && zone.sample->isStreamed()) ||
           (group && group->sourceMode.type == BParSrcMode::kStreaming);
}

} // namespace

// ---------------------------------------------------------------------------
// Wallpaper

void setInstrumentWallpaperFromScript(BEngine& engine, int32_t address, const char* pathText)
{
    BProgram* program = address >= 0 ? engine.rack().program(address) : nullptr;
    if (!program || !pathText || !*pathText)
        return;
    BPath path;
    path.parse(pathText, BPath::kPosix);
    // Has to come before the tests below: until then an element such as "<<<a>>>" is a plain
    // folder name rather than a container.
    path.resolveContainerMarkers();
    if (!path.isEmpty() && path.isFile() && path.exists()) {
        program->editor.wallpaperFile = path;
    } else {
        const std::string name(pathText);
        if (!isBareResourceName(name) ||
            !findInstrumentResourceFile(path, program->path, name, ResourceKind::kPicture)) {
            engine.setStatusMessage(kWallpaperNotFoundText);
            return;
        }
    }
    program->currentWallpaperFile = path;
    // Stored last and with release order, so that a thread which reads the mark with acquire order
    // and finds it set also sees the path written above.
    program->wallpaperChanged.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Synced source modes

int32_t setZoneSyncedMode(BEngine& engine, int32_t address, int32_t zoneIndex, int32_t mode)
{
    int32_t sourceMode = 0;
    bool flagByte = false;
    switch (mode) {
    case 0: sourceMode = BParSrcMode::kSampler; break;
    case 1: sourceMode = BParSrcMode::kTimeMachine3; flagByte = true; break;
    case 2: sourceMode = BParSrcMode::kSliceMachine; flagByte = true; break;
    default: return -1;
    }
    BProgram* program = address >= 0 ? engine.rack().program(address) : nullptr;
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    BGroup* group = zone ? program->group(zone->groupIndex) : nullptr;
    if (!group)
        return -1;
    int32_t groupIndex = zone->groupIndex;

    // Counting stops at two, since it only matters whether the zone shares its group.
    int32_t zonesInGroup = 0;
    for (int32_t z = 0; z < program->zoneCount() && zonesInGroup < 2; ++z)
        zonesInGroup += program->zone(z) && program->zone(z)->groupIndex == groupIndex ? 1 : 0;
    // The type alone does not settle it: a group already in the wanted mode but with the other
    // sync flag counts as different too.
    const bool differs = group->sourceMode.type != sourceMode || group->sourceMode.syncedToZoneTempo() != flagByte;

    // A group that holds only this zone, or already has the wanted settings, is changed in place.
    // Otherwise the calls at the end would change the other zones of the group as well, so the
    // zone first gets a group of its own.
    if (zonesInGroup > 1 && differs) {
        const int32_t slot = address / BProgramContainer::kPrograms;
        int32_t copy = -1;
        {
            // The guard covers adding the group and updating what depends on the set of groups; it
            // ends with the block, before the zone is moved.
            EngineLockGuard lock(engine, slot);
            // Worked out before addGroup(), so the copy does not count itself: it joins the edit
            // selection only if all the groups before it were selected.
            bool allSelected = true;
            for (int32_t g = 0; g < program->groupCount(); ++g)
                allSelected = allSelected && program->group(g)->selectedForEdit;
            copy = program->addGroup(groupIndex, nullptr, false);
            // The copy could not be made: the zone stays where it is and
            // nothing else changes.
            if (copy < 0)
                return -1;
            // Without the engine's group duplication the copy takes the
            // source's settings through the group record.
            if (!engine.groupEditing())
                engine.copyGroupSettings(address, groupIndex, copy);
            program->group(copy)->selectedForEdit = allSelected;
            program->resizeScriptGroupArrays(false);
            engine.rebuildAutomationMaps(slot);
            program->publishModulatorIndex(&engine.jobQueue());
        }
        if (engine.moveZoneToGroup(address, zoneIndex, copy) != 0)
            return -1;
        // Fetched again by index, so that nothing below relies on the earlier pointer having
        // survived the move.
        zone = program->zone(zoneIndex);
        std::string name = "from ";
        if (zone && zone->sample)
            name += zone->sample->path.leaf().withoutExtension().toText(false, BPath::kPosix);
        name += " (synced)";
        // For a zone playing "Kick.wav" the name is "from Kick (synced)".
        program->group(copy)->name = name;
        engine.setActiveGroup(address, copy);
        engine.selectOnlyZone(address, zoneIndex);
        engine.refreshInstrument(address);
        // The two settings below now go to the copy; without a move they go to the zone's original
        // group.
        groupIndex = copy;
    }

    SetEngineParameter(engine, address, kSourceModeTag, BParValueRequest::kPhysical, &sourceMode, 0, groupIndex, 0,
                       true, true, true);
    // The speed locked to the zone's tempo is the sync flag of the pair.
    const int32_t speed = flagByte ? kSpeedLockedToZoneTempo : 0;
    SetEngineParameter(engine, address, kSourceSpeedTag, BParValueRequest::kPhysical, &speed, 0, groupIndex, 0, true,
                       true, true);
    return 0;
}

// ---------------------------------------------------------------------------
// Stepping through a folder

BPath neighbouringSampleFile(const BPath& current, bool forward)
{
    // One pass over the listing is enough. With a.wav, b.wav, c.wav and b.wav as current, forward
    // gives c.wav and backward a.wav. Forward from c.wav finds nothing after it and takes `first`,
    // a.wav; backward from a.wav finds no `previous` and takes `last`, c.wav. A current file that
    // is not listed matches nowhere, so the result is the first or the last sample.
    BPath result;
    if (current.isEmpty())
        return result;
    BFolderScanner scanner;
    if (scanner.first(current.parent(), false, 0, false, false, false) != BFolderScanner::kStarted)
        return result;
    BPath first, previous, last;
    bool currentSeen = false;
    while (scanner.next() == BFolderScanner::kEntry) {
        if (scanner.isFolder() || !isSampleFile(scanner.currentPath()))
            continue;
        const BPath& entry = scanner.currentPath();
        if (forward) {
            if (first.isEmpty())
                first = entry;
            if (currentSeen) {
                result = entry;
                break;
            }
            // Set after the test above, so the current file is not taken for its own successor.
            currentSeen = entry == current;
        } else {
            if (entry == current && !previous.isEmpty()) {
                result = previous;
                break;
            }
            previous = entry;
        }
        last = entry;
    }
    scanner.close();
    // Past either end the step wraps to the other.
    if (result.isEmpty())
        result = forward ? first : last;
    // In a folder with a single sample the wrap arrives at the current file again; the empty
    // result tells the callers to do nothing.
    if (result == current)
        result.clear();
    return result;
}

void stepZoneSample(BEngine& engine, int32_t address, int32_t zoneIndex, bool forward)
{
    BProgram* program = address >= 0 ? engine.rack().program(address) : nullptr;
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!zone || !zone->sample)
        return;
    // A copy, because the path is needed again to restore the sample after a failed replacement.
    const BPath current = zone->sample->path;
    if (!isSteppablePath(current))
        return;
    const BPath next = neighbouringSampleFile(current, forward);
    if (next.isEmpty())
        return;
    // The step ends at a refused file; it does not go on to the one after it.
    if (isSlicedLoopExtension(next) && playsFromDisk(*program, *zone)) {
        const std::string name = next.leaf().toText(false, BPath::kPosix);
        char text[512];
        std::snprintf(text, sizeof text, "You can not load %s in DFD mode.", name.c_str());
        BMessageBox().show(BString(text), QV::GP::MessageBoxIcon::information, QV::GP::MessageBoxButtons::ok, 0);
        return;
    }
    BSampleEditServices& services = sampleEditServices();
    if (services.replaceZoneSample(engine, address, zoneIndex, next) != 0)
        services.replaceZoneSample(engine, address, zoneIndex, current);
}

void stepEffectSample(BEngine& engine, int32_t address, int32_t col, int32_t index, bool forward)
{
    if (address < 0)
        return;
    BPath current;
    engine.convolutionImpulsePath(current, address, col, index);
    // An empty path has kind kEmpty and therefore also stops here, which covers a slot that yields
    // no impulse path.
    if (!isSteppablePath(current))
        return;
    const BPath next = neighbouringSampleFile(current, forward);
    if (next.isEmpty())
        return;
    // The request carries the path as text; one it would cut is not sent.
    const std::string text = next.toText(false, BPath::kNativeStyle);
    // A text of exactly kTextBytes is refused as well, since its terminating zero would no longer
    // fit.
    if (text.empty() || text.size() >= size_t(BEngineRequest::kTextBytes))
        return;
    BEngineRequestParams request;
    request.engine = &engine;
    request.tag = ScriptRequestCode::kLoadImpulseResponse;
    request.address = address;
    request.valueA = col;
    request.valueB = index;
    // Only points into `text`, which must stay alive while the request is posted.
    request.text = text.c_str();
    postEngineParameterRequest(request);
}
