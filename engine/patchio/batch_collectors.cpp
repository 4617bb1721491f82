// The batch tool's collectors: where each re-saved patch and each file it
// uses go, so that files shared by several patches are copied once and
// different files of one name do not overwrite each other.

#include "engine/patchio/batch_collectors.h"

#include "engine/files/file_utilities.h"
#include "engine/edit/instrument_queries.h"
#include "engine/model/bank.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/copy_names.h"
#include "engine/patchio/patch_saving.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/parameter_array.h"
#include "patch_saver.h"

#include <algorithm>
#include <functional>

namespace BatchCollect {

namespace {

constexpr const char* kCollectedFolder = "Collected Samples";
// Nested inside kCollectedFolder, so wallpapers and impulse responses lie one level deeper than
// samples.
constexpr const char* kOtherFilesFolder = "Wallpapers&IRSamples";
constexpr const char* kInstrumentsFolder = "Instruments";

// A negative target means the whole rack, slots 0 to kSlotCount - 1; otherwise only that slot is
// read. Absent slots and programs are left out, so the pointers returned are never null. They
// point into the rack and must not be kept past its next change.
std::vector<BProgram*> instrumentsOf(BEngine& engine, int32_t target)
{
    std::vector<BProgram*> out;
    const int32_t first = target < 0 ? 0 : target;
    const int32_t last = target < 0 ? BBank::kSlotCount - 1 : target;
    for (int32_t s = first; s <= last; ++s) {
        const BProgramContainer* slot = engine.rack().slot(s);
        if (!slot)
            continue;
        for (int16_t number : slot->programList)
            if (BProgram* program = slot->program(number))
                out.push_back(program);
    }
    return out;
}

// Works on its own copy of the path, so the caller's base can be extended several times.
BPath withFolder(BPath path, const char* name)
{
    path.markAsFolder();
    path.append(BPath(name, true));
    return path;
}

bool isConvolution(const BParFX* block)
{
    return block && block->type == BParFX::kConvolution;
}

// The callback gets the strip's own block by reference, which lets apply write save paths into it.
void forEachOutputConvolution(BEngine& engine, const std::function<void(BParFX&)>& f)
{
    for (auto& strip : engine.rack().outputs.strips)
        for (BParFX& block : strip.effects)
            if (isConvolution(&block))
                f(block);
}

// The path below `root`, or empty when it does not lie there.
BPath below(const BPath& path, const BPath& root)
{
    BPath folder = root;
    folder.markAsFolder();
    // The root itself does not count as below. With a root of 3 elements, a path of 5 keeps its
    // last 2.
    if (folder.isEmpty() || !path.startsWith(folder) || path.elementCount() <= folder.elementCount())
        return BPath();
    return path.dropLeading(folder.elementCount());
}

BPath joined(BPath folder, const BPath& relative)
{
    folder.markAsFolder();
    folder.append(relative);
    return folder;
}

} // namespace

// Fills gathered with the files of one kind, chosen by pass: 0 samples, 1 wallpapers, otherwise
// impulse responses. Both per-patch lists are cleared first because they are paired by index; the
// handled lists are kept, since they carry the places given out for earlier patches.
void BatchCollector::gather(int32_t target)
{
    gathered.clear();
    destinations.clear();
    if (!engine)
        return;
    for (BProgram* program : instrumentsOf(*engine, target)) {
        switch (pass) {
        case 0:
            for (int32_t z = 0; z < program->zoneCount(); ++z) {
                const BZone* zone = program->zone(z);
                if (!zone || !zone->sample || zone->sample->path.isEmpty())
                    continue;
                const BPath& path = zone->sample->path;
                // Many zones can play one sample, so repeats are dropped here. Wallpapers and
                // impulse responses may repeat in the list; assignDestinations then gives each
                // repeat the same place.
                if (std::find(gathered.begin(), gathered.end(), path) == gathered.end())
                    gathered.push_back(path);
            }
            break;
        case 1:
            if (!program->editor.wallpaperFile.isEmpty())
                gathered.push_back(program->editor.wallpaperFile);
            break;
        default: {
            // The instrument's own convolutions (its buses too, so that a
            // collected instrument keeps every impulse response it plays),
            // then the output strips'.
            std::vector<BParFXIRC*> blocks;
            collectImpulseResponseBlocks(*program, blocks);
            for (const BParFXIRC* block : blocks)
                gathered.push_back(block->irPath);
            forEachOutputConvolution(*engine, [this](BParFX& block) {
                if (!block.irc.irPath.isEmpty())
                    gathered.push_back(block.irc.irPath);
            });
            break;
        }
        }
    }
}

// Keeps the name of the source's parent folder: a sample in Library/Piano goes to Collected
// Samples/Piano below the destination. The callback tells distinctCopyPath which places this
// collector has already given out, so that a second, different file of that name gets another one.
BPath BatchCollector::collectedDestination(const BPath& sourcePath)
{
    BPath base = withFolder(destinationFolder, kCollectedFolder);
    if (pass != 0)
        base = withFolder(base, kOtherFilesFolder);
    const BPath parent = sourcePath.parent();
    // A parent that does not end in a named folder, such as a bare root, adds no subfolder.
    if (!parent.elements().empty() && parent.elements().back().kind == BPathElement::kFolder
        && !parent.elements().back().text.empty())
        base = withFolder(base, parent.elements().back().text.c_str());
    return distinctCopyPath(base, sourcePath, [this](const BPath& candidate) {
        return std::find(handledDestinations.begin(), handledDestinations.end(), candidate)
            != handledDestinations.end();
    });
}

// Builds destinations parallel to gathered: entry i is the place of path i, also for repeats. A
// path handled before, in this patch or an earlier one, gets its former place, and fresh is called
// only for new paths.
void BatchCollector::assignDestinations(const std::function<BPath(const BPath&)>& fresh)
{
    destinations.clear();
    for (const BPath& path : gathered) {
        const auto handled = std::find(handledSources.begin(), handledSources.end(), path);
        if (handled != handledSources.end()) {
            destinations.push_back(handledDestinations[size_t(handled - handledSources.begin())]);
            continue;
        }
        const BPath destination = fresh(path);
        // Recorded at once, so that the next path in this same loop already sees the place as
        // taken. The two handled lists must grow together, as a source's index finds its
        // destination.
        handledSources.push_back(path);
        handledDestinations.push_back(destination);
        destinations.push_back(destination);
    }
}

// Needs the list that gather left; createDirectories and apply then work from its result.
void BatchCollector::computeDestinations()
{
    assignDestinations([this](const BPath& path) { return collectedDestination(path); });
}

// A patch at Keys/a below the source folder goes to Instruments/Keys/a below the destination. One
// from elsewhere keeps only its file name.
BPath BatchCollector::instrumentDestination(const BPath& patchPath)
{
    const BPath inside = below(patchPath, sourceFolder);
    return joined(withFolder(destinationFolder, kInstrumentsFolder), inside.isEmpty() ? patchPath.leaf() : inside);
}

// Stops at the first folder that cannot be made; those made before it stay.
bool BatchCollector::createDirectories()
{
    for (const BPath& destination : destinations) {
        BPath folder = destination.parent();
        folder.markAsFolder();
        // A failed creation is accepted when the folder is on disk anyway.
        if (folder.createFolders(false) == 0 || folder.isFolderOnDisk())
            continue;
        if (log) {
            std::fprintf(log, "\nerror could not create directory:  %s ",
                         destination.toText(false, BPath::kNativeStyle).c_str());
            std::fflush(log);
        }
        return false;
    }
    return true;
}

// Points the loaded instruments at the new places, before they are saved. Wallpapers are copied
// here and their path replaced, while impulse responses only get a save path. Samples need nothing
// here: saveKeepingStructure hands their places to the save. The result is false when a wallpaper
// copy failed.
bool BatchCollector::apply(int32_t target)
{
    bool result = true;
    if (!engine || pass == 0)
        return result;
    for (BProgram* program : instrumentsOf(*engine, target)) {
        if (pass == 1) {
            BPath& wallpaper = program->editor.wallpaperFile;
            if (wallpaper.isEmpty())
                continue;
            // Finds the wallpaper's place by its index in gathered; the first match is enough,
            // since repeats share one destination.
            for (size_t i = 0; i < gathered.size() && i < destinations.size(); ++i) {
                if (gathered[i].isEmpty() || !(gathered[i] == wallpaper))
                    continue;
                if (!copyFile(destinations[i], gathered[i]))
                    result = false;
                wallpaper = destinations[i];
                break;
            }
            continue;
        }
        std::vector<BParFXIRC*> blocks;
        collectImpulseResponseBlocks(*program, blocks);
        for (size_t i = 0; i < gathered.size() && i < destinations.size(); ++i) {
            // irPath stays unchanged, so a path gathered twice matches again and just writes the
            // same save path.
            for (BParFXIRC* block : blocks)
                if (block->irPath == gathered[i])
                    block->irSavePath = destinations[i];
            forEachOutputConvolution(*engine, [&](BParFX& block) {
                if (block.irc.irPath == gathered[i])
                    block.irc.irSavePath = destinations[i];
            });
        }
    }
    return result;
}

// A patch inside a container is placed by its path within that container, directly below the
// destination. Others keep their path below the source folder, without the Instruments folder of
// the base class.
BPath BatchCollectorKeepStructure::instrumentDestination(const BPath& patchPath)
{
    BPath container;
    BPath inner;
    if (patchPath.splitContainerPath(container, inner))
        return joined(destinationFolder, inner);
    const BPath inside = below(patchPath, sourceFolder);
    return joined(destinationFolder, inside.isEmpty() ? patchPath.leaf() : inside);
}

// A file below the source folder keeps its relative path, so Samples/x stays Samples/x below the
// destination. Files from elsewhere have no place in the mirrored tree and are collected as in the
// base class.
void BatchCollectorKeepStructure::computeDestinations()
{
    assignDestinations([this](const BPath& path) {
        const BPath inside = below(path, sourceFolder);
        return inside.isEmpty() ? collectedDestination(path) : joined(destinationFolder, inside);
    });
}

} // namespace BatchCollect

int32_t saveKeepingStructure(BatchCollect::BatchCollector& collector, int32_t slot, const BPath& targetPath,
                             bool compressSamples)
{
    if (!collector.engine)
        return PatchSaveResult::kFailed;
    // Keyed by the source path's native text. Pairing stops at the shorter list, so gather without
    // computeDestinations gives an empty table.
    BSamplePathMap table;
    for (size_t i = 0; i < collector.gathered.size() && i < collector.destinations.size(); ++i)
        table[collector.gathered[i].toText(false, BPath::kNativeStyle)] = collector.destinations[i];
    return collector.engine->savePatchFile(slot, targetPath, BPath(), 1, true, -1, compressSamples, true, &table);
}
