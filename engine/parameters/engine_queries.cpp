// The small questions the editor, the browser and the parameter getter ask
// the engine about the object model: each reads, checks every index it is
// given and answers a neutral value for anything missing.

#include "engine/base/folder_scanner.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/slice_table.h"
#include "engine/model/zone.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_processor.h"

#include <cmath>
#include <string>
#include <vector>

int32_t BEngine::scriptControlCount(int32_t address, int32_t scriptSlot, int32_t kind) const noexcept
{
    // The kind is checked before it reaches the lists. A missing processor or missing lists also
    // give 0, so the caller cannot tell them from a script without controls of this kind.
    if (kind < 0 || kind >= ScriptControlLists::kKinds)
        return 0;
    const ScriptProcessor* processor = ScriptProcessor::find(*this, address, scriptSlot);
    if (processor == nullptr || processor->controls == nullptr)
        return 0;
    return processor->controls->count(kind);
}

namespace {

// The loops the editor shows; a zone keeps one more record beyond them.
constexpr int32_t kEditorLoops = 8;

} // namespace

const BLoop* BEngine::zoneLoop(int32_t address, int32_t zone, int32_t loop) const noexcept
{
    // The limit is the editor's count, not the size of the zone's array, so index 8 is refused
    // although that record exists.
    if (loop < 0 || loop >= kEditorLoops)
        return nullptr;
    const BProgram* program = rack().program(address);
    const BZone* z = program != nullptr ? program->zone(zone) : nullptr;
    // The pointer leads into the zone itself and is valid only as long as the zone is.
    return z != nullptr ? &z->loops[loop] : nullptr;
}

namespace {

// log2 as the display has always computed it, through the natural logarithm.
float octavesOfRatio(float ratio) noexcept { return std::log(ratio) * 1.442695f; }

// A list whose entries are null counts as no list, so callers may index the entries after one null
// check and a bound on count().
const BSliceList* sliceListOf(const BEngine& engine, int32_t address, int32_t zone) noexcept
{
    const BProgram* program = engine.rack().program(address);
    const BZone* z = program != nullptr ? program->zone(zone) : nullptr;
    const BSliceList* list = z != nullptr ? z->sliceList() : nullptr;
    return list != nullptr && list->entries() != nullptr ? list : nullptr;
}

} // namespace

// A ratio of 2 gives about 1, 1 gives 0 and 0.5 about -1. The tune must be positive for a finite
// result; a null group reads like an untuned one.
float BEngine::groupTuneOctaves(const BGroup* group) noexcept
{
    return group != nullptr ? octavesOfRatio(group->tune) : 0.0f;
}

float BEngine::programTuneOctaves(const BProgram* program) noexcept
{
    return program != nullptr ? octavesOfRatio(program->tune) : 0.0f;
}

void BEngine::neighbourFile(BPath& out, const BPath& path, bool forward) const
{
    // Cleared first, so every early return leaves an empty path. For the same reason `out` must
    // not be the object passed as `path`.
    out.clear();
    if (path.isEmpty())
        return;
    const std::string extension = path.extension(true);
    BFolderScanner scanner;
    if (scanner.first(path.parent(), false, 0, false, false, false) != BFolderScanner::kStarted)
        return;
    std::vector<BPath> files;
    int32_t own = -1;
    while (scanner.next() == BFolderScanner::kEntry) {
        if (scanner.isFolder() || scanner.currentPath().extension(true) != extension)
            continue;
        // Taken before the push, the size is the index this file is about to get among the files
        // kept.
        if (own < 0 && scanner.currentPath() == path)
            own = int32_t(files.size());
        files.push_back(scanner.currentPath());
    }
    scanner.close();
    // The starting file was not met in its folder, so it has no neighbour.
    if (own < 0)
        return;
    const int32_t count = int32_t(files.size());
    // Wraps at both ends. With three files, index 2 goes forward to 0, and index 0 goes back to (0
    // + 3 - 1) % 3 = 2; adding the count keeps the dividend from going negative.
    const int32_t neighbour = forward ? (own + 1) % count : (own + count - 1) % count;
    // A lone file would be its own neighbour; `out` stays empty instead.
    if (neighbour != own)
        out = files[size_t(neighbour)];
}

int32_t BEngine::zoneSliceCount(int32_t address, int32_t zone) const noexcept
{
    const BSliceList* list = sliceListOf(*this, address, zone);
    // -1 tells a missing list from an empty one, which gives 0.
    return list != nullptr ? list->count() : -1;
}

int32_t BEngine::zoneCurrentSlice(int32_t address, int32_t zone) const noexcept
{
    const BSliceList* list = sliceListOf(*this, address, zone);
    // The first slice with the bit wins if several carry it.
    for (int32_t i = 0; list != nullptr && i < list->count(); ++i)
        if ((list->entries()[i].flags & 0x08) != 0)
            return i;
    return -1;
}

int32_t BEngine::zoneMarkedSliceCount(int32_t address, int32_t zone) const noexcept
{
    const BSliceList* list = sliceListOf(*this, address, zone);
    // Stays 0 for a missing list, unlike zoneSliceCount.
    int32_t marked = 0;
    for (int32_t i = 0; list != nullptr && i < list->count(); ++i)
        if ((list->entries()[i].flags & 0x04) != 0)
            ++marked;
    return marked;
}

bool BEngine::zoneSliceHasFlag(int32_t address, int32_t zone, int32_t slice, int32_t flag) const noexcept
{
    const BSliceList* list = sliceListOf(*this, address, zone);
    if (list == nullptr || slice < 0 || slice >= list->count())
        return false;
    // Every bit of `flag` must be set: asking for 0x0C of a slice with 0x04 gives false. A `flag`
    // of 0 is true for any slice in range.
    return (list->entries()[slice].flags & flag) == flag;
}

bool BEngine::zoneSliceFlag(int32_t address, int32_t zone, int32_t slice) const noexcept
{
    // Tests the same bit that zoneMarkedSliceCount counts.
    return zoneSliceHasFlag(address, zone, slice, 4);
}
