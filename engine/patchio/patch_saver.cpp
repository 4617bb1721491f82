#include "patch_saver.h"

#include "engine/files/file_utilities.h"
#include "engine/memory/pool_mem.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"
#include "engine/services/engine_gui.h"

#include <utility>

// ---------------------------------------------------------------------------
// BEngine::PatchSaver

BEngine::PatchSaver::PatchSaver(BEngine* engineIn)
    : engine(engineIn)
{
}

BEngine::PatchSaver::~PatchSaver() = default;

void BEngine::PatchSaver::setup(int32_t slotIn, int32_t groupIn, const BPath& targetPathIn,
                                const BPath& sampleFolderIn, int32_t kindIn, bool absolutePathsIn,
                                bool withoutProgressIn, int32_t programIn, bool compressSamplesIn,
                                bool mappedSamplePathsIn, const BSamplePathMap* samplePathMapIn)
{
    slot = slotIn;
    group = groupIn;
    if (&targetPathIn != &targetPath)
        targetPath = targetPathIn;
    if (&sampleFolderIn != &sampleFolder)
        sampleFolder = sampleFolderIn;
    kind = kindIn;
    absolutePaths = absolutePathsIn;
    withoutProgress = withoutProgressIn;
    program = programIn;
    compressSamples = compressSamplesIn;
    mappedSamplePaths = mappedSamplePathsIn;
    samplePathMap = samplePathMapIn;
    firstSlot = slotIn;
    endSlot = slotIn + 1;
}

BPath BEngine::PatchSaver::derivedSampleFolder() const
{
    if (targetPath.isEmpty() || targetPath.elementCount() == 0)
        return BPath();
    BPath folder = targetPath.withoutExtension();
    if (!folderPrefix.isNull() && *folderPrefix.text())
        folder.addToLeafName(folderPrefix.text(), false);
    if (!mappedSamplePaths)
        folder.addToLeafName(" Samples", true);
    folder.markAsFolder();
    return folder;
}

// ---------------------------------------------------------------------------
// BEngine::PatchSaverWithSamples

BEngine::PatchSaverWithSamples::PatchSaverWithSamples(BEngine* engineIn)
    : PatchSaver(engineIn)
{
}

BEngine::PatchSaverWithSamples::~PatchSaverWithSamples()
{
    if (aborted || undoWrittenSamples)
        undoAbortedSave();
    else
        settleReplacedFiles(replacedFiles, false);
    // The lock of the sample writing lasts until the undo is done.
    if (engineLocked && engine) {
        engine->unlockEngine();
        if (BFormManager* manager = engine->formManager())
            manager->setBusy(false);
        engineLocked = false;
    }
}

int32_t BEngine::PatchSaverWithSamples::save()
{
    const int32_t result = PatchSaver::save();
    // Copies of a patch that is not there would only lie about: the user
    // was told that nothing was saved.
    if (result != 0 && !aborted)
        undoWrittenSamples = true;
    return result;
}

void BEngine::PatchSaverWithSamples::lockEngineForSampleWriting()
{
    if (engineLocked || engine == nullptr)
        return;
    engine->lockEngine(true);
    if (BFormManager* manager = engine->formManager())
        manager->setBusy(true);
    engineLocked = true;
}

bool BEngine::PatchSaverWithSamples::reattach(BZone& zone, const BPath& path)
{
    // A zone whose switch failed still plays its own file: that sample may
    // be one whose file could not be read, which a new load would not bring
    // back.
    if (zone.sample && zone.sample->path.equals(path, false))
        return true;
    BSamplePool& pool = samplePool();
    BSampleServices& services = pool.services();
    BSampleLoadOptions options;
    uint32_t parts = 0;
    if (const BSamplePoolItem* current = zone.sample) {
        options.formatSet = true;
        options.preloadSize = current->playback.preloadSize;
        options.preloadStart = current->playback.preloadStart;
        parts = current->flags & BSampleEnums::kDerivedPartsMask;
    }
    // The pool lets the current sample go only once the other one is the
    // zone's: a file that cannot be had leaves the zone as it is.
    const bool attached = services.acquireSample(zone, path, options) == 0 && zone.sample != nullptr;
    if (attached && parts != 0) {
        zone.sample->flags |= parts;
        services.loadMissingParts(*zone.sample);
    }
    if (options.buffer) {
        secondGlobalPool()->free(options.buffer);
        options.buffer = nullptr;
    }
    return attached;
}

void BEngine::PatchSaverWithSamples::undoAbortedSave() noexcept
{
    try {
        // Written files a zone stays on keep what was written.
        std::vector<BPath> stillPlayed;
        for (SampleRecord& record : sampleRecords) {
            if (record.writtenPath.isEmpty())
                continue;
            bool keepWritten = record.writtenOverExisting || record.writtenPath == record.previousPath;
            for (BZone* zone : record.users) {
                if (zone == nullptr)
                    continue;
                if (reattach(*zone, record.previousPath)) {
                    // The file is still the only one of its audio, in a
                    // place that is cleared: the next save must carry it.
                    if (record.wasVolatile && zone->sample)
                        zone->sample->isVolatile = true;
                    continue;
                }
                // A zone that cannot go back stays on what it plays; when
                // that is what was written, the file stays with it.
                if (zone->sample && zone->sample->path.equals(record.writtenPath, false)) {
                    keepWritten = true;
                    stillPlayed.push_back(record.writtenPath);
                }
            }
            if (!keepWritten)
                record.writtenPath.deleteFile();
        }
        for (IrSampleRecord* ir : irSamples) {
            if (!ir || ir->writtenPath.isEmpty())
                continue;
            // The next save stores the file the effect plays, not a copy
            // that goes now.
            if (ir->block)
                ir->block->irSavePath = ir->previousSavePath;
            if (!ir->writtenOverExisting && !(ir->writtenPath == ir->currentPath))
                ir->writtenPath.deleteFile();
        }
        for (const WallpaperRecord& record : previousWallpapers)
            record.program->editor.wallpaperFile = record.previousPath;
        for (const BPath& copy : createdWallpapers)
            copy.deleteFile();
        settleReplacedFiles(replacedFiles, true, stillPlayed);
        removeFoldersItMade();
    } catch (...) {
        // The undo is best effort: whatever could not be put back stays.
    }
}

void BEngine::PatchSaverWithSamples::removeFoldersItMade() noexcept
{
    // The wallpaper and impulse folders were made after the sample folder
    // they lie in, and every level after the one above it.
    for (auto folder = foldersMade.rbegin(); folder != foldersMade.rend(); ++folder)
        removeFolder(*folder);
    foldersMade.clear();
}

// ---------------------------------------------------------------------------
// BEngine::PatchSaverMonolith

BEngine::PatchSaverMonolith::PatchSaverMonolith(BEngine* engineIn)
    : PatchSaverWithSamples(engineIn)
{
    folderPrefix = BString(kTemporaryPrefix);
}

BEngine::PatchSaverMonolith::~PatchSaverMonolith() = default;

// ---------------------------------------------------------------------------
// Batch collectors

namespace BatchCollect {

BatchCollector::BatchCollector(BEngine* engineIn, const BPath& sourceFolderIn, const BPath& destinationFolderIn,
                               int32_t passIn, std::FILE* logIn)
    : destinationFolder(destinationFolderIn),
      sourceFolder(sourceFolderIn),
      pass(passIn),
      engine(engineIn),
      log(logIn)
{
    handledSources.reserve(kReservedHandled);
    handledDestinations.reserve(kReservedHandled);
}

} // namespace BatchCollect
