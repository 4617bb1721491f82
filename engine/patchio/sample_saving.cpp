// Saving with samples: collecting the files a save carries, their folders,
// the size test of monoliths and the writing itself.

#include "engine/patchio/save_files.h"

#include "engine/files/file.h"
#include "engine/files/file_utilities.h"
#include "engine/base/message_box.h"
#include "engine/files/monolith.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/patch_saving.h"
#include "engine/patchio/volatile_sample_groups.h"
#include "engine/samples/instrument_sample_writer.h"
#include "engine/samples/sample_file_cache.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_fx_irc.h"
#include "engine/serialisation/blocks/parameter_array.h"
#include "engine/services/engine_gui.h"

#include "varave/gp/file_system.h"
#include "varave/gp/message_box.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>

namespace {

// The text form under which paths are compared in the maps here. A path map handed in from outside
// must use the same form as its key, or its entries are not found.
std::string keyOf(const BPath& path)
{
    return path.toText(false, BPath::kNativeStyle);
}

// The convolution effects of the program's insert chain, send positions
// and bus chains that name an impulse-response file.
void collectImpulseResponses(BProgram& program, std::vector<SER::CollectedImpulseEntry>& out)
{
    // Empty slots, other effect types and convolutions without a file are passed over. The entries
    // point into the effect blocks, so they are valid only while the program keeps those blocks.
    // Two effects naming the same file give two entries.
    auto scan = [&out](const BEffectSlotArray& slots) {
        for (size_t i = 0; i < BEffectSlotArray::kSlots; ++i) {
            BParFX* block = slots.slot(int(i));
            if (block && block->type == BParFX::kConvolution && !block->irc.irPath.isEmpty())
                out.push_back({block->irc.irPath, block->irc.irPathFlag, &block->irc});
        }
    };
    scan(program.insertBus.effectBlocks);
    scan(program.sendBlocks);
    for (BInsertBus& bus : program.buses)
        scan(bus.effectBlocks);
}

// The folder with every missing level; true also when it was there. Each
// level this call made is added to `made`, the upper ones first.
bool makeFolder(const BPath& folder, std::vector<BPath>& made)
{
    if (folder.isFolderOnDisk())
        return true;
    BPath levels = folder;
    levels.markAsFolder();
    int32_t firstMissing = levels.elementCount();
    // Walks up until the level above exists. For a path of four elements of which the first two
    // exist, it goes from 4 to 3 and stops, so levels 3 and 4 count as missing. It never goes
    // below 2, so the first element is neither tested nor recorded.
    while (firstMissing > 2 && !levels.prefix(firstMissing - 1).isFolderOnDisk())
        --firstMissing;
    const bool ok = folder.createFolders(false) == 0 || folder.isFolderOnDisk();
    // Runs even when the creation failed: levels that did come into being are recorded, so they
    // can be removed again.
    for (int32_t i = firstMissing; i <= levels.elementCount(); ++i)
        if (BPath level = levels.prefix(i); level.isFolderOnDisk())
            made.push_back(level);
    return ok;
}

} // namespace

namespace SER {

// True means the entry is left out of the save. Outside a monolith the flag stored with the path
// decides; inside one, the entry stays only when the container can be opened and its root folder
// read.
bool skipSampleEntry(const CollectedImpulseEntry& entry)
{
    if (entry.path.kind() != BPath::kInMonolith)
        return entry.irPathFlag;
    BPath container;
    BPath inner;
    if (!entry.path.splitContainerPath(container, inner))
        return true;
    BFile file;
    if (file.openFile(container, false, false) != BFile::kOk)
        return true;
    // The root folder's position depends on the container, so it is worked out before the folder
    // is read.
    uint32_t offset = containerRootOffset(container, file);
    BMonolith::MonolithBase reader;
    BMonolith::FolderEntryList list;
    // Only the success of the read counts; the entries it delivers are not looked at.
    return !reader.readFolder(file, BPath(), list, offset, false, nullptr);
}

void dropSkippedSampleEntries(std::vector<CollectedImpulseEntry>& entries)
{
    // The remaining entries keep their order.
    entries.erase(std::remove_if(entries.begin(), entries.end(), skipSampleEntry), entries.end());
}

} // namespace SER

// Fills the lists that the folder preparation, the size test and the writing work from, so it has
// to run before them. The zone, effect and program pointers collected here stay owned by the rack.
void BEngine::PatchSaverWithSamples::gatherReferences()
{
    // Starts from empty lists, so a repeated call does not collect anything twice. irSamples holds
    // plain pointers into irSampleStore and is emptied before the objects go.
    sampleRecords.clear();
    irSamples.clear();
    irSampleStore.clear();
    wallpaperPrograms.clear();
    if (!engine)
        return;
    BBank& rack = engine->rack();
    std::map<std::string, size_t> recordOf;
    // endSlot is exclusive: 2 and 3 cover slot 2 alone. Both ends are clamped to the rack's slots.
    for (int32_t s = std::max(firstSlot, 0); s < std::min(endSlot, BBank::kSlotCount); ++s) {
        BProgramContainer* slot = rack.slot(s);
        if (!slot)
            continue;
        std::vector<BProgram*> programs;
        // A program number of 0 or more picks that one; a negative one takes the programs in the
        // slot's list.
        if (program >= 0) {
            if (BProgram* p = slot->program(program))
                programs.push_back(p);
        } else {
            for (int16_t number : slot->programList)
                if (BProgram* p = slot->program(number))
                    programs.push_back(p);
        }
        for (BProgram* instrument : programs) {
            for (int32_t z = 0; z < instrument->zoneCount(); ++z) {
                BZone* zone = instrument->zone(z);
                if (!zone || !zone->sample || zone->sample->path.isEmpty())
                    continue;
                if (group >= 0 && zone->groupIndex != group)
                    continue;
                const BPath& source = zone->sample->path;
                const std::string key = keyOf(source);
                // One record per file, with the zones using it as users. Zones playing kick, snare
                // and kick give records 0 and 1, and record 0 has two users. The map holds indices
                // rather than pointers because sampleRecords may move its contents as it grows.
                auto [at, fresh] = recordOf.try_emplace(key, sampleRecords.size());
                if (fresh) {
                    BEngine::PatchSaverWithSamples::SampleRecord record;
                    record.previousPath = source;
                    // Taken from the first zone found with this path; later zones only add
                    // themselves as users.
                    record.wasVolatile = zone->sample->isVolatile;
                    if (samplePathMap) {
                        if (auto target = samplePathMap->find(key); target != samplePathMap->end())
                            record.mappedPath = target->second;
                    }
                    sampleRecords.push_back(std::move(record));
                }
                sampleRecords[at->second].users.push_back(zone);
            }
            // Saving a single group carries its samples only; effects and the wallpaper belong to
            // the whole program.
            if (group >= 0)
                continue;
            std::vector<SER::CollectedImpulseEntry> impulses;
            collectImpulseResponses(*instrument, impulses);
            SER::dropSkippedSampleEntries(impulses);
            for (const SER::CollectedImpulseEntry& entry : impulses) {
                // Impulse responses are not merged by path, because each record leads back to the
                // one effect whose save path has to change. They are allocated singly so that the
                // pointers in irSamples stay valid while the store grows.
                auto record = std::make_unique<BEngine::PatchSaverWithSamples::IrSampleRecord>();
                record->currentPath = entry.path;
                record->block = entry.block;
                irSamples.push_back(record.get());
                irSampleStore.push_back(std::move(record));
            }
            // A wallpaper beside the instrument file or below its folder
            // travels with the file already.
            const BPath& wallpaper = instrument->editor.wallpaperFile;
            if (!wallpaper.isEmpty() && (instrument->path.isEmpty() || !wallpaper.startsWith(instrument->path.parent())))
                wallpaperPrograms.push_back(instrument);
        }
    }
}

// Goes through zone samples, impulse responses and the wallpaper, and stops at the first match.
// `uses` may be handed an empty sample path, which is not filtered out here. Impulse responses
// that a save would skip are tested as well.
bool programUsesFile(BProgram& program, const std::function<bool(const BPath&)>& uses)
{
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        const BZone* zone = program.zone(z);
        if (zone && zone->sample && uses(zone->sample->path))
            return true;
    }
    std::vector<SER::CollectedImpulseEntry> impulses;
    collectImpulseResponses(program, impulses);
    for (const SER::CollectedImpulseEntry& entry : impulses)
        if (uses(entry.path))
            return true;
    return !program.editor.wallpaperFile.isEmpty() && uses(program.editor.wallpaperFile);
}

// Needs the lists from gatherReferences, since the sub-folders are made only for files that exist
// to go into them. Folders created on the way are recorded in foldersMade, also when a later one
// fails.
bool prepareSampleFolders(BEngine::PatchSaverWithSamples& saver)
{
    saver.foldersPrepared = true;
    saver.samplesDir = saver.sampleFolder.isEmpty() ? saver.derivedSampleFolder() : saver.sampleFolder;
    saver.samplesDir.markAsFolder();
    saver.irDir = BPath();
    saver.wallpaperDir = BPath();
    saver.foldersMade.clear();
    // With mapped paths samplesDir is still set, but no folder is created here.
    if (saver.mappedSamplePaths)
        return true;
    if (saver.samplesDir.isEmpty() || !makeFolder(saver.samplesDir, saver.foldersMade))
        return false;
    auto subFolder = [&saver](const char* name) {
        BPath folder = saver.samplesDir;
        folder.append(BPath(name, true));
        return folder;
    };
    if (!saver.irSamples.empty()) {
        saver.irDir = subFolder(InstrumentSampleWrite::kImpulseFolder);
        if (!makeFolder(saver.irDir, saver.foldersMade))
            return false;
    }
    if (!saver.wallpaperPrograms.empty()) {
        saver.wallpaperDir = subFolder(InstrumentSampleWrite::kWallpaperFolder);
        if (!makeFolder(saver.wallpaperDir, saver.foldersMade))
            return false;
    }
    return true;
}

// Adds up the sizes of the files to be carried; a total exactly at the limit still fits. Each
// sample file counts once, however many zones play it.
bool BEngine::PatchSaverWithSamples::exceedsMonolithLimit()
{
    double total = 0.0;
    // Once the total is over the limit the answer is settled, and no further file sizes are asked
    // for.
    auto add = [&total](const BPath& path) {
        if (total <= kMonolithLimit && !path.isEmpty())
            total += double(QV::GP::getSize(path.toFileName()));
    };
    // The path the first user's sample has now is preferred; the recorded one serves when there is
    // no user or no sample left.
    for (const SampleRecord& record : sampleRecords)
        add(record.users.empty() || !record.users.front()->sample ? record.previousPath
                                                                   : record.users.front()->sample->path);
    for (const IrSampleRecord* ir : irSamples)
        add(ir->currentPath);
    for (const BProgram* program : wallpaperPrograms)
        add(program->editor.wallpaperFile);
    return total > kMonolithLimit;
}

// Hands the collected lists to the sample writer and copies the outcome back into the saver's
// records. saver.engine must be set.
int32_t writeSampleFiles(BEngine::PatchSaverWithSamples& saver)
{
    saver.lockEngineForSampleWriting();
    // A sample file about to be replaced must not stay open.
    closeCachedSampleFile();

    // The table runs parallel to sampleRecords, entry i to record i, and the results are copied
    // back by that index. No record may be left out or reordered here; the same goes for the
    // impulse list and irSamples.
    BSampleTable table;
    table.reserve(saver.sampleRecords.size());
    for (const auto& record : saver.sampleRecords) {
        BSampleTableEntry entry;
        entry.sourcePath = record.previousPath;
        entry.presetTarget = record.mappedPath;
        entry.zones = record.users;
        table.push_back(std::move(entry));
    }
    BImpulseSampleList impulses;
    for (const auto* ir : saver.irSamples) {
        BImpulseSampleEntry entry;
        entry.samplePath = ir->currentPath;
        // Only a save with mapped paths presets where an impulse response goes; otherwise the path
        // stays empty until the writer fills it.
        if (saver.mappedSamplePaths && ir->block)
            entry.storedPath = ir->block->irSavePath;
        impulses.push_back(std::move(entry));
    }
    const BWallpaperList wallpapers(saver.wallpaperPrograms.begin(), saver.wallpaperPrograms.end());
    // Noted before the writer runs, while the programs still hold their present wallpaper paths.
    for (BProgram* program : saver.wallpaperPrograms)
        if (program)
            saver.previousWallpapers.push_back({program, program->editor.wallpaperFile});
    const bool convert = saver.kind == BEngine::PatchSaver::kKindMonolith;

    int32_t result = InstrumentSampleWrite::kFailed;
    BEngineDialogs* dialogs = saver.engine->engineDialogs();
    // Both branches pass the same data; they differ in the progress display. Without dialogs the
    // writer is called directly.
    if (saver.withoutProgress || !dialogs) {
        result = writeInstrumentSamples(*saver.engine, saver.samplesDir, convert, table, impulses, wallpapers,
                                        nullptr, saver.compressSamples, saver.mappedSamplePaths,
                                        &saver.createdWallpapers, &saver.replacedFiles);
    } else {
        BInstrumentSampleWriteJob job;
        job.engine = saver.engine;
        job.targetFolder = saver.samplesDir;
        job.convertForeignFormats = convert;
        job.sampleTable = &table;
        job.impulseList = &impulses;
        job.wallpaperList = &wallpapers;
        job.compress = saver.compressSamples;
        job.usePresetTargets = saver.mappedSamplePaths;
        job.createdWallpapers = &saver.createdWallpapers;
        job.replaced = &saver.replacedFiles;
        // The job points at local variables and its result is read on the next line, so this call
        // must not return before the job has ended.
        dialogs->runWithProgress(writeInstrumentSamplesJob, &job, "Progress");
        result = job.result;
    }

    // Copied back whatever the result was, so after a stop or a failure the records still tell
    // what the table says was written and what was there before.
    for (size_t i = 0; i < table.size(); ++i) {
        auto& record = saver.sampleRecords[i];
        record.writtenPath = table[i].resultPath;
        record.writtenOverExisting = table[i].targetExisted;
    }
    for (size_t i = 0; i < impulses.size(); ++i) {
        auto* ir = saver.irSamples[i];
        // An impulse response without a stored path, or with one equal to its source, was not
        // moved, and its effect keeps its save path.
        if (impulses[i].storedPath.isEmpty() || impulses[i].storedPath == ir->currentPath)
            continue;
        ir->writtenPath = impulses[i].storedPath;
        ir->writtenOverExisting = impulses[i].targetExisted;
        // The saved effect refers to the written file.
        if (ir->block) {
            // The old save path has to be kept before the next line overwrites it.
            ir->previousSavePath = ir->block->irSavePath;
            ir->block->irSavePath = ir->writtenPath;
        }
    }
    return result;
}

// Returns 0 when the save can go on and -1 when it must not. A stop by the user sets `aborted` and
// shows no message; failures are reported here, so callers need not do it.
int32_t BEngine::PatchSaverWithSamples::writeSamples()
{
    gatherReferences();
    if (!prepareSampleFolders(*this)) {
        BMessageBox().show(BString(kSamplesNotWrittenMessage), QV::GP::MessageBoxIcon::error,
                           QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok);
        return -1;
    }
    // Tested after the references are gathered and before any sample is written, so a save that is
    // too big costs only the folders, which are removed again.
    if (kind == kKindMonolith && exceedsMonolithLimit()) {
        BMessageBox().show(BString(kMonolithTooBigMessage), QV::GP::MessageBoxIcon::error,
                           QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok);
        // Nothing was written into the folders yet: those the save made go.
        removeFoldersItMade();
        return -1;
    }
    switch (writeSampleFiles(*this)) {
    case InstrumentSampleWrite::kDone:
        return 0;
    case InstrumentSampleWrite::kStopped:
        aborted = true;
        return -1;
    case InstrumentSampleWrite::kFailed:
        BMessageBox().show(BString(kSamplesNotWrittenMessage), QV::GP::MessageBoxIcon::error,
                           QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok);
        return -1;
    // Results other than stopped and failed let the save continue.
    default:
        return 0;
    }
}

// Groups zones by sample file, as gatherReferences does: the first zone of a file creates the
// table entry, later ones join it. The table keeps pointers to the zones, so they must outlive its
// use. `replacements` may be null; a file it does not name gets no preset target.
void VolatileSampleGroups::add(BZone& zone, const BSamplePathMap* replacements)
{
    if (!zone.sample)
        return;
    const BPath& source = zone.sample->path;
    std::string key = keyOf(source);
    auto [at, fresh] = groupOf_.try_emplace(key, table_.size());
    if (fresh) {
        BSampleTableEntry entry;
        entry.sourcePath = source;
        if (replacements) {
            if (auto target = replacements->find(key); target != replacements->end())
                entry.presetTarget = target->second;
        }
        table_.push_back(std::move(entry));
    }
    table_[at->second].zones.push_back(&zone);
}

// True when the user declines or no folder is chosen; false when there is nothing volatile to save
// or once the writing has run. A negative address stands for the whole rack.
bool resaveVolatileSamples(BEngine& engine, int32_t address)
{
    BBank& rack = engine.rack();
    // Both bounds are inclusive, so a single address is passed as from and to. Addresses without a
    // program are skipped.
    auto volatileZones = [&rack](int32_t from, int32_t to, const std::function<void(BZone&)>& f) {
        for (int32_t a = from; a <= to; ++a) {
            BProgram* program = rack.program(a);
            if (!program)
                continue;
            for (int32_t z = 0; z < program->zoneCount(); ++z)
                if (BZone* zone = program->zone(z); zone && zone->sample && zone->sample->isVolatile)
                    f(*zone);
        }
    };
    bool any = false;
    const bool whole = address < 0;
    // This first pass only finds out whether to ask; the zones are collected later, after the user
    // has agreed.
    volatileZones(whole ? 0 : address, whole ? BBank::kMaxAddress : address, [&any](BZone&) { any = true; });
    if (!any)
        return false;
    if (BMessageBox().show(BString(kVolatileSamplesQuestion), QV::GP::MessageBoxIcon::question,
                           QV::GP::MessageBoxButtons::yesNo, QV::GP::MessageBoxResult::yes)
        != QV::GP::MessageBoxResult::yes)
        return true;
    BPath folder;
    // Question and folder choice come before the engine is locked, so it is not held while the
    // user decides. The early returns also lie before setBusy and the lock, which keeps both calls
    // paired.
    BEngineDialogs* dialogs = engine.engineDialogs();
    if (!dialogs || !dialogs->chooseFolder(kVolatileFolderTitle, folder) || folder.isEmpty())
        return true;
    folder.markAsFolder();

    // Every volatile sample of the rack, whatever was asked about: they all
    // lie in places that go away.
    VolatileSampleGroups groups;
    volatileZones(0, BBank::kMaxAddress, [&groups](BZone& zone) { groups.add(zone); });
    BSampleTable& table = groups.table();
    BFormManager* forms = engine.formManager();
    if (forms)
        forms->setBusy(true);
    engine.lockEngine(true);
    BImpulseSampleList noImpulses;
    // Samples only: the impulse and wallpaper lists are empty, foreign formats are not converted
    // and no preset targets are used.
    writeInstrumentSamples(engine, folder, false, table, noImpulses, BWallpaperList(), nullptr, false, false);
    engine.unlockEngine();
    if (forms)
        forms->setBusy(false);
    return false;
}
