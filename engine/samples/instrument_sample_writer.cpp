#include "instrument_sample_writer.h"

#include "deferred_deletion_list.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/copy_names.h"
#include "engine/serialisation/file_check.h"
#include "engine/services/engine_gui.h"
#include "sample_file_checks.h"
#include "sample_file_header.h"
#include "sample_pool.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"

#include <cstdio>
#include <mutex>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using Result = InstrumentSampleWrite;

// The target names handed out in one run, so that two different sources
// never land on one file. Keyed by the target's text; the value is the
// source that owns it.
class TargetNames {
public:
    // `wanted` itself when it is free or already owned by `source`, else the
    // copied-file name of the batch collector beside it ("kick 1.wav").
    // Claims the answer.
    BPath claim(const BPath& wanted, const BPath& source)
    {
        const BPath chosen = distinctCopyPath(wanted.parent(), wanted, [&](const BPath& candidate) {
            const auto it = owners_.find(key(candidate));
            return it != owners_.end() && !it->second.equals(source, false);
        });
        if (!chosen.isEmpty())
            owners_.insert_or_assign(key(chosen), source);
        return chosen;
    }

private:
    static std::string key(const BPath& path) { return path.toText(false, BPath::kPosix); }

    std::map<std::string, BPath> owners_;
};

// `folder` (and `sub` below it, when given) followed by the file name of
// `source`; the empty path when they cannot be joined.
BPath inFolder(const BPath& folder, const BPath& source, const char* sub = nullptr)
{
    BPath result = folder;
    result.markAsFolder();
    const BPath leaf = source.leaf();
    if (folder.isEmpty() || leaf.isEmpty() || (sub && !result.append(BPath(sub, true))) || !result.append(leaf))
        return BPath();
    return result;
}

// The sample the entry's zones play (the first zone that has one), or null.
BSamplePoolItem* entrySample(const BSampleTableEntry& entry)
{
    for (BZone* zone : entry.zones)
        if (zone && zone->sample)
            return zone->sample;
    return nullptr;
}

int32_t fileKindOf(const BSample* sample, const BPath& source)
{
    if (sample && sample->fileKind != BSampleEnums::kPooledFileKind)
        return sample->fileKind;
    return sampleFileKind(source);
}

// Gives the name the extension of the sample's kind unless it names that
// kind already; REX, ".snd" and other files keep their names.
void matchExtensionToKind(BPath& target, int32_t kind)
{
    const std::string extension = target.extensionUpper();
    if (kind == BSampleEnums::kKindWav && extension != "WAV")
        target.shortenLeaf("wav", 0);
    else if (kind == BSampleEnums::kKindAiff && extension != "AIF" && extension != "AIFF")
        target.shortenLeaf("aif", 0);
    else if (kind == BSampleEnums::kKindCompressed && extension != "QCW")
        target.shortenLeaf("qcw", 0);
}

// The file the converter writes for `target`.
BPath convertedName(BPath target, bool compress)
{
    target.normalise();
    target.shortenLeaf(compress ? "qcw" : "wav", 0);
    return target;
}

void showStep(QGLProgressDialogFrontend* progress, const char* text, float fraction)
{
    if (progress)
        progress->setBars(&fraction, &text, 1);
}

void reportPath(QGLProgressDialogFrontend* progress, const BPath& path)
{
    if (progress)
        progress->showPath(path);
}

bool stopRequested(QGLProgressDialogFrontend* progress) { return progress && progress->isCancelled(0); }

// Before a write over the file at `target`: a second link to its bytes
// beside it, listed in `replaced`, so that the caller can put them back.
// Nothing without a list, or where the file system takes no second link:
// the write then replaces the file as it would anyway.
void keepReplacedFile(const BPath& target, BReplacedFileList* replaced)
{
    std::string disk;
    std::string kept;
    if (!replaced || target.kind() != BPath::kOrdinary || !QV::GP::diskPathOf(target.toFileName(), disk)
        || !QV::GP::createTemporaryFileBeside(disk, kept))
        return;
    // The temporary name only reserved the name; the link takes it.
    ::unlink(kept.c_str());
    if (::link(disk.c_str(), kept.c_str()) != 0)
        return;
    BPath keptPath;
    keptPath.setText(kept, BPath::kPosix);
    replaced->push_back({target, keptPath});
}

// Writes `source` to `target` unchanged: nothing when they are one file, or
// when existing targets are kept and it exists.
bool copyUnchanged(const BPath& source, const BPath& target, bool keepExisting)
{
    if (target.equals(source, false) || (keepExisting && target.exists()))
        return true;
    return target.copyFrom(source);
}

// Re-encodes the file `source` into `target` (".qcw" or ".wav"), from
// `loaded` when the file is loaded already, else from a sample object made
// and loaded for the purpose.
bool convertFile(const BPath& source, const BSample* loaded, const BPath& target, bool compress, bool keepExisting)
{
    if (loaded)
        return loaded->exportToFile(target, compress, keepExisting);
    BSample sample(source, sampleFileKind(source));
    int32_t status = 0;
    {
        std::lock_guard section(samplePool().section);
        status = sample.load();
    }
    if (status != 0 && status != BSample::kAlreadyLoaded)
        return false;
    return sample.exportToFile(target, compress, keepExisting);
}

void storeFileTime(BSample& sample, const BPath& path, bool keepFileTime)
{
    if (!keepFileTime)
        return;
    const uint64_t time = SER::lastWriteTime(path);
    if (time != SER::kNoTime)
        sample.fileTime = int64_t(time);
}

// Attaches `zone` to the file at `path` with the old sample's preload and
// derived parts; the pool lets the old sample go once the new one is the
// zone's. False when the file cannot be had: the zone then keeps the sample
// it had, even one whose file could not be read when the instrument was
// opened, which no new load could bring back.
bool switchZone(BZone& zone, const BPath& path, bool keepFileTime)
{
    BSamplePool& pool = samplePool();
    BSampleLoadOptions options;
    uint32_t parts = 0;
    // A zone that plays the file already keeps its sample: letting it go
    // would read the file again for nothing, and lose audio the file's
    // kind cannot be read back from.
    if (zone.sample && zone.sample->path.equals(path, false)) {
        storeFileTime(*zone.sample, path, keepFileTime);
        return true;
    }
    if (const BSamplePoolItem* old = zone.sample) {
        parts = old->flags & BSampleEnums::kDerivedPartsMask;
        options.preloadSize = old->playback.preloadSize;
        options.preloadStart = old->playback.preloadStart;
    }
    if (pool.services().acquireSample(zone, path, options) != BSamplePool::kLoaded || !zone.sample)
        return false;
    BSamplePoolItem& sample = *zone.sample;
    if (parts != 0) {
        sample.flags |= parts;
        pool.services().loadMissingParts(sample);
    }
    storeFileTime(sample, path, keepFileTime);
    return true;
}

struct SampleRun {
    BEngine& engine;
    const BPath& folder;
    bool convertForeignFormats;
    bool compress;
    bool usePresetTargets;
    QGLProgressDialogFrontend* progress;
    BReplacedFileList* replaced;
};

// Where the entry goes, before it is made distinct from the other entries.
BPath plannedTarget(const SampleRun& run, const BSampleTableEntry& entry, bool reencode)
{
    if (run.usePresetTargets && !entry.presetTarget.isEmpty())
        return reencode ? convertedName(entry.presetTarget, run.compress) : entry.presetTarget;
    BPath target = inFolder(run.folder, entry.sourcePath);
    matchExtensionToKind(target, fileKindOf(entrySample(entry), entry.sourcePath));
    return reencode ? convertedName(target, run.compress) : target;
}

bool isPresetTarget(const SampleRun& run, const BSampleTableEntry& entry)
{
    return run.usePresetTargets && !entry.presetTarget.isEmpty();
}

// Writes one entry and switches its zones: kDone or kFailed.
int32_t writeEntry(const SampleRun& run, BSampleTableEntry& entry, TargetNames& names)
{
    const bool reencode = needsReencoding(entry.sourcePath, run.convertForeignFormats, run.compress);
    BPath target = plannedTarget(run, entry, reencode);
    if (target.isEmpty())
        return Result::kFailed;
    // A preset target is the caller's choice; a derived name must not take
    // the file of another source.
    if (!isPresetTarget(run, entry))
        target = names.claim(target, entry.sourcePath);
    if (target.isEmpty())
        return Result::kFailed;
    const bool ownFile = target.equals(entry.sourcePath, false);
    entry.targetExisted = !ownFile && target.exists();
    if (entry.targetExisted && !run.usePresetTargets)
        keepReplacedFile(target, run.replaced);

    if (reencode) {
        if (!convertFile(entry.sourcePath, entrySample(entry), target, run.compress, run.usePresetTargets))
            return Result::kFailed;
    } else if (!ownFile) {
        if (!copyUnchanged(entry.sourcePath, target, run.usePresetTargets))
            return Result::kFailed;
    } else {
        bool wasVolatile = false;
        for (BZone* zone : entry.zones)
            if (zone && zone->sample) {
                wasVolatile = wasVolatile || zone->sample->isVolatile;
                zone->sample->isVolatile = false;
            }
        if (wasVolatile)
            removeFromDeferredDeletionList(target);
    }
    entry.resultPath = target;

    for (BZone* zone : entry.zones) {
        if (!zone)
            continue;
        if (!switchZone(*zone, target, !run.convertForeignFormats))
            return Result::kFailed;
    }
    return Result::kDone;
}

// Reserves the names of the sources that already lie where they would be
// written: no other entry may overwrite them before they are reached.
void reserveOwnFiles(const SampleRun& run, const BSampleTable& table, TargetNames& names)
{
    for (const BSampleTableEntry& entry : table) {
        if (isPresetTarget(run, entry))
            continue;
        const bool reencode = needsReencoding(entry.sourcePath, run.convertForeignFormats, run.compress);
        const BPath target = plannedTarget(run, entry, reencode);
        if (target.equals(entry.sourcePath, false))
            names.claim(target, entry.sourcePath);
    }
}

// Writes one impulse response: kDone or kFailed.
int32_t writeImpulse(const SampleRun& run, BImpulseSampleEntry& entry, TargetNames& names)
{
    const bool reencode = needsReencoding(entry.samplePath, run.convertForeignFormats, run.compress);
    BPath target;
    if (run.usePresetTargets) {
        target = reencode ? convertedName(entry.storedPath, run.compress) : entry.storedPath;
    } else {
        target = inFolder(run.folder, entry.samplePath, Result::kImpulseFolder);
        if (target.isEmpty())
            return Result::kFailed;
        if (reencode)
            target = convertedName(target, run.compress);
        target = names.claim(target, entry.samplePath);
    }
    if (target.isEmpty())
        return Result::kFailed;
    entry.targetExisted = !target.equals(entry.samplePath, false) && target.exists();
    if (entry.targetExisted && !run.usePresetTargets)
        keepReplacedFile(target, run.replaced);
    if (reencode) {
        if (!convertFile(entry.samplePath, nullptr, target, run.compress, run.usePresetTargets))
            return Result::kFailed;
    } else if (!copyUnchanged(entry.samplePath, target, run.usePresetTargets)) {
        return Result::kFailed;
    }
    entry.storedPath = target;
    return Result::kDone;
}

} // namespace

int32_t writeInstrumentSamples(BEngine& engine, const BPath& targetFolder, bool convertForeignFormats,
                               BSampleTable& sampleTable, BImpulseSampleList& impulseList,
                               const BWallpaperList& wallpaperList, QGLProgressDialogFrontend* progress,
                               bool compress, bool usePresetTargets, std::vector<BPath>* createdWallpapers,
                               BReplacedFileList* replaced)
{
    const SampleRun run{engine, targetFolder, convertForeignFormats, compress, usePresetTargets, progress, replaced};
    if (progress)
        progress->setPhase(compress || usePresetTargets ? Result::kPhaseCompressing : Result::kPhaseWriting);

    TargetNames sampleNames;
    reserveOwnFiles(run, sampleTable, sampleNames);
    const int32_t count = int32_t(sampleTable.size());
    bool missing = false;
    int32_t handled = 0;
    for (BSampleTableEntry& entry : sampleTable) {
        if (!entry.sourcePath.exists()) {
            missing = true;
            continue;
        }
        char text[96];
        std::snprintf(text, sizeof text, compress ? "compressing & writing sample %d / %d" : "writing sample %d / %d",
                      handled + 1, count);
        showStep(progress, text, count > 0 ? float(handled) / float(count) : 0.0f);
        if (writeEntry(run, entry, sampleNames) != Result::kDone)
            return Result::kFailed;
        reportPath(progress, entry.resultPath);
        ++handled;
        if (stopRequested(progress))
            return missing ? Result::kFailed : Result::kStopped;
    }
    if (missing)
        return Result::kFailed;

    TargetNames impulseNames;
    for (BImpulseSampleEntry& entry : impulseList) {
        if (writeImpulse(run, entry, impulseNames) != Result::kDone)
            return Result::kFailed;
        reportPath(progress, entry.storedPath);
        if (stopRequested(progress))
            return Result::kStopped;
    }

    if (usePresetTargets)
        return Result::kDone;
    TargetNames wallpaperNames;
    for (BProgram* program : wallpaperList) {
        if (!program || program->editor.wallpaperFile.isEmpty())
            continue;
        const BPath source = program->editor.wallpaperFile;
        BPath target = inFolder(targetFolder, source, Result::kWallpaperFolder);
        if (target.isEmpty())
            return Result::kFailed;
        target = wallpaperNames.claim(target, source);
        const bool existed = target.exists();
        if (existed && !target.equals(source, false))
            keepReplacedFile(target, replaced);
        if (!copyUnchanged(source, target, false))
            return Result::kFailed;
        if (!existed && createdWallpapers)
            createdWallpapers->push_back(target);
        program->editor.wallpaperFile = target;
        reportPath(progress, target);
        if (stopRequested(progress))
            return Result::kStopped;
    }
    return Result::kDone;
}

void writeInstrumentSamplesJob(QGLProgressDialogFrontend& progress, void* parameters)
{
    auto* job = static_cast<BInstrumentSampleWriteJob*>(parameters);
    if (!job)
        return;
    if (!job->engine || !job->sampleTable) {
        job->result = InstrumentSampleWrite::kFailed;
        return;
    }
    BImpulseSampleList noImpulses;
    const BWallpaperList noWallpapers;
    job->result = writeInstrumentSamples(*job->engine, job->targetFolder, job->convertForeignFormats,
                                         *job->sampleTable, job->impulseList ? *job->impulseList : noImpulses,
                                         job->wallpaperList ? *job->wallpaperList : noWallpapers, &progress,
                                         job->compress, job->usePresetTargets, job->createdWallpapers,
                                         job->replaced);
}

void settleReplacedFiles(BReplacedFileList& replaced, bool putBack, const std::vector<BPath>& stillUsed)
{
    for (const BReplacedFile& file : replaced) {
        std::string target;
        std::string kept;
        if (!QV::GP::diskPathOf(file.kept.toFileName(), kept))
            continue;
        bool used = false;
        for (const BPath& path : stillUsed)
            used = used || path.equals(file.target, false);
        if (putBack && !used && QV::GP::diskPathOf(file.target.toFileName(), target))
            ::rename(kept.c_str(), target.c_str());
        // A rename between two links of one file (the write did not happen)
        // leaves both names.
        ::unlink(kept.c_str());
    }
    replaced.clear();
}
