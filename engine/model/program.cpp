/*
 * Builds, resets and tears down one instrument, and keeps its groups, zones, note and voice lists
 * and the values derived from them. Construction allocates the owned objects and ends in reset();
 * destruction first withdraws what the engine holds under the instrument's address, then resets,
 * and only then frees the lists that the reset walks. Groups and zones join through one append
 * helper, which can give the audio thread a complete new list by an engine job. Mute states,
 * channel masks and key marks are recomputed from the whole lists, so they're stale until their
 * routine runs after a change.
 */
#include "engine/model/program.h"

#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/base/sync_job_executor.h"
#include "engine/midi/script_midi_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_records.h"
#include "engine/model/group.h"
#include "engine/model/script_processor.h"
#include "engine/model/zone.h"
#include "engine/parameters/external_source_index.h"
#include "engine/voices/voice.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/services/script_requests.h"
#include "engine/sourcemodes/tm3_resource_manager.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <exception>
#include <new>
#include <mutex>

namespace {

// The process-wide count of resets in progress and the wake-up of those
// waiting for it to return to zero.
std::mutex gResetMutex;
std::condition_variable gResetDone;
// Atomic, so that resetsInProgress() can read it without the mutex, which serves only the wait and
// its wake-up.
std::atomic<int32_t> gResets{0};

class ResetScope {
public:
    ResetScope() noexcept { gResets.fetch_add(1, std::memory_order_acq_rel); }
    ~ResetScope()
    {
        // fetch_sub returns the count before the decrement, so 1 means this was the last reset.
        // Notifying under the mutex closes the gap in which a waiter has seen a count above zero
        // but isn't asleep yet; without the lock it could miss the wake-up.
        if (gResets.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(gResetMutex);
            gResetDone.notify_all();
        }
    }
    ResetScope(const ResetScope&) = delete;
    ResetScope& operator=(const ResetScope&) = delete;
};

int32_t threadsOf(const BEngine* engine) noexcept
{
    return engine ? engine->processingThreads() : configuredProcessingThreads();
}

// All ones match every record, even one without marks. Otherwise bit 31 is left out of the
// comparison and one shared bit is enough: selector 0x80000005 matches marks 4 but not marks 2.
bool marksMatch(uint32_t marks, uint32_t selector) noexcept
{
    return selector == 0xFFFFFFFFu || (marks & selector & 0x7FFFFFFFu) != 0;
}

void applyBits(uint32_t& marks, uint32_t bits, bool clear) noexcept
{
    marks = clear ? (marks & ~bits) : (marks | bits);
}

} // namespace

// ---------------------------------------------------------------------------
// Editor record

void BProgramEditorRecord::reset()
{
    // A negative index means no master zone yet; addZone then makes the next zone it adds the
    // master and selects it.
    masterZoneIdx = -1;
    masterZoneAux = -1;
    std::fill(std::begin(zoneSelection), std::end(zoneSelection), 0);
    activeGroupIdx = 0;
    activeGroupAux = 0;
    scriptIdxEdited = 0;
    std::fill(std::begin(effectEditorSwitches), std::end(effectEditorSwitches), false);
    std::fill(std::begin(mapEditorSwitches), std::end(mapEditorSwitches), false);
    ifxVisible = true;
    sfxVisible = true;
    modVisible = true;
    busesVisible = false;
    busEffectIdx = 0;
    busEffectEdited = false;
    perfViewScriptIdx = -1;
    perfViewChanged = false;
    viewMode = 1;
    viewFlag = true;
    std::fill(std::begin(panelWidths), std::end(panelWidths), 633);
    scrollValue = 0;
    scrollOrigin = -987164;
    zorazidNumRowsVisible = -1;
    zorazidNumColumnsVisible = -1;
    zorazidIRCVisible = false;
    lastPanel = -1;
    layoutCode = 0x100;
    trailingFlag = true;
    std::fill(std::begin(trailing), std::end(trailing), 0);
    loopSeamView = false;
}

// ---------------------------------------------------------------------------
// Construction and destruction

BProgram::BProgram(BEngine* engine, const BSharedVoiceState* shared)
    : perKeyState(engine, this)
    , snapshot(this)
{
    automation.setPool(globalObjectPool());
    if (automation.elementCount() == 0 && !automation.data()) {
        automation.setCapacity(16);
        automation.setMinCapacity(16);
    }

    engine_ = engine;
    insertBus.setEngine(engine);
    for (BInsertBus& b : buses)
        b.setEngine(engine);
    perKeyState.init(shared);
    sharedResource = shared;

    BPoolMem* pool = globalObjectPool();
    // The script MIDI object and the source index are handed the engine's own pool when there is
    // an engine, though they are themselves allocated from the global one.
    BPoolMem* listPool = engine ? static_cast<BPoolMem*>(&engine->enginePool) : pool;
    // Without an engine, or before it has a sample rate, the resource manager starts at 44100.
    const double rate = engine && engine->sampleRate > 0.0f ? double(engine->sampleRate) : 44100.0;
    resourceManager = BPoolMem::allocateArray<TM3ResourceManager>(pool, 1, rate);
    zones = BPoolMem::allocateArray<std::vector<BZone*>>(pool, 1);
    groups = BPoolMem::allocateArray<std::vector<BGroup*>>(pool, 1);
    scriptMidi = BPoolMem::allocateArray<BScriptMidiObject>(pool, 1, listPool);
    externalSourceIndex = BPoolMem::allocateArray<BExternalSourceIndex>(pool, 1, listPool);

    for (BString& t : texts)
        t = "";

    const int32_t threads = threadsOf(engine);
    // Index -1 marks the instrument's own insert bus; the numbered buses get 0 upwards.
    insertBus.bind(this, -1, threads);
    for (int32_t b = 0; b < kBuses; ++b)
        buses[b].bind(this, b, threads);

    // Supplies the starting values that aren't set above, such as volume 0.5 and the 32-voice
    // limit. It also resets the buses, which are bound by now.
    reset();
}

namespace {

// Whether the engine's rack holds `program` at its address, or nothing
// there: then what is queued for the address is the program's.
bool rackHoldsThisOrNothing(BEngine& engine, const BProgram& program) noexcept
{
    const BBank* rack = engine.targetRack();
    // Without a rack, or with an address outside 0 .. kMaxAddress, the answer is no, and the
    // destructor then passes -1 instead of the address.
    if (!rack || program.address < 0 || program.address > BBank::kMaxAddress)
        return false;
    const BProgram* there = rack->program(program.address);
    return !there || there == &program;
}

} // namespace

BProgram::~BProgram()
{
    if (engine_) {
        dropInstrumentRequests(engine_, address);
        engine_->removeAddressRecords(address);
        // A block in flight finishes before the program goes away, and what
        // is still queued for the address goes with it, unless another
        // instrument already took the address (a load keeping its new one).
        BEngine* engine = engine_;
        const int32_t at = rackHoldsThisOrNothing(*engine, *this) ? address : -1;
        // Runs as a job and waits for it, so the teardown below starts only after the job is done.
        // The lambda captures local copies of the engine pointer and the address, not the program.
        engine->jobQueue().runSync([engine, at]() noexcept { engine->dropInstrumentEvents(at); });
    }
    // Must come before releaseOwned(): the reset destroys the zones and groups by walking the two
    // lists, which releaseOwned() frees.
    reset();
    releaseOwned();
    for (BFXDataCollector*& c : meterCollectors) {
        BPoolMem::deleteObject(globalObjectPool(), c);
        c = nullptr;
    }
    meterCollectors.clear();
    for (ScriptProcessor*& p : scriptProcessors) {
        BPoolMem::deleteObject(globalObjectPool(), p);
        p = nullptr;
    }
}

// Frees the two list objects but not the zones and groups they point to, so
// destroyZonesAndGroups() has to run first. Afterwards the null lists read as empty through
// groupCount(), zoneCount(), group() and zone().
void BProgram::releaseOwned() noexcept
{
    BPoolMem* pool = globalObjectPool();
    BPoolMem::deleteObject(pool, externalSourceIndex);
    externalSourceIndex = nullptr;
    BPoolMem::deleteObject(pool, scriptMidi);
    scriptMidi = nullptr;
    BPoolMem::deleteObject(pool, zones);
    zones = nullptr;
    BPoolMem::deleteObject(pool, groups);
    groups = nullptr;
    BPoolMem::deleteObject(pool, resourceManager);
    resourceManager = nullptr;
    // Publishing null takes the key table out of use first; what the call hands back is then
    // freed.
    pool->free(keyTable.publishKeyTable(nullptr));
}

uint16_t BProgram::chunkId() const { return SER::ChunkId::BProgram; }
uint16_t BProgram::version() const { return SER::ChunkVersion::BProgram; }

// The per-key state and each bus are told of the engine separately, so they have to change
// together with engine_.
void BProgram::setEngine(BEngine* engine) noexcept
{
    engine_ = engine;
    perKeyState.setEngine(engine);
    insertBus.setEngine(engine);
    for (BInsertBus& b : buses)
        b.setEngine(engine);
}

// ---------------------------------------------------------------------------
// Reset

int32_t BProgram::resetsInProgress() noexcept { return gResets.load(std::memory_order_acquire); }

// Blocks until no reset is running in the whole process, whichever instrument it belongs to.
// Calling it from inside a reset would wait for ever, as that reset is itself in the count.
void BProgram::waitForResets() noexcept
{
    std::unique_lock<std::mutex> lock(gResetMutex);
    gResetDone.wait(lock, [] { return gResets.load(std::memory_order_acquire) == 0; });
}

void BProgram::destroyZonesAndGroups()
{
    BPoolMem* pool = globalObjectPool();
    if (zones) {
        // A pass of its own, so that every zone knows its position before the first one is
        // unlinked and deleted.
        for (size_t i = 0; i < zones->size(); ++i)
            if (BZone* z = (*zones)[i])
                z->listPosition = int32_t(i);
        for (BZone* z : *zones) {
            if (z && z->hasSample())
                z->unlinkSample();
            BPoolMem::deleteObject(pool, z);
        }
        zones->clear();
    }
    // The exchange takes the block and leaves null in one step, so a second call finds nothing to
    // free.
    if (void* block = pendingBlock.exchange(nullptr, std::memory_order_acq_rel))
        pool->free(block);
    if (groups) {
        for (BGroup* g : *groups)
            BPoolMem::deleteObject(pool, g);
        groups->clear();
    }
}

void BProgram::reset()
{
    // Keeps the process-wide count raised until the last field below is set, also when the
    // function is left by an exception.
    ResetScope scope;
    // Works on the lists without an engine job, so the caller must see to it that no block is
    // rendering from them. The list objects themselves stay, empty and ready for addGroup and
    // addZone.
    destroyZonesAndGroups();

    storedVersion = SER::ChunkVersion::BProgram;
    storedEditor = BProgramStoredEditorState{};
    morphGroups.clear();
    morphMaps.clear();
    fileName.release();
    libraryName.release();
    libraryFlag = false;
    wallpaperRelocate = 0;
    currentWallpaperFile.clear();
    numBytesSamplesTotal = 0.0;
    dfdChannelPreloadSize = kDefaultPreloadBytes;
    scriptStateChanged = false;
    loFiRatesConverted = false;
    hostParameterShift = 0;
    groupSolo = false;
    flags[0] = flags[1] = false;
    useStdCC_7_10 = true;
    useStdCC_120_123 = true;
    cc7MaxVolume = 0;
    autoLoadMode = true;
    instrumentAuthor = gPreferences.defInstAuthor.c_str();
    catIconIdx = kDefaultCategoryIcon;
    libraryID = 0;
    fingerPrint = 0;
    loadingFlags = 0;
    uniqueIdCounter = 0;
    iconPath.clear();
    iconPictureName.release();
    unsavedChanges = false;
    instrumentCat1 = instrumentCat2 = instrumentCat3 = 0;
    cc64Mode = 0;
    output = -1;
    solo = false;
    mute = false;
    lowVelocity = 1;
    highVelocity = 127;
    lowKey = 0;
    highKey = 127;
    defaultKeyKeySwitch = -1;
    midiChannel = 0;
    midiRecords = MidiRecords{};
    transpose = 0;

    editor.reset();

    for (BVoiceLimit& v : voiceLimits)
        v.reset(1);
    // After the loop, which would otherwise overwrite it: entry 0 is the limit for the whole
    // instrument, with 32 voices instead of the 1 passed for the others.
    voiceLimits[0].maxNumVoices = 32;
    voiceLimits[0].name = "<instrument>";

    if (overview) {
        globalObjectPool()->free(overview);
        overview = nullptr;
    }

    for (BParScript& s : scriptSlots)
        s.reset();
    for (BInsertBus& b : buses)
        b.reset();

    volume = 0.5f;
    pan = 0.0f;
    tune = 1.0f;

    soundInfo.addModule("ZantrelInstrument");
    containerItem.clear();
    containerIdentifier = QV::SOUND::Uuid();
    attachedBlock.reset();
    dropNotes();
    // After dropNotes(), which raises this flag when there were notes to drop.
    notesChanged = 0;
    for (int32_t i = 0; i < kNoteTablePairs; ++i)
        setHeldNote(i, 0, 0);
    for (uint32_t& word : controllerDeliveryRequests)
        word = 0;
    pgsKeys.clear();
    noteCount = 0;
    // The marked events are only let go, not freed. The remembered lookup goes with them, or it
    // could still point at an event of the old list.
    eventList = nullptr;
    eventCount = 0;
    lastEventLookup = nullptr;
    lastEventLookupId = -1;
}

// ---------------------------------------------------------------------------
// Operations

void BProgram::setActiveGroup(int32_t index)
{
    // Read before the index is overwritten, because the cases below need the group that was active
    // until now.
    const int32_t old = editor.activeGroupIdx;
    editor.activeGroupIdx = index;
    editor.activeGroupAux = index;
    if (!groups)
        return;
    const int32_t count = int32_t(groups->size());
    auto group = [&](int32_t i) -> BGroup* { return i >= 0 && i < count ? (*groups)[size_t(i)] : nullptr; };

    int32_t selected = 0;
    for (BGroup* g : *groups)
        selected += g && g->selectedForEdit ? 1 : 0;
    BGroup* next = group(index);

    // A single selected group means the selection follows the active group. An index outside the
    // list clears the selection and selects nothing.
    if (selected == 1) {
        for (BGroup* g : *groups)
            if (g)
                g->selectedForEdit = false;
        if (next)
            next->selectedForEdit = true;
        return;
    }
    // Several groups are selected but not all, or none is. With groups 0, 1 and 2 of five selected
    // and 0 active, activating 4 leaves 1, 2 and 4 selected; activating 1 changes nothing, as it
    // is already selected.
    if (selected != count) {
        if (next && !next->selectedForEdit) {
            if (BGroup* before = group(old))
                before->selectedForEdit = false;
            next->selectedForEdit = true;
        }
        return;
    }
    // Every group is selected: keep the effect editor on the same position
    // when the new group holds the same effect there.
    BGroup* before = group(old);
    if (!before || !next)
        return;
    const int32_t slot = before->idxFXBeingEdited;
    if (slot < 0 || slot >= BGroup::kInsertEffects)
        return;
    const int32_t type = before->insertEffectType(slot);
    // Type 0 never counts as the same effect, so an empty position isn't carried over and the new
    // group keeps its own editor position.
    if (type != 0 && next->insertEffectType(slot) == type) {
        next->fxBeingEdited = before->fxBeingEdited;
        next->idxFXBeingEdited = before->idxFXBeingEdited;
    }
}

bool BProgram::setEventMarks(uint32_t bits, uint32_t selector, bool clear) noexcept
{
    // Without the kMarkSelector bit the selector is an event id, otherwise a set of marks. An id
    // is looked up among the notes first, and the marked events are searched only when no note has
    // it. A mark selector goes through both lists.
    if ((selector & kMarkSelector) == 0) {
        bool found = false;
        for (BNoteRecord* n = noteList; n; n = n->instrumentNext) {
            if (n->id != int32_t(selector))
                continue;
            found = true;
            // The search goes on after a hit, so all notes sharing the id are changed.
            applyBits(n->marks, bits, clear);
        }
        if (!found)
            for (BMarkedEvent* e = eventList; e; e = e->next)
                if (e->id == int32_t(selector))
                    applyBits(e->marks, bits, clear);
        return false;
    }
    // Each record is tested before its own marks change, so clearing the very bit that selected it
    // is fine.
    for (BNoteRecord* n = noteList; n; n = n->instrumentNext)
        if (marksMatch(n->marks, selector))
            applyBits(n->marks, bits, clear);
    for (BMarkedEvent* e = eventList; e; e = e->next)
        if (marksMatch(e->marks, selector))
            applyBits(e->marks, bits, clear);
    return false;
}

// Appends at the tail, which keeps the list in the order the notes were linked. The flag in the
// record makes a second call harmless; without it the note would be linked to itself and the walks
// would never end.
void BProgram::linkNote(BNoteRecord& note) noexcept
{
    if (note.inInstrumentList)
        return;
    note.instrumentNext = nullptr;
    note.instrumentPrev = noteListTail;
    if (noteListTail)
        noteListTail->instrumentNext = &note;
    else
        noteList = &note;
    noteListTail = &note;
    note.inInstrumentList = 1;
    ++noteCount;
    notesChanged = 1;
}

void BProgram::unlinkNote(BNoteRecord& note) noexcept
{
    if (!note.inInstrumentList)
        return;
    if (note.instrumentPrev)
        note.instrumentPrev->instrumentNext = note.instrumentNext;
    else if (noteList == &note)
        noteList = note.instrumentNext;
    if (note.instrumentNext)
        note.instrumentNext->instrumentPrev = note.instrumentPrev;
    else if (noteListTail == &note)
        noteListTail = note.instrumentPrev;
    // Cleared so that the record can be linked again later without carrying pointers into this
    // list.
    note.instrumentPrev = note.instrumentNext = nullptr;
    note.inInstrumentList = 0;
    noteCount = std::max(noteCount - 1, 0);
    notesChanged = 1;
}

void BProgram::dropNotes() noexcept
{
    for (BNoteRecord* n = noteList; n;) {
        // Read before the links are cleared, since the walk couldn't go on from a cleared record.
        BNoteRecord* next = n->instrumentNext;
        n->instrumentPrev = n->instrumentNext = nullptr;
        n->inInstrumentList = 0;
        n = next;
    }
    if (noteList)
        notesChanged = 1;
    noteList = noteListTail = nullptr;
    noteCount = 0;
}

// Puts the voice at the head, unlike notes, so a walk meets the newest voice first. No tail is
// kept, which is why unlinkVoice has only the head to correct.
void BProgram::linkVoice(BVoice& voice) noexcept
{
    if (voice.inInstrumentList)
        return;
    voice.instrumentPrev = nullptr;
    voice.instrumentNext = voiceList;
    if (voiceList)
        voiceList->instrumentPrev = &voice;
    voiceList = &voice;
    voice.inInstrumentList = 1;
    ++voiceCount;
}

void BProgram::unlinkVoice(BVoice& voice) noexcept
{
    if (!voice.inInstrumentList)
        return;
    // The head moves only if it really is this voice; a voice without a predecessor that isn't the
    // head leaves voiceList alone.
    if (voice.instrumentPrev)
        voice.instrumentPrev->instrumentNext = voice.instrumentNext;
    else if (voiceList == &voice)
        voiceList = voice.instrumentNext;
    if (voice.instrumentNext)
        voice.instrumentNext->instrumentPrev = voice.instrumentPrev;
    voice.instrumentPrev = voice.instrumentNext = nullptr;
    voice.inInstrumentList = 0;
    voiceCount = std::max(voiceCount - 1, 0);
}

void BProgram::clearSampleMarks() noexcept
{
    if (!zones)
        return;
    for (BZone* z : *zones)
        if (z && z->hasSample())
            z->clearSampleMark();
}

void BProgram::setChannelCount(int32_t channels)
{
    channelCount = channels;
    for (BInsertBus& b : buses)
        b.setChannelCount(channels);
    insertBus.setChannelCount(channels);
    // A send effect renders from its bus input, whatever its kind.
    const int32_t threads = insertBus.buffers.elementCount();
    // The thread count is the number of buffers the insert bus holds. Both objects of each send
    // position are passed on, so a secondary that is still around gets the new channel count too.
    for (int32_t i = 0; i < kSendPositions; ++i)
        setPositionChannelCount(sends.primary[i], sends.secondary[i], threads, channels, true);
    // Last, once the insert bus has its new channel count.
    insertBus.updateLatencyDelay();
}

// The buses run side by side, so only the slowest one counts; the result is 0 when none reports
// latency.
int32_t BProgram::busLatency() const noexcept
{
    int32_t largest = 0;
    for (const BInsertBus& b : buses)
        largest = std::max(largest, b.latency);
    return largest;
}

// The three stages follow one another, so their latencies add up. Buses of 64 and 256 frames,
// sends of 32 and an insert bus of 10 give 256 + 32 + 10 = 298.
int32_t BProgram::latency() const noexcept
{
    return busLatency() + sendLatency + insertBus.latency;
}

// ---------------------------------------------------------------------------
// Groups and zones

namespace {

// Appends `item` to the list. With a job runner a new list is built here,
// the job only exchanges the two list pointers (so the audio thread sees the
// old list or the new one, both complete) and the old list is freed once the
// job has run. False, changing nothing, when memory runs out.
template <class T>
bool appendToList(std::vector<T*>*& list, T* item, SyncJobExecutor* jobs)
{
    // push_back may move the array, so this path is only for a list that no other thread is
    // reading.
    if (!jobs) {
        try {
            list->push_back(item);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    BPoolMem* pool = globalObjectPool();
    std::vector<T*>* fresh = nullptr;
    try {
        fresh = BPoolMem::allocateArray<std::vector<T*>>(pool, 1);
        if (!fresh)
            return false;
        fresh->reserve(list->size() + 1);
        fresh->assign(list->begin(), list->end());
        fresh->push_back(item);
    } catch (const std::bad_alloc&) {
        // The live list hasn't been touched at this point; the item stays with the caller, who has
        // to delete it.
        BPoolMem::deleteObject(pool, fresh);
        return false;
    }
    std::vector<T*>* exchanged = fresh;
    std::vector<T*>** live = &list;
    // The swap leaves the old list in `exchanged`, which is captured by reference for that
    // purpose. runSync returns after the job has run, so the delete below can't hit a list the
    // audio thread is still walking.
    jobs->runSync([live, &exchanged]() noexcept { std::swap(*live, exchanged); });
    BPoolMem::deleteObject(pool, exchanged);
    return true;
}

template <class T>
T* makePooled()
{
    // Turns an exception from the allocation or from the constructor into null, so callers have
    // one failure to test for.
    try {
        return BPoolMem::allocateArray<T>(globalObjectPool(), 1);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

int32_t BProgram::groupCount() const noexcept { return groups ? int32_t(groups->size()) : 0; }
int32_t BProgram::zoneCount() const noexcept { return zones ? int32_t(zones->size()) : 0; }

BGroup* BProgram::group(int32_t index) const noexcept
{
    return index >= 0 && index < groupCount() ? (*groups)[size_t(index)] : nullptr;
}

// Only targets in 0 .. strips - 1 are strips and go through `move`. Others, such as -1 or a value
// at or above `strips`, stay as they are. Each target is moved once, so `move` may swap two
// strips.
void BProgram::moveStripRoutings(int32_t strips, const std::function<int32_t(int32_t strip)>& move)
{
    for (int32_t g = 0; g < groupCount(); ++g) {
        BGroup* routed = group(g);
        if (routed && routed->outputTarget >= 0 && routed->outputTarget < strips)
            routed->outputTarget = move(routed->outputTarget);
    }
    for (BInsertBus& bus : buses)
        if (bus.output >= 0 && bus.output < strips)
            bus.output = move(bus.output);
}

BZone* BProgram::zone(int32_t index) const noexcept
{
    return index >= 0 && index < zoneCount() ? (*zones)[size_t(index)] : nullptr;
}

// Returns the new group's index, or -1 when the limit is reached or memory runs out. A negative
// source makes an empty group; otherwise the group editing service copies the source into the new
// group once that is in the list.
int32_t BProgram::addGroup(int32_t sourceIndex, SyncJobExecutor* jobs, bool syncDirectly)
{
    if (!groups || groupCount() >= kMaxGroups)
        return -1;
    BGroup* made = makePooled<BGroup>();
    if (!made)
        return -1;
    made->setEngine(engine_);
    if (sourceIndex < 0)
        made->name = "empty group";
    // Taken before the append, so it is both the new group's position and the bound for a valid
    // source: the new group can't be its own source.
    const int32_t index = groupCount();
    if (!appendToList(groups, made, jobs)) {
        BPoolMem::deleteObject(globalObjectPool(), made);
        return -1;
    }
    if (sourceIndex >= 0) {
        if (engine_ && sourceIndex < index)
            if (BGroupEditing* editing = engine_->groupEditing())
                editing->duplicateGroup(*this, sourceIndex, *made);
    } else {
        made->syncModulatorObjects(true, true, false, syncDirectly);
    }
    // Needed at once: if another group is soloed, the new one has to start out muted.
    updateGroupMuteStates();
    return index;
}

int32_t BProgram::addZone(int32_t groupIndex, SyncJobExecutor* jobs)
{
    BGroup* owner = group(groupIndex);
    if (!owner || !zones || zoneCount() >= kMaxZones)
        return -1;
    BZone* made = makePooled<BZone>();
    if (!made)
        return -1;
    // Complete before the audio thread can see it.
    made->setEngine(engine_);
    made->groupIndex = groupIndex;
    const int32_t index = zoneCount();
    if (!appendToList(zones, made, jobs)) {
        BPoolMem::deleteObject(globalObjectPool(), made);
        return -1;
    }
    // The first zone of a group becomes its reference zone; later ones leave that choice alone.
    // The count has to be read before it is raised below.
    if (owner->zoneCount == 0) {
        made->isReferenceZone = true;
        owner->referenceZoneIdx = index;
    }
    ++owner->zoneCount;
    if (editor.masterZoneIdx < 0) {
        editor.masterZoneIdx = index;
        made->editorState.selected = true;
    }
    return index;
}

bool BProgram::ensureOneGroup()
{
    if (!groups)
        return false;
    if (groups->empty()) {
        BGroup* made = makePooled<BGroup>();
        if (!made)
            return false;
        // No job runner is passed, so the list is changed in place and nothing may be reading it
        // meanwhile.
        if (!appendToList(groups, made, nullptr)) {
            BPoolMem::deleteObject(globalObjectPool(), made);
            return false;
        }
        (*groups)[0]->setEngine(engine_);
        updateGroupMuteStates();
    }
    return true;
}

bool BProgram::groupSamplesReadyForToneTime(int32_t groupIndex) const noexcept
{
    const BGroup* g = group(groupIndex);
    // A missing group, or one in another source mode, needs no table and counts as ready.
    if (!g || (g->sourceMode.type != BParSrcMode::kToneMachine && g->sourceMode.type != BParSrcMode::kTimeMachine))
        return true;
    return groupSamplesHaveTable(groupIndex, BSampleEnums::kToneTimeTable);
}

bool BProgram::groupSamplesReadyForTimeMachine2(int32_t groupIndex) const noexcept
{
    const BGroup* g = group(groupIndex);
    if (!g || g->sourceMode.type != BParSrcMode::kTimeMachine2)
        return true;
    const int32_t grain = g->sourceMode.analysisGrainSize;
    // The grain size setting picks one of five consecutive tables, so 3 means kTimeMachine2Table +
    // 3. A value outside 0 .. 4 has no table and is reported as not ready.
    if (grain < 0 || grain > 4)
        return false;
    return groupSamplesHaveTable(groupIndex, BSampleEnums::kTimeMachine2Table + grain);
}

bool BProgram::groupSamplesHaveTable(int32_t groupIndex, int32_t table) const noexcept
{
    for (int32_t i = 0; i < zoneCount(); ++i) {
        const BZone* z = (*zones)[size_t(i)];
        // Only a sample whose audio is in memory can hold the group back. Zones without a sample
        // or with audio not in memory are passed over, and a group without zones is ready.
        if (z && z->groupIndex == groupIndex && z->sample && z->sample->audioInMemory() &&
            !z->sample->sliceTables[table].isAllocated())
            return false;
    }
    return true;
}

void BProgram::updateGroupMuteStates() noexcept
{
    if (!groups)
        return;
    // Solo is gathered over all groups first, because one soloed group decides the state of every
    // other. A group both soloed and muted is heard; with group 2 soloed, an unmuted group 0 falls
    // silent.
    bool anySoloed = false;
    for (const BGroup* g : *groups)
        anySoloed = anySoloed || (g && g->soloed);
    for (BGroup* g : *groups)
        if (g)
            g->effectiveMute = !g->soloed && (g->muted || anySoloed);
}

void BProgram::collectGroupMidiChannels() noexcept
{
    groupMidiChannels = 0;
    if (!groups)
        return;
    for (const BGroup* g : *groups) {
        if (!g)
            continue;
        // Channel 0 stands for all channels and sets the full mask. Channels 1 .. 64 map to bits 0
        // .. 63, so channel 10 sets bit 9; other values add nothing.
        if (g->midiChannel == 0)
            groupMidiChannels = ~uint64_t(0);
        else if (g->midiChannel >= 1 && g->midiChannel <= 64)
            groupMidiChannels |= uint64_t(1) << (g->midiChannel - 1);
    }
}

void BProgram::collectGroupTargetBits() noexcept
{
    uint16_t bits = 0;
    if (groups)
        for (const BGroup* g : *groups) {
            // A missing group gives -1 and, like a target below the bus range, sets no bit. A
            // target of kBusTargetBase + 3 sets bit 3, value 8.
            const int32_t bus = g ? g->outputTarget - BGroup::kBusTargetBase : -1;
            if (bus >= 0 && bus < kBuses)
                bits = uint16_t(bits | (1u << bus));
        }
    busBits = int16_t(bits);
}

void BProgram::updateDefaultKeySwitch() noexcept
{
    // A key switch that is already set is kept, so this only fills in a missing one.
    if (defaultKeyKeySwitch >= 0 || !groups)
        return;
    int32_t lowest = INT32_MAX;
    for (const BGroup* g : *groups)
        if (g)
            for (const BParStartCriteria& c : g->startCriteria)
                if (c.mode == BParStartCriteria::kOnKey)
                    lowest = std::min<int32_t>(lowest, c.key_min);
    // Without any start-on-key criterion `lowest` is still INT32_MAX and the default stays unset.
    if (lowest < 128)
        defaultKeyKeySwitch = int16_t(lowest);
}

void BProgram::markStartKeys() noexcept
{
    bool switched[BKeyboardUI::kKeys] = {};
    if (groups)
        for (const BGroup* g : *groups)
            if (g)
                for (const BParStartCriteria& c : g->startCriteria)
                    if (c.mode == BParStartCriteria::kOnKey)
                        for (int32_t k = std::max<int32_t>(c.key_min, 0);
                             k <= std::min<int32_t>(c.key_max, BKeyboardUI::kKeys - 1); ++k)
                            switched[k] = true;
    // Writes every key, also the false ones, which removes marks left by criteria that have since
    // changed.
    for (int32_t k = 0; k < BKeyboardUI::kKeys; ++k)
        keyboardUI.setKeyMark(k, BKeyRecord::kKeySwitch, switched[k]);
}

void BProgram::markMappedKeys() noexcept
{
    if (!gPreferences.showMappingOnMasterKB || !zones)
        return;
    // The mapping is worked out only if at least one key has no explicit colour; the search stops
    // at the first such key.
    bool anyDefault = false;
    for (int32_t k = 0; k < BKeyboardUI::kKeys && !anyDefault; ++k)
        anyDefault = keyboardUI.keyRecord(k)->explicitColour.load() == 0;
    if (!anyDefault)
        return;
    bool mapped[BKeyboardUI::kKeys] = {};
    // Key ranges are cut to the keyboard, and a zone whose low key lies above its high key marks
    // nothing.
    for (const BZone* z : *zones)
        if (z)
            for (int32_t k = std::max<int32_t>(z->lowKey, 0); k <= std::min<int32_t>(z->highKey, BKeyboardUI::kKeys - 1);
                 ++k)
                mapped[k] = true;
    keyboardUI.markMappedKeys(mapped);
}

bool setEventMarks(BEngine& engine, uint32_t selector, int32_t address, uint32_t bits, bool clear) noexcept
{
    // An address without an instrument changes nothing.
    if (BProgram* p = engine.rack().program(address))
        p->setEventMarks(bits, selector, clear);
    return false;
}
