// The sample editor's range commands on the current zone's sample (copy,
// cut and delete, crop, duplicate), the DC removal over an instrument's
// samples, the exchange of a zone's sample for another file, and the
// selection and cursor setters. The destructive commands refuse an empty or
// whole-sample selection before a working copy is made.

#include "clipboard_pastes.h"
#include "engine_clipboard_access.h"
#include "sample_edit_services.h"
#include "sample_edit_transaction.h"
#include "wait_cursor_scope.h"

#include "engine/base/message_box.h"
#include "engine/filters/filter_services.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_file_header.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/zone_sample_loader.h"
#include "engine/services/engine_gui.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kRangeEditFailed = "Could not perform editing. Write protected?";
// Set on a sample while one DC removal pass has treated it.
constexpr uint32_t kDcProcessedMark = 0x1;
constexpr int16_t kEditCut = 2;
constexpr int16_t kEditCrop = 5;
constexpr int16_t kEditDelete = 6;

int32_t rangeEditLockScope(int32_t address) noexcept { return address < 0 ? -1 : address / BProgramContainer::kPrograms; }

BZone* rangeEditZone(BEngine& engine, int32_t address, int32_t zone) noexcept
{
    BProgram* program = engine.rack().program(address);
    return program ? program->zone(zone) : nullptr;
}

// The selection can be removed: at least one frame, and not all of them.
bool removableSelection(BZone& zone) noexcept
{
    if (zone.editorState.selectionLength < 1 || !clipSelectionToZoneSample(zone))
        return false;
    const int32_t length = zone.editorState.selectionLength;
    return zone.sample != nullptr && length > 0 && length < zone.sample->playback.frameCount;
}

void showRangeEditFailure() { BMessageBox().show(kRangeEditFailed, 1, 0, 0); }

// After a removing edit: on success the zone's selection start, length and
// edit cursor take the given values; a failure leaves them and says so.
void finishRangeEdit(BEngine& engine, int32_t address, int32_t zoneIndex, bool ok, int32_t selectionStart,
                     int32_t cursor, int32_t selectionLength)
{
    BZone* zone = ok ? rangeEditZone(engine, address, zoneIndex) : nullptr;
    if (!zone) {
        showRangeEditFailure();
        return;
    }
    zone->editorState.selectionStart = selectionStart;
    zone->editorState.selectionLength = selectionLength;
    zone->editorState.editCursor = cursor;
}

std::string exchangeLeafText(const BPath& path)
{
    std::string text;
    path.leaf().toString(text, BPath::kNativeStyle);
    return text;
}

void showExchangeFailure(const BPath& path)
{
    const std::string name = exchangeLeafText(path);
    std::string text = "ERROR: could not exchange sample!\n" + name + "\n";
    BMessageBox().show(text.c_str(), 4, 0, 0);
}

// Loads `path` into `zone` with a request bound to it, so that the pool
// plans the resident region from the zone as it is (its group's streaming,
// start and direction): a disk group's new sample streams as its old one
// did, instead of being held whole in memory.
int32_t loadSampleForZone(BEngine& engine, BProgram& program, BZone& zone, const BPath& path, bool keepLoops)
{
    PlaybackState request(&program, nullptr, &zone);
    return loadZoneSample(engine, program, zone, path, false, keepLoops, &request, nullptr);
}

// Loads `path` into the zone; true when the zone then plays a sample of it.
bool loadExchangedSample(BEngine& engine, BProgram& program, BZone& zone, const BPath& path, bool keepLoops)
{
    const int32_t result = loadSampleForZone(engine, program, zone, path, keepLoops);
    return result == ZoneSampleLoad::kLoaded && zone.sample != nullptr;
}

// The displays of the zone showed its former sample.
void forgetExchangedOverviews(BEngine& engine, int32_t address, int32_t zoneIndex)
{
    engine.zoneOverviewCache.forgetZone(address, zoneIndex);
    engine.waveformDensityCache.markAllDirty();
}

// A hot exchange, with no lock: the new sample is loaded into a stand-in
// zone that carries the zone's loops and play range (the loader fits those
// to the new file there), one engine job then hands the result to the zone
// at a block boundary, and afterwards the zone is linked to the new sample
// in place of the old one. A pool hold keeps the old sample alive until
// the zone has let go of it; it leaves the pool when the hold ends and no
// voice still plays it, or with the next hold after its last voice.
// False when the file could not be loaded: the zone is as it was.
bool hotExchangeSample(BEngine& engine, BProgram& program, BZone& zone, const BPath& path)
{
    BZone incoming;
    incoming.groupIndex = zone.groupIndex;
    incoming.uniqueID = zone.uniqueID;
    incoming.purged = zone.purged;
    incoming.purgedShared.store(zone.purgedShared.load(std::memory_order_acquire), std::memory_order_release);
    std::copy(std::begin(zone.loops), std::end(zone.loops), std::begin(incoming.loops));
    incoming.sampleStart = zone.sampleStart;
    incoming.sampleEnd = zone.sampleEnd;
    incoming.sampleStartModRange = zone.sampleStartModRange;
    incoming.sampleStartWork = zone.sampleStartWork;
    incoming.sampleEndWork = zone.sampleEndWork;
    incoming.sampleStartModRangeWork = zone.sampleStartModRangeWork;

    BSamplePool& pool = samplePool();
    const int32_t result = loadSampleForZone(engine, program, incoming, path, false);
    BSamplePoolItem* fresh = incoming.sample;
    if (result != ZoneSampleLoad::kLoaded || fresh == nullptr) {
        if (fresh != nullptr) {
            BRWLock::ScopedLock held(pool.lock, BRWLock::ScopedLock::kExclusive);
            incoming.releaseSample(*fresh);
            incoming.sample = nullptr;
        }
        return false;
    }

    pool.hold(true);
    BSamplePoolItem* old = zone.sample;
    engine.jobQueue().runSync([&zone, &incoming, fresh]() noexcept {
        zone.sample = fresh;
        std::copy(std::begin(incoming.loops), std::end(incoming.loops), std::begin(zone.loops));
        zone.uniqueID = incoming.uniqueID;
        zone.sampleStart = incoming.sampleStart;
        zone.sampleEnd = incoming.sampleEnd;
        zone.sampleStartWork = incoming.sampleStartWork;
        zone.sampleEndWork = incoming.sampleEndWork;
        zone.sampleStartModRangeWork = incoming.sampleStartModRangeWork;
        zone.initBeatGrid();
    });
    {
        BRWLock::ScopedLock held(pool.lock, BRWLock::ScopedLock::kExclusive);
        zone.relinkSampleLocked(old, *fresh);
        incoming.releaseSample(*fresh);
        incoming.sample = nullptr;
    }
    pool.hold(false);
    return true;
}

// The exchange proper; `keepLoops` keeps the zone's loops (a destructive
// edit has already moved them) instead of taking those of the file.
int32_t exchangeSampleOfZone(BEngine& engine, int32_t address, int32_t zoneIndex, const BPath& path, bool hot,
                             bool keepLoops)
{
    BProgram* program = engine.rack().program(address);
    BZone* zone = program && zoneIndex >= 0 ? program->zone(zoneIndex) : nullptr;
    if (!zone)
        return -1;
    BGroup* group = program->group(zone->groupIndex);
    const int32_t mode = group ? group->sourceMode.type : BParSrcMode::kSampler;

    PlaybackState header(0, 0);
    const bool readable = readSampleFileHeader(header, path, nullptr) == SampleFileHeader::kOk;
    if (!readable) {
        // Nothing of the zone was touched: its sample stays.
        showExchangeFailure(path);
        return -1;
    }
    const int32_t channels = header.channelCount == 1 ? 2 : header.channelCount;
    const bool runHot = hot && mode != BParSrcMode::kSliceMachine && group && channels == group->channelCount;

    if (runHot) {
        if (!hotExchangeSample(engine, *program, *zone, path)) {
            showExchangeFailure(path);
            return -1;
        }
        forgetExchangedOverviews(engine, address, zoneIndex);
        return 0;
    }
    EngineGuiNotifyGuard busy(engine, true);
    EngineLock lock(engine, rangeEditLockScope(address));
    const BPath previous = zone->sample ? zone->sample->path : BPath();
    if (!loadExchangedSample(engine, *program, *zone, path, keepLoops)) {
        if (!previous.isEmpty())
            loadExchangedSample(engine, *program, *zone, previous, true);
        showExchangeFailure(path);
        return -1;
    }
    zone->initBeatGrid();
    if (mode == BParSrcMode::kSliceMachine)
        engine.setGridMode(address, zoneIndex, BZone::kGridModeFixed);
    forgetExchangedOverviews(engine, address, zoneIndex);
    return 0;
}

// Stores a selection value, snapped to the nearest slice when asked and
// the zone has a grid; a grid without slices stores nothing.
template <class Store>
void storeSnappedSelection(BEngine& engine, int32_t address, int32_t zoneIndex, int32_t value, bool snap,
                           Store store)
{
    BZone* zone = rangeEditZone(engine, address, zoneIndex);
    if (!zone)
        return;
    if (!snap || zone->gridMode == BZone::kGridModeNone) {
        store(*zone, value, false);
        return;
    }
    int32_t nearest = 0;
    if (zone->nearestSlicePosition(value, nearest))
        store(*zone, nearest, true);
}

} // namespace

int32_t BEngine::copySampleRange(int32_t address, int32_t zoneIndex)
{
    BZone* zone = rangeEditZone(*this, address, zoneIndex);
    if (!zone || !zone->sample || zone->editorState.selectionLength < 1 || !clipSelectionToZoneSample(*zone))
        return -1;
    BSample range(BPath(), BSample::kKindWav);
    if (range.copyFrom(*zone->sample, zone->editorState.selectionStart, zone->editorState.selectionLength) !=
        BSample::kOk)
        return -1;
    std::vector<uint8_t> image;
    if (!writeSampleClipImage(range, image) || !engineClipboard().put(BEngineClipboard::kSampleEntry, image))
        return -1;
    return 0;
}

int32_t BEngine::deleteSampleRange(int32_t address, int32_t zoneIndex, bool cut)
{
    BZone* zone = rangeEditZone(*this, address, zoneIndex);
    if (!zone || !removableSelection(*zone))
        return -1;
    BWaitCursorScope cursor(*this);
    const int32_t start = zone->editorState.selectionStart;
    const int32_t length = zone->editorState.selectionLength;
    bool ok = false;
    {
        BSampleEditTransaction edit(this, address, zoneIndex, &ok);
        if (ok) {
            edit.editCode = cut ? kEditCut : kEditDelete;
            edit.firstPosition = start;
            edit.firstLength = -length;
            ok = edit.removeFrames(start, length);
        }
    }
    finishRangeEdit(*this, address, zoneIndex, ok, start, start, 0);
    return 0;
}

int32_t BEngine::cropSampleRange(int32_t address, int32_t zoneIndex)
{
    BZone* zone = rangeEditZone(*this, address, zoneIndex);
    if (!zone || !removableSelection(*zone))
        return -1;
    BWaitCursorScope cursor(*this);
    const int32_t start = zone->editorState.selectionStart;
    const int32_t length = zone->editorState.selectionLength;
    const int32_t frames = zone->sample->playback.frameCount;
    bool ok = false;
    {
        BSampleEditTransaction edit(this, address, zoneIndex, &ok);
        if (ok) {
            edit.editCode = kEditCrop;
            if (start > 0) {
                edit.firstPosition = 0;
                edit.firstLength = -start;
                ok = edit.removeFrames(0, start);
            }
            edit.secondPosition = length;
            edit.secondLength = start + length - frames;
            ok = ok && edit.removeFrames(length, frames - start - length);
        }
    }
    finishRangeEdit(*this, address, zoneIndex, ok, 0, 0, 0);
    return 0;
}

int32_t BEngine::duplicateSampleRange(int32_t address, int32_t zoneIndex)
{
    if (copySampleRange(address, zoneIndex) != 0)
        return -1;
    BZone* zone = rangeEditZone(*this, address, zoneIndex);
    BZoneEditorState& editor = zone->editorState;
    const int32_t start = editor.selectionStart;
    const int32_t length = editor.selectionLength;
    const int32_t cursor = editor.editCursor;
    editor.editCursor = start + length;
    editor.selectionLength = 0;
    const bool pasted = pasteSampleAudio(address, zoneIndex, true);
    // A paste that did not happen (it said so) left the cleared selection;
    // one that did selects the copy. The user's selection comes back, as
    // after any other edit that failed.
    if (BZone* now = rangeEditZone(*this, address, zoneIndex); now && now->editorState.selectionLength == 0) {
        now->editorState.selectionStart = start;
        now->editorState.selectionLength = length;
        now->editorState.editCursor = cursor;
    }
    return pasted ? 1 : 0;
}

void BEngine::removeDcOffset(int32_t address, int32_t zones)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    EngineLock lock(*this, -1);
    const int32_t count = program->zoneCount();
    for (int32_t i = 0; i < count; ++i)
        if (BZone* zone = program->zone(i); zone && zone->sample)
            zone->sample->flags &= ~kDcProcessedMark;
    for (int32_t i = 0; i < count; ++i) {
        BZone* zone = program->zone(i);
        if (!zone || !zone->sample || (zones < 0 && !zone->editorState.selected) ||
            (zone->sample->flags & kDcProcessedMark) != 0)
            continue;
        BSamplePoolItem* treated = zone->sample;
        bool ok = false;
        {
            BSampleEditTransaction edit(this, address, i, &ok);
            if (ok) {
                BDcOffsetHighPass filter;
                edit.editableSample()->removeDcOffset(0, 0, filter);
            }
        }
        if (!ok)
            showRangeEditFailure();
        // The zone now plays the written copy; the other zones of the old
        // sample still play that one, which counts as treated too.
        treated->flags |= kDcProcessedMark;
        if ((zone = program->zone(i)) != nullptr && zone->sample)
            zone->sample->flags |= kDcProcessedMark;
    }
}

int32_t BEngine::exchangeZoneSample(int32_t address, int32_t zoneIndex, const BPath& path, uint8_t, bool hot)
{
    return exchangeSampleOfZone(*this, address, zoneIndex, path, hot, false);
}

int32_t BEngine::reloadZoneSampleFile(int32_t address, int32_t zoneIndex)
{
    BProgram* program = rack().program(address);
    BZone* zone = program && zoneIndex >= 0 ? program->zone(zoneIndex) : nullptr;
    if (!zone || !zone->sample)
        return -1;
    const BPath path = zone->sample->path;
    // A file that no longer reads as a sample leaves the zone as it was:
    // its file, its audio in memory, nothing deleted.
    PlaybackState header(0, 0);
    if (readSampleFileHeader(header, path, nullptr) != SampleFileHeader::kOk)
        return -1;
    // The editor changed the audio, not its beat: the measure and the tempo
    // stay over the new length.
    const BZoneBeat keptBeat = BZoneBeat::of(*zone);
    {
        // The voices fade out and let go of the old audio; the pool forgets
        // it so that the file is read again.
        EngineLock lock(*this, -1);
        zone->detachSample();
    }
    if (exchangeSampleOfZone(*this, address, zoneIndex, path, false, true) == 0) {
        if ((zone = program->zone(zoneIndex)) != nullptr) {
            keptBeat.giveBack(*this, address, zoneIndex, *zone);
            zone->editorState.sampleChanged = true;
        }
        return 0;
    }
    return -1;
}

bool BEngine::chooseZoneSample(int32_t address)
{
    BProgram* program = rack().program(address);
    const int32_t zoneIndex = program ? program->editor.masterZoneIdx : -1;
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!zone)
        return false;
    const BPath current = zone->sample ? zone->sample->path : BPath();
    BEngineDialogs* dialogs = engineDialogs();
    const BPath chosen = dialogs ? dialogs->chooseSampleFile(current) : BPath();
    if (chosen.isEmpty() || chosen == current)
        return false;
    if (exchangeSampleOfZone(*this, address, zoneIndex, chosen, false, false) == 0)
        return true;
    if (!current.isEmpty() && (zone = program->zone(zoneIndex)) != nullptr &&
        (!zone->sample || !(zone->sample->path == current)))
        exchangeSampleOfZone(*this, address, zoneIndex, current, false, false);
    return false;
}

void BEngine::setSampleSelectionStart(int32_t address, int32_t zone, int32_t value, bool snap)
{
    storeSnappedSelection(*this, address, zone, value, snap,
                          [](BZone& z, int32_t v, bool) { z.editorState.selectionStart = v; });
}

void BEngine::setSampleSelectionLength(int32_t address, int32_t zoneIndex, int32_t value, bool snap)
{
    BZone* zone = rangeEditZone(*this, address, zoneIndex);
    if (!zone)
        return;
    const int32_t start = zone->editorState.selectionStart;
    const int32_t end = int32_t(std::clamp<int64_t>(int64_t(start) + value, INT32_MIN, INT32_MAX));
    storeSnappedSelection(*this, address, zoneIndex, end, snap, [start, value](BZone& z, int32_t v, bool snapped) {
        z.editorState.selectionLength = snapped ? v - start : value;
    });
}

void BEngine::setSampleEditCursor(int32_t address, int32_t zone, int32_t value, bool snap)
{
    storeSnappedSelection(*this, address, zone, value, snap,
                          [](BZone& z, int32_t v, bool) { z.editorState.editCursor = v; });
}

// --- The editing layer's services over the engine ---------------------------

int32_t BSampleEditServices::replaceZoneSample(BEngine& engine, int32_t address, int32_t zoneIndex,
                                               const BPath& path)
{
    // Inside a destructive edit: the edit has moved the loops already.
    return exchangeSampleOfZone(engine, address, zoneIndex, path, false, true);
}

void BSampleEditServices::reloadSamples(BEngine& engine, const BPath& path)
{
    // The edit changed what the file's streamed zones keep resident: every
    // zone of the rack that streams the file reads its start region again.
    if (path.isEmpty())
        return;
    engine.markSamplesForReload(-1, -1, path);
    engine.reloadSamples(path, -1);
}

void BSampleEditServices::releaseEditBuffer(BEngine& engine)
{
    engine.zoneOverviewCache.clear();
    engine.waveformDensityCache.markAllDirty();
}
