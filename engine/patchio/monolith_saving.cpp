// Monolith saves: the samples, impulse responses, wallpapers and the patch
// packed into one file container under the target name, after which the
// instruments play from inside it.

#include "engine/patchio/save_files.h"

#include "engine/files/file_utilities.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/load_progress_phases.h"
#include "engine/samples/sample_file_cache.h"
#include "engine/services/engine_gui.h"
#include "engine/serialisation/blocks/par_fx_irc.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"

#include <cstdio>
#include <string>

namespace {

std::string fileNameOf(const BPath& path)
{
    const BPath leaf = path.leaf();
    return leaf.elementCount() > 0 ? leaf.element(leaf.elementCount() - 1) : std::string();
}

BEngine::PatchSaverMonolith::MonolithEntry entryFor(const BPath& file, const std::string& name)
{
    BEngine::PatchSaverMonolith::MonolithEntry entry;
    entry.name = name;
    entry.source = file.toFileName();
    entry.size = QV::GP::getSize(entry.source);
    return entry;
}

// The content `name` of the container file `container`.
BPath insideContainer(const BPath& container, const std::string& name)
{
    BPath inner;
    BPathElement element;
    element.kind = BPathElement::kFile;
    element.text = name;
    inner.addElement(element);
    BPath out;
    out.setContainerPathKind9(container, inner);
    return out;
}

QV::GP::FileName containerName(QV::GP::FileName name)
{
    if (!name.fileType())
        name.setFileType(QV::GP::getFileType(0));
    return name;
}

std::vector<QV::GP::ContentInfo> contentsOf(const std::vector<BEngine::PatchSaverMonolith::MonolithEntry>& entries)
{
    std::vector<QV::GP::ContentInfo> contents;
    contents.reserve(entries.size());
    for (const auto& entry : entries) {
        QV::GP::ContentInfo info;
        info.name = entry.name;
        info.version = 1;
        info.size = entry.size;
        info.sourceFile = entry.source;
        contents.push_back(std::move(info));
    }
    return contents;
}

// Packing copies every sample into the container once more, which takes a
// while for a large instrument: it runs under a progress window, with a
// running bar under the monolith's name (the copy cannot be stopped
// half-way, so no Cancel).
struct MonolithPackJob {
    QV::GP::FileName container;
    std::vector<QV::GP::ContentInfo> contents;
    std::string name;
    bool packed = false;
};

void packContainer(MonolithPackJob& job)
{
    QV::GP::FileContainerStorage container;
    if (container.open(job.container, QV::GP::kModeReadWrite, 0, QV::GP::FileContainerStorage::kWholeFile))
        job.packed = container.rewrite(job.contents, 0);
}

void monolithPackJob(QGLProgressDialogFrontend& progress, void* context)
{
    auto& job = *static_cast<MonolithPackJob*>(context);
    progress.setBarCount(1, 0);
    progress.setTitle("Writing Samples");
    const float start = 0.0f;
    const char* label = job.name.c_str();
    progress.setBars(&start, &label, 1);
    progress.resetBars(kRunningBarMode, kRunningBarSteps);
    packContainer(job);
}

} // namespace

void findReusableMonolith(BEngine::PatchSaverMonolith& saver)
{
    saver.gatherReferences();
    saver.samplesInside = true;
    double sum = 0.0;
    auto inside = [&](const BPath& path) {
        if (!saver.samplesInside)
            return;
        if (path.kind() != BPath::kInFileContainer || !(path.containerFile() == saver.targetPath)) {
            saver.samplesInside = false;
            return;
        }
        sum += double(QV::GP::getSize(path.toFileName()));
    };
    for (const auto& record : saver.sampleRecords)
        inside(!record.users.empty() && record.users.front()->sample ? record.users.front()->sample->path
                                                                      : record.previousPath);
    for (const auto* ir : saver.irSamples)
        inside(ir->currentPath);
    for (const BProgram* program : saver.wallpaperPrograms)
        inside(program->editor.wallpaperFile);
    // A container much larger than what it must hold is written anew, so
    // that old versions do not pile up in it.
    if (saver.samplesInside && double(QV::GP::getSize(saver.targetPath.toFileName())) / sum > 1.1)
        saver.samplesInside = false;
    saver.sampleRecords.clear();
    saver.irSamples.clear();
    saver.irSampleStore.clear();
    saver.wallpaperPrograms.clear();
}

namespace {

// A save stopped part-way (the program killed while it copied) leaves
// copies in the temporary folder, some of them cut short. This save's own
// copies must not be taken for files that were there before (those are
// never deleted) nor mixed with what it no longer needs, so the folder goes
// first, unless an instrument of the rack still uses a file inside it.
void clearTemporaryFolder(BEngine::PatchSaverMonolith& saver)
{
    if (!saver.sampleFolder.isEmpty() || saver.mappedSamplePaths || !saver.engine)
        return;
    const BPath folder = saver.derivedSampleFolder();
    if (folder.isEmpty() || !folder.isFolderOnDisk())
        return;
    const auto inside = [&folder](const BPath& path) { return path.startsWith(folder); };
    BBank& rack = saver.engine->rack();
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgramContainer* container = rack.slot(s);
        if (!container)
            continue;
        for (int16_t number : container->programList)
            if (BProgram* program = container->program(number); program && programUsesFile(*program, inside))
                return;
    }
    deleteFolderContents(folder, true);
    removeFolder(folder);
}

} // namespace

int32_t BEngine::PatchSaverMonolith::writeSamples()
{
    if (targetPath.exists())
        findReusableMonolith(*this);
    if (samplesInside)
        return 0;
    clearTemporaryFolder(*this);
    const int32_t result = PatchSaverWithSamples::writeSamples();
    if (result != 0)
        return result;
    for (const SampleRecord& record : sampleRecords) {
        const BPath& file = record.writtenPath.isEmpty() ? record.previousPath : record.writtenPath;
        directory.push_back(entryFor(file, fileNameOf(file)));
    }
    for (const IrSampleRecord* ir : irSamples) {
        const BPath& file = ir->writtenPath.isEmpty() ? ir->currentPath : ir->writtenPath;
        directory.push_back(entryFor(file, fileNameOf(file)));
    }
    for (const BProgram* program : wallpaperPrograms)
        directory.push_back(entryFor(program->editor.wallpaperFile, fileNameOf(program->editor.wallpaperFile)));
    return 0;
}

int32_t BEngine::PatchSaverMonolith::packMonolith(const BPath& writtenPath, const BPatchHeader&)
{
    directory.push_back(entryFor(writtenPath, "patch." + targetPath.extension(false)));
    lockEngineForSampleWriting();
    closeCachedSampleFile();

    if (samplesInside) {
        // Only a new version of the patch goes into the monolith; a failed
        // append leaves the container as it was.
        QV::GP::FileContainerStorage container;
        if (!container.open(containerName(targetPath.toFileName()), QV::GP::kModeReadWrite, 0,
                            QV::GP::FileContainerStorage::kWholeFile))
            return -1;
        const std::string& patchName = directory.back().name;
        if (!container.openContent(patchName, QV::GP::FileContainerParser::kAnyVersion) || directory.size() != 1)
            return -1;
        std::vector<QV::GP::ContentInfo> contents = contentsOf(directory);
        contents.front().version = container.openContentInfo()->version + 1;
        container.closeContent();
        if (!container.rewrite(contents, 0))
            return -1;
        writtenPath.deleteFile();
        return 0;
    }

    // The new monolith is built beside the target and replaces it only when
    // complete: the zones still play from the old one until then.
    std::string targetDisk;
    std::string temporary;
    if (!QV::GP::diskPathOf(targetPath.toFileName(), targetDisk))
        return -1;
    // A pack the program was killed during left its half-built container
    // beside the target, as large as what it had copied: this pack, which
    // writes the same target, takes its place.
    QV::GP::removeTemporariesBeside(targetDisk);
    if (!QV::GP::createTemporaryFileBeside(targetDisk, temporary))
        return -1;
    // The container is created on an absent file, not an empty one.
    std::remove(temporary.c_str());
    MonolithPackJob job{containerName(QV::GP::FileName(temporary)), contentsOf(directory), fileNameOf(targetPath)};
    BEngineDialogs* dialogs = engine ? engine->engineDialogs() : nullptr;
    if (withoutProgress || !dialogs)
        packContainer(job);
    else
        dialogs->runWithProgress(monolithPackJob, &job, "Progress");
    const bool packed = job.packed;
    if (!packed || std::rename(temporary.c_str(), targetDisk.c_str()) != 0) {
        std::remove(temporary.c_str());
        // The zones go back to their own files and the temporary copies go.
        undoWrittenSamples = true;
        return -1;
    }
    writtenPath.deleteFile();

    // The zones move into the monolith; the copies they played go.
    bool switched = true;
    size_t index = 0;
    for (SampleRecord& record : sampleRecords) {
        const BPath packedPath = insideContainer(targetPath, directory[index++].name);
        for (BZone* zone : record.users)
            if (zone && !reattach(*zone, packedPath))
                switched = false;
        if (!record.writtenPath.isEmpty() && !record.writtenOverExisting && !(record.writtenPath == record.previousPath))
            record.writtenPath.deleteFile();
        record.writtenPath = BPath();
    }
    for (IrSampleRecord* ir : irSamples) {
        const std::string name = directory[index++].name;
        if (!ir->writtenPath.isEmpty() && !ir->writtenOverExisting)
            ir->writtenPath.deleteFile();
        ir->writtenPath = BPath();
        if (ir->block)
            ir->block->irSavePath = insideContainer(targetPath, name);
    }
    for (BProgram* program : wallpaperPrograms) {
        const std::string name = directory[index++].name;
        if (!samplesDir.isEmpty() && program->editor.wallpaperFile.startsWith(samplesDir))
            program->editor.wallpaperFile.deleteFile();
        program->editor.wallpaperFile = insideContainer(targetPath, name);
    }
    // Only what this save wrote was deleted; a folder it made goes when empty
    // (the old bytes of the files written over are let go first).
    settleReplacedFiles(replacedFiles, false);
    removeFoldersItMade();
    return switched ? 0 : -1;
}
