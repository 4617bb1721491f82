#include "sample_edit_transaction.h"

#include "engine/model/engine.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/deferred_deletion_list.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/wav_sample_writer.h"
#include "sample_edit_history.h"
#include "sample_edit_services.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// The rack slot of an instrument address (slot x 128 + program).
int32_t slotOf(int32_t address) noexcept { return address < 0 ? -1 : address / 128; }

} // namespace

bool clipSelectionToZoneSample(BZone& zone) noexcept
{
    BZoneEditorState& e = zone.editorState;
    if (zone.sample == nullptr)
        return e.selectionLength > 0;
    const int32_t frames = std::max(zone.sample->playback.frameCount, 0);
    e.selectionStart = std::clamp(e.selectionStart, 0, frames);
    e.selectionLength = std::clamp(e.selectionLength, 0, frames - e.selectionStart);
    e.editCursor = std::clamp(e.editCursor, 0, frames);
    return e.selectionLength > 0;
}

BZoneBeat BZoneBeat::of(const BZone& zone)
{
    BZoneBeat beat;
    beat.measureNum = zone.measureNum;
    beat.measureDenom = zone.measureDenom;
    beat.tempoScaling = zone.tempoScaling;
    const int32_t rate = zone.sample ? zone.sample->playback.sampleRate : 0;
    if (rate > 0 && beat.measureNum > 0 && beat.measureDenom > 0) {
        const double seconds = std::round(double(zone.sample->playback.frameCount) / rate * 1000.0) / 1000.0;
        if (seconds > 0.0)
            beat.tempo = 240.0 / beat.measureDenom * beat.measureNum / seconds * beat.tempoScaling;
    }
    return beat;
}

void BZoneBeat::giveBack(BEngine& engine, int32_t address, int32_t zoneIndex, BZone& zone) const
{
    zone.measureNum = measureNum;
    zone.measureDenom = measureDenom;
    if (tempo > 0.0)
        engine.setZoneTempo(address, zoneIndex, float(tempo));
}

BSampleEditTransaction::BSampleEditTransaction(BEngine* engine, int32_t address, int32_t zoneIndex, bool* ok)
    : engine_(engine),
      address_(address),
      zoneIndex_(zoneIndex),
      ok_(ok)
{
    *ok_ = true;
    BZone* zone = BSampleEditHistory::findZone(engine, address, zoneIndex);
    if (zone == nullptr || zone->sample == nullptr) {
        *ok_ = false;
        return;
    }
    const BSample& current = *zone->sample;
    bool editable = current.path.kind() == BPath::kOrdinary && !isBlockCodedFormat(current.playback.formatCode);
    if (!editable)
        editable = sampleEditServices().makeEditableCopy(*engine, *zone) && zone->sample != nullptr;
    if (!editable) {
        *ok_ = false;
        return;
    }
    // The copy is read by the reader of the file's own kind (the pool set it).
    auto copy = std::make_unique<BSample>(zone->sample->path, zone->sample->fileKind);
    int32_t loaded;
    {
        std::lock_guard<std::recursive_mutex> section(samplePool().section);
        loaded = samplePool().services().loadAudioData(*copy);
    }
    // An edit of a copy without its audio would write silence over the sample.
    if (loaded != 0 && !copy->audioInMemory()) {
        *ok_ = false;
        return;
    }
    editable_ = std::move(copy);
}

BSampleEditTransaction::~BSampleEditTransaction()
{
    if (!*ok_)
        return;
    try {
        commit();
    } catch (...) {
        *ok_ = false;
    }
    editable_.reset();
}

void BSampleEditTransaction::commit()
{
    BSampleEditServices& services = sampleEditServices();
    BZone* zone = BSampleEditHistory::findZone(engine_, address_, zoneIndex_);
    if (zone == nullptr || zone->sample == nullptr || !editable_) {
        *ok_ = false;
        return;
    }
    const BPath oldPath = zone->sample->path;
    const BPath chosen = zone->sample->pbnPath.isEmpty() ? oldPath : zone->sample->pbnPath;
    BPath base = oldPath;
    base.shortenLeaf("wav", 0);
    BPath newPath = services.editedSamplePath(base);
    // The name can be the zone's own file or an earlier step's: never write
    // over a file, take a free name beside it.
    if (newPath.exists())
        newPath = BPath::uniqueFileName(newPath);
    if (newPath.isEmpty()) {
        *ok_ = false;
        return;
    }
    const BPath folder = newPath.parent();
    if (!folder.isFolderOnDisk()) {
        folder.createFolders(false);
        if (!folder.isFolderOnDisk()) {
            *ok_ = false;
            return;
        }
        appendDeferredDeletionEntry(folder, BDeferredDeletionList::kEmptyFolder);
    }
    services.clearFrameCache();
    if (writeWavSample(*editable_, newPath, 0, nullptr, false) != WavSampleFormat::kOk) {
        *ok_ = false;
        return;
    }

    // The history's first entry is the file the zone plays before the switch.
    // It is made only now, so a refused edit leaves the zone without one.
    const bool newHistory = editCode != kEditNone && !zone->sampleEditHistory;
    if (newHistory)
        zone->sampleEditHistory.reset(new BSampleEditHistory(engine_, address_, zoneIndex_));
    else if (editCode != kEditNone && zone->sampleEditHistory)
        zone->sampleEditHistory->keepZoneState(); // an undo brings back the grid and loops the zone has now

    BLoop keptLoops[kLoopsPerZone];
    std::copy(zone->loops, zone->loops + kLoopsPerZone, keptLoops);
    const int32_t keptStart = zone->sampleStart;
    const int32_t keptEnd = zone->sampleEnd;
    const BZoneBeat keptBeat = BZoneBeat::of(*zone);
    if (firstLength != 0)
        zone->shiftForFrameEdit(firstPosition, firstLength);
    if (secondLength != 0)
        zone->shiftForFrameEdit(secondPosition, secondLength);

    if (services.replaceZoneSample(*engine_, address_, zoneIndex_, newPath) != 0 ||
        (zone = BSampleEditHistory::findZone(engine_, address_, zoneIndex_)) == nullptr || zone->sample == nullptr) {
        services.replaceZoneSample(*engine_, address_, zoneIndex_, oldPath);
        if ((zone = BSampleEditHistory::findZone(engine_, address_, zoneIndex_)) != nullptr) {
            std::copy(keptLoops, keptLoops + kLoopsPerZone, zone->loops);
            zone->sampleStart = zone->sampleStartWork = keptStart;
            zone->sampleEnd = zone->sampleEndWork = keptEnd;
            zone->measureNum = keptBeat.measureNum;
            zone->measureDenom = keptBeat.measureDenom;
            zone->tempoScaling = keptBeat.tempoScaling;
            if (newHistory)
                zone->sampleEditHistory.reset();
        }
        // Nothing plays the written file: it goes again.
        newPath.deleteFile();
        *ok_ = false;
        return;
    }

    // The history's entry records the beat given back.
    keptBeat.giveBack(*engine_, address_, zoneIndex_, *zone);

    BSample& now = *zone->sample;
    now.pbnPath = chosen.leaf();
    if (editCode != kEditNone && zone->sampleEditHistory)
        zone->sampleEditHistory->addEntry(editCode, firstPosition, firstLength, secondPosition, secondLength);
    if (editCode == kEditWholeSample) {
        zone->sampleStart = 0;
        zone->sampleEnd = 0;
        zone->editorState.reserved3 = 0;
    }
    if (now.isStreamed() && zone->sampleStart != keptStart) {
        EngineLock lock(*engine_, slotOf(address_));
        services.reloadSamples(*engine_, newPath);
    }
    now.isVolatile = true;
    appendDeferredDeletionEntry(newPath, BDeferredDeletionList::kFile);
    now.flags |= kEditedSampleFlag;
    services.releaseEditBuffer(*engine_);
    // The instrument now plays a file that only a save keeps: quitting or
    // replacing it must ask first.
    engine_->setInstrumentChanged(address_, true, true);
}
