#include "engine/model/program.h"

#include "engine/base/pool_mem.h"
#include "engine/base/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/script_midi_object.h"
#include "engine/model/script_processor.h"
#include "engine/model/tm3_resource_manager.h"
#include "engine/model/zone.h"
#include "engine/serialisation/chunk_ids.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// The process-wide count of resets in progress and the wake-up of those
// waiting for it to return to zero.
std::mutex gResetMutex;
std::condition_variable gResetDone;
std::atomic<int32_t> gResets{0};

class ResetScope {
public:
    ResetScope() noexcept { gResets.fetch_add(1, std::memory_order_acq_rel); }
    ~ResetScope()
    {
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
    perfViewScriptIdx = -1;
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
    BPoolMem* listPool = engine ? static_cast<BPoolMem*>(&engine->enginePool) : pool;
    const double rate = engine && engine->sampleRate > 0.0f ? double(engine->sampleRate) : 44100.0;
    resourceManager = BPoolMem::allocateArray<TM3ResourceManager>(pool, 1, rate);
    zones = BPoolMem::allocateArray<std::vector<BZone*>>(pool, 1);
    groups = BPoolMem::allocateArray<std::vector<BGroup*>>(pool, 1);
    scriptMidi = BPoolMem::allocateArray<BScriptMidiObject>(pool, 1, listPool);
    modulatorIndex = BPoolMem::allocateArray<BPooledList<int64_t>>(pool, 1, listPool);

    for (BString& t : texts)
        t = "";

    const int32_t threads = threadsOf(engine);
    insertBus.bind(this, -1, threads);
    for (int32_t b = 0; b < kBuses; ++b)
        buses[b].bind(this, b, threads);

    reset();
}

BProgram::~BProgram()
{
    if (engine_) {
        engine_->removeAddressRecords(address);
        // A block in flight finishes before the program goes away.
        engine_->jobQueue().runSync([]() noexcept {});
    }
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

void BProgram::releaseOwned() noexcept
{
    BPoolMem* pool = globalObjectPool();
    BPoolMem::deleteObject(pool, modulatorIndex);
    modulatorIndex = nullptr;
    BPoolMem::deleteObject(pool, scriptMidi);
    scriptMidi = nullptr;
    BPoolMem::deleteObject(pool, zones);
    zones = nullptr;
    BPoolMem::deleteObject(pool, groups);
    groups = nullptr;
    BPoolMem::deleteObject(pool, resourceManager);
    resourceManager = nullptr;
}

uint16_t BProgram::chunkId() const { return SER::ChunkId::BProgram; }
uint16_t BProgram::version() const { return SER::ChunkVersion::BProgram; }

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

void BProgram::waitForResets() noexcept
{
    std::unique_lock<std::mutex> lock(gResetMutex);
    gResetDone.wait(lock, [] { return gResets.load(std::memory_order_acquire) == 0; });
}

void BProgram::destroyZonesAndGroups()
{
    BPoolMem* pool = globalObjectPool();
    if (zones) {
        for (size_t i = 0; i < zones->size(); ++i)
            (*zones)[i]->listPosition = int32_t(i);
        for (BZone* z : *zones) {
            if (z->hasSample())
                z->unlinkSample();
            BPoolMem::deleteObject(pool, z);
        }
        zones->clear();
    }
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
    ResetScope scope;
    destroyZonesAndGroups();

    storedVersion = SER::ChunkVersion::BProgram;
    numBytesSamplesTotal = 0.0;
    dfdChannelPreloadSize = kDefaultPreloadBytes;
    scriptStateChanged = false;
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
    transpose = 0;

    editor.reset();

    for (BVoiceLimit& v : voiceLimits)
        v.reset(1);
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
    attachedBlock.reset();
    noteList = nullptr;
    noteCount = 0;
    eventList = nullptr;
    eventCount = 0;
}

// ---------------------------------------------------------------------------
// Operations

void BProgram::setActiveGroup(int32_t index)
{
    const int32_t old = editor.activeGroupIdx;
    editor.activeGroupIdx = index;
    editor.activeGroupAux = index;
    if (!groups)
        return;
    const int32_t count = int32_t(groups->size());
    auto group = [&](int32_t i) -> BGroup* { return i >= 0 && i < count ? (*groups)[size_t(i)] : nullptr; };

    int32_t selected = 0;
    for (BGroup* g : *groups)
        selected += g->selectedForEdit ? 1 : 0;
    BGroup* next = group(index);

    if (selected == 1) {
        for (BGroup* g : *groups)
            g->selectedForEdit = false;
        if (next)
            next->selectedForEdit = true;
        return;
    }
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
    if (type != 0 && next->insertEffectType(slot) == type) {
        next->fxBeingEdited = before->fxBeingEdited;
        next->idxFXBeingEdited = before->idxFXBeingEdited;
    }
}

bool BProgram::setEventMarks(uint32_t bits, uint32_t selector, bool clear) noexcept
{
    if ((selector & kMarkSelector) == 0) {
        bool found = false;
        for (BMarkedNote* n = noteList; n; n = n->next) {
            if (n->id != int32_t(selector))
                continue;
            found = true;
            applyBits(n->marks, bits, clear);
            if (n->event)
                applyBits(n->event->marks, bits, clear);
        }
        if (!found)
            for (BMarkedEvent* e = eventList; e; e = e->next)
                if (e->id == int32_t(selector))
                    applyBits(e->marks, bits, clear);
        return false;
    }
    for (BMarkedNote* n = noteList; n; n = n->next)
        if (marksMatch(n->marks, selector))
            applyBits(n->marks, bits, clear);
    for (BMarkedEvent* e = eventList; e; e = e->next)
        if (marksMatch(e->marks, selector))
            applyBits(e->marks, bits, clear);
    return false;
}

void BProgram::clearSampleMarks() noexcept
{
    if (!zones)
        return;
    for (BZone* z : *zones)
        if (z->hasSample())
            z->clearSampleMark();
}

void BProgram::setChannelCount(int32_t channels)
{
    channelCount = channels;
    insertBus.setChannelCount(channels);
    for (BInsertBus& b : buses)
        b.setChannelCount(channels);
    for (int32_t i = 0; i < kSendPositions; ++i)
        if (BEffectBase* e = sends.effectObject(i))
            e->setChannelCount(channels);
}

int32_t BProgram::latency() const noexcept
{
    int32_t largest = 0;
    for (const BInsertBus& b : buses)
        largest = std::max(largest, b.latency);
    return largest + sendLatency + insertBus.latency;
}

bool setEventMarks(BEngine& engine, uint32_t selector, int32_t address, uint32_t bits, bool clear) noexcept
{
    if (BProgram* p = engine.rack().program(address))
        p->setEventMarks(bits, selector, clear);
    return false;
}
