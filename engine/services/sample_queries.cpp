// What the save commands ask of the samples a target's zones play, and the
// neighbouring instrument file of a folder.
#include "engine/model/engine.h"

#include "engine/files/folder_scanner.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_pool.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Calls `test` with the sample of each zone in scope until it answers true.
bool anyTargetSample(const BBank& rack, int32_t target, bool targetIsAddress, int32_t group,
                     const std::function<bool(const BSample&)>& test)
{
    // True as soon as one zone's sample passes the test. Empty zones and zones without a sample
    // are passed over; an onlyGroup of -1 lets zones of all groups through, while 2 keeps just
    // those whose groupIndex is 2.
    const auto programMatches = [&](const BProgram& program, int32_t onlyGroup) {
        for (int32_t z = 0; z < program.zoneCount(); ++z) {
            const BZone* zone = program.zone(z);
            if (!zone || !zone->sample || (onlyGroup >= 0 && zone->groupIndex != onlyGroup))
                continue;
            if (test(*zone->sample))
                return true;
        }
        return false;
    };
    // Visits the programs named in the slot's programList, with no group filter. An empty slot
    // pointer or program number without a program counts as no match.
    const auto slotMatches = [&](int32_t slot) {
        const BProgramContainer* container = rack.slot(slot);
        if (!container)
            return false;
        for (int16_t number : container->programList)
            if (const BProgram* program = container->program(number); program && programMatches(*program, -1))
                return true;
        return false;
    };
    // The zones' sample pointers change only under the pool lock.
    BRWLock::ScopedLock held(samplePool().lock, BRWLock::ScopedLock::kShared);
    // A negative target means the whole rack. This is decided before targetIsAddress is looked at,
    // and the group is ignored here as it is for a single slot.
    if (target < 0) {
        for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
            if (slotMatches(slot))
                return true;
        return false;
    }
    // The one scope in which the group filter counts. An address without a program answers false.
    if (targetIsAddress) {
        const BProgram* program = rack.program(target);
        return program && programMatches(*program, group);
    }
    return slotMatches(target);
}

} // namespace

bool BEngine::hasFlaggedSamples(int32_t target, bool targetIsAddress, int32_t group) const
{
    return anyTargetSample(rack(), target, targetIsAddress, group,
                           [](const BSample& sample) { return sample.isVolatile; });
}

bool BEngine::usesCompressedSamples(int32_t slot) const
{
    return anyTargetSample(rack(), slot, false, -1,
                           [](const BSample& sample) { return isBlockCodedFormat(sample.playback.formatCode); });
}

// The group is checked first because anyTargetSample reads a negative group as all groups, which
// would answer for the whole instrument.
bool BEngine::groupUsesCompressedSamples(int32_t address, int32_t group) const
{
    return group >= 0 && anyTargetSample(rack(), address, true, group, [](const BSample& sample) {
               return isBlockCodedFormat(sample.playback.formatCode);
           });
}

bool BEngine::hasUnavailableSamples(int32_t slot) const
{
    // The file check touches the disk while anyTargetSample holds the pool lock shared; it ends at
    // the first sample whose file is missing or has no path.
    return anyTargetSample(rack(), slot, false, -1, [](const BSample& sample) {
        const BPath file = sample.containerFilePath();
        return file.isEmpty() || !file.exists();
    });
}

// Lists the files in the same folder that share the extension, finds the given file among them by
// name and answers the one beside it. An empty path means the file does not qualify, the folder
// could not be scanned or the file was not in the listing.
BPath BEngine::neighbourInstrumentFile(const BPath& file, bool next) const
{
    if (file.isEmpty() || file.hasImplementation() || !file.exists() || !file.isFile())
        return BPath();
    BPath folder = file.parent();
    folder.markAsFolder();
    const std::string extension = file.extensionUpper();
    BFolderScanner scanner;
    if (scanner.first(folder, false, 0, false, false, false) != BFolderScanner::kStarted)
        return BPath();
    std::vector<std::pair<std::string, BPath>> files;
    while (scanner.next() == BFolderScanner::kEntry) {
        // Extensions are compared in upper case, so files whose extensions differ only in case
        // belong to the same sequence.
        if (scanner.isFolder() || scanner.currentPath().extensionUpper() != extension)
            continue;
        files.emplace_back(scanner.currentName(), scanner.currentPath());
    }
    scanner.close();
    // The scanner lists by name, the order the user steps in.
    const std::string own = file.leaf().toText(false, BPath::kNativeStyle);
    // The name has to match exactly, unlike the extension.
    const auto at = std::find_if(files.begin(), files.end(), [&](const auto& entry) { return entry.first == own; });
    if (at == files.end())
        return BPath();
    const std::size_t index = std::size_t(at - files.begin());
    const std::size_t count = files.size();
    // Steps wrap at both ends. With 3 files, next from index 2 gives (2 + 1) % 3 = 0 and previous
    // from index 0 gives (0 + 3 - 1) % 3 = 2. Adding count first keeps the unsigned index from
    // going below 0. A lone file is its own neighbour.
    return files[next ? (index + 1) % count : (index + count - 1) % count].second;
}
