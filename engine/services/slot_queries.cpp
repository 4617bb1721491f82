// Slot operations that wait, read files or walk a zone's history: the lock
// release, the bounded waits for the preview and the morph analysis, the
// zone edit history, the loop reload and the virtual folders of foreign
// media.

#include "engine/edit/sample_edit_history.h"
#include "engine/edit/sample_edit_services.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/foreign_listing.h"
#include "engine/patchio/records/tree_services.h"
#include "varave/gp/clock.h"

#include <algorithm>

namespace {

// The sample flag the loop reload marks a sample's loops as read with.
constexpr uint32_t kLoopsReadMark = 0x1;
// The edit-state byte of a zone open in the sample editor.
constexpr int8_t kZoneEditing = 3;

BZone* findZone(const BBank& rack, int32_t address, int32_t zone) noexcept
{
    BProgram* p = rack.program(address);
    return p ? p->zone(zone) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Locks and waits

int32_t BEngine::releaseInstrument(int32_t slot) noexcept
{
    if (slot < 0) {
        unlockEngine();
        return lockCount();
    }
    BProgramContainer* container = rack().slot(slot);
    if (!container)
        return -1;
    unlockInstrumentSlot(slot);
    return container->lock.count.load(std::memory_order_acquire);
}

int32_t BEngine::postMorphAnalysisRequest(int32_t a, int32_t b, int32_t c) noexcept
{
    // The worker frees the record when it took the request; one that never
    // does must not hang the editor, so the wait is bounded.
    BClock& clock = currentClock();
    const int64_t deadline = clock.nowMicros() + kMorphRequestWaitMicros;
    uint8_t free = 0;
    while (!morphAnalysisRequest.busy.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) {
        if (clock.nowMicros() >= deadline)
            return -1;
        clock.sleepMicros(kMorphRequestPollMicros);
        free = 0;
    }
    morphAnalysisRequest.values[0] = a;
    morphAnalysisRequest.values[1] = b;
    morphAnalysisRequest.values[2] = c;
    return 0;
}

int32_t BEngine::waitUntilIdle(bool runJobs)
{
    constexpr int32_t kPlaying = 2;
    constexpr int32_t kStopping = 5;
    constexpr int32_t kIdleAtMost = 1;
    const int32_t pending = previewPendingCount.load(std::memory_order_acquire);
    if (pending > 0)
        return pending;
    const auto stopPlaying = [this]() noexcept {
        int32_t playing = kPlaying;
        return previewRunState.compare_exchange_strong(playing, kStopping, std::memory_order_acq_rel);
    };
    if (!runJobs)
        return stopPlaying() ? kStopping : previewPendingCount.load(std::memory_order_acquire);

    // The audio thread moves a stopping preview on; a preview that never
    // settles (no audio, a stuck voice) ends the wait after the bound.
    BClock& clock = currentClock();
    const int64_t deadline = clock.nowMicros() + kIdleWaitMicros;
    for (;;) {
        jobQueue().runSync([&stopPlaying]() noexcept { stopPlaying(); });
        if (previewPendingCount.load(std::memory_order_acquire) == 0
            && previewRunState.load(std::memory_order_acquire) <= kIdleAtMost)
            return 0;
        if (clock.nowMicros() >= deadline)
            return -1;
        clock.sleepMicros(kIdlePollMicros);
    }
}

// ---------------------------------------------------------------------------
// Zones

bool BEngine::isZoneInEditState(int32_t address, int32_t zone) const noexcept
{
    const BZone* z = findZone(rack(), address, zone);
    return z && z->editorState.curEditorTab == kZoneEditing;
}

void BEngine::stepZoneEditHistory(int32_t address, int32_t zone, int32_t delta)
{
    BZone* z = findZone(rack(), address, zone);
    BSampleEditHistory* history = z ? z->sampleEditHistory.get() : nullptr;
    // Undoing a sample edit is an unsaved change too: the zone plays another file.
    const int32_t before = history ? history->cursor() : 0;
    if (history && history->step(delta) && history->cursor() != before)
        setInstrumentChanged(address, true, true);
}

int32_t BEngine::listZoneEditHistory(int32_t address, int32_t zone, std::vector<std::string>& names) const
{
    names.clear();
    const BZone* z = findZone(rack(), address, zone);
    const BSampleEditHistory* history = z ? z->sampleEditHistory.get() : nullptr;
    if (!history)
        return 0;
    const auto& entries = history->entries();
    for (size_t i = 1; i < entries.size(); ++i)
        names.emplace_back(sampleEditOperationName(entries[i].code));
    return history->cursor();
}

void BEngine::reloadZoneSampleLoops(int32_t address, int32_t zone)
{
    EngineLock lock(*this, address < 0 ? -1 : address / 128);
    BProgram* p = rack().program(address);
    if (!p)
        return;
    for (int32_t i = 0; i < p->zoneCount(); ++i)
        if (BZone* z = p->zone(i); z && z->sample)
            z->sample->flags &= ~kLoopsReadMark;
    for (int32_t i = 0; i < p->zoneCount(); ++i) {
        BZone* z = p->zone(i);
        if (!z || !z->sample || (z->sample->flags & kLoopsReadMark) != 0)
            continue;
        if (zone >= 0 ? i != zone : !z->editorState.selected)
            continue;
        // Read into a copy: a file that cannot be read leaves the zone's
        // loops as they were.
        BLoop loops[kLoopsPerZone];
        if (z->sample->readFileLoops(loops)) {
            std::copy(std::begin(loops), std::end(loops), std::begin(z->loops));
            SER::treeServices().rebuildSlices(*z);
        }
        z->sample->flags |= kLoopsReadMark;
    }
}

// ---------------------------------------------------------------------------
// Virtual folders of foreign media

int32_t BEngine::listVirtualFolder(const BPath& path, ForeignListEntry* entries, int32_t capacity)
{
    const int kind = path.kind();
    if (kind != BPath::kOrdinary && kind != BPath::kImplementation)
        return 0;
    return listForeignFolderContents(*this, path, entries, capacity);
}

int32_t BEngine::openVirtualFile(const BPath& path, int32_t kind, ForeignListEntry* entries, int32_t capacity)
{
    if (kind != BPath::kImplementation)
        return 0;
    return listForeignSubFolders(*this, path, entries, capacity);
}
