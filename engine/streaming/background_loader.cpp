#include "background_loader.h"

#include "engine/base/message_box.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/render/render_passes.h"
#include "engine/voices/voice_zone_services.h"
#include "varave/gp/message_box.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

const char* const kBackgroundLoadingWarning =
    "BACKGROUND LOADING WARNING:\n\nYour memory is getting low.\nPlease use the purge function to free some "
    "resources.\nZantrel will progressively cache only the required\nsamples for playback and offline bounce.\n\n";

// A voice start hands a sample that is not in memory to the loader.
void BVoiceZoneServices::pushBackgroundLoad(BSamplePoolItem& sample) noexcept
{
    BBackgroundLoader::instance().pushSample(sample);
}

void BVoiceZoneServices::wakeBackgroundLoader() noexcept { BBackgroundLoader::instance().wake(); }

void BVoiceZoneServices::loadMissingParts(BSamplePoolItem& sample) noexcept
{
    // The audio thread waits for the sample pool's locks here, which a
    // thread releasing a sample holds while it waits for the render passes:
    // the pass steps out meanwhile.
    BRenderPassPause outsideThePass;
    BBackgroundLoader::instance().queueSampleLoad(sample, true);
}

BBackgroundLoader& BBackgroundLoader::instance() noexcept
{
    static BBackgroundLoader* loader = new BBackgroundLoader; // outlives static teardown: voices may wake it
    return *loader;
}

bool BBackgroundLoader::startBackgroundLoaderThread() noexcept
{
    if (event_.isCreated() || !event_.create())
        return false;
    if (!flagEvent_.create()) {
        event_.close();
        return false;
    }
    stopCount.store(0);
    if (!startThread("BGLoading", 0)) {
        event_.close();
        flagEvent_.close();
        return false;
    }
    // Samples queued while no thread ran are taken at the first wake.
    event_.set();
    return true;
}

void BBackgroundLoader::stopBackgroundLoaderThread() noexcept
{
    if (!handle.hasHandle())
        return;
    stopCount.fetch_add(1);
    event_.set();
    flagEvent_.set();
    handle.join();
    handle.close();
    event_.close();
    flagEvent_.close();
}

void BBackgroundLoader::wake() noexcept
{
    event_.set();
    flagEvent_.set();
}

void BBackgroundLoader::queueSampleLoad(BSamplePoolItem& sample, bool synchronous) noexcept
{
    if (synchronous) {
        sample.updateLoadStateLocked();
        return;
    }
    if (sample.loadRequests.fetch_add(1, std::memory_order_acq_rel) == 0)
        pushSample(sample);
    wake();
}

void BBackgroundLoader::pushSample(BSamplePoolItem& sample) noexcept { stack_.push(&sample); }

void BBackgroundLoader::forgetSample(BSamplePoolItem& sample) noexcept
{
    BSamplePoolItem* chain = stack_.takeAll();
    BSamplePoolItem* keptFirst = nullptr;
    BSamplePoolItem* keptLast = nullptr;
    while (chain) {
        BSamplePoolItem* next = chain->stackNext();
        if (chain == &sample) {
            sample.setStackNext(nullptr);
        } else {
            chain->setStackNext(nullptr);
            (keptLast ? keptLast->setStackNext(chain) : void(keptFirst = chain));
            keptLast = chain;
        }
        chain = next;
    }
    // The kept chain is in stack order (newest first): pushed back whole.
    if (keptFirst)
        stack_.pushChain(keptFirst, keptLast);
    sample.loadRequests.store(0, std::memory_order_release);
}

void forgetQueuedSampleLoad(BSamplePoolItem& sample) noexcept { BBackgroundLoader::instance().forgetSample(sample); }

void BBackgroundLoader::clearMemoryExhausted() noexcept
{
    memoryExhausted_.store(0, std::memory_order_release);
    flagEvent_.set();
}

bool BBackgroundLoader::waitUntilMemoryWarningShown() noexcept
{
    while (memoryExhausted() || globalBusyCount() > 0) {
        if (stopCount.load() >= 1)
            return false;
        flagEvent_.wait();
    }
    return stopCount.load() < 1;
}

void BBackgroundLoader::refill() noexcept
{
    BSamplePool& pool = samplePool();
    const int64_t now = int64_t(std::time(nullptr));
    // Newest first off the stack, each linked at the front: the oldest of
    // the batch leads, and a sample already waiting moves up with it.
    BSamplePoolItem* chain = stack_.takeAll();
    while (chain) {
        BSamplePoolItem* next = chain->stackNext();
        chain->setStackNext(nullptr);
        chain->requestTime = now;
        chain->loadRequests.store(0, std::memory_order_release);
        pool.addToLoadList(*chain);
        chain = next;
    }
}

void BBackgroundLoader::emptyLoadList() noexcept
{
    BSamplePool& pool = samplePool();
    BRWLock::ScopedLock hold(pool.lock, BRWLock::ScopedLock::kExclusive);
    while (BSamplePoolItem* sample = pool.loadListHead()) {
        pool.removeFromLoadList(*sample);
        // A sample left unloaded no longer counts as needed by its zones.
        const bool inactive = !sample->audioInMemory();
        sample->forEachZone(
            [inactive](BZone& zone) { zone.purgedShared.store(inactive, std::memory_order_release); });
    }
}

bool BBackgroundLoader::serviceWake()
{
    if (stopCount.load() >= 1)
        return false;
    BSamplePool& pool = samplePool();
    bool taken = false;
    for (;;) {
        if (memoryExhausted()) {
            if (!taken)
                return true;
            if (!waitUntilMemoryWarningShown())
                return false;
        }
        if (globalBusyCount() > 0)
            return true;
        BRWLock::ScopedLock hold(pool.lock, BRWLock::ScopedLock::kExclusive);
        // Whatever was queued since the last turn goes first, so the newest
        // batch leads and a sample queued again moves to the front.
        refill();
        BSamplePoolItem* sample = pool.loadListHead();
        if (!sample)
            return true;
        pool.removeFromLoadList(*sample);
        taken = true;
        // Loading runs beside other readers; editing that changes a
        // sample's users waits for it.
        hold.downgrade();
        const int32_t status = sample->updateLoadState();
        hold.release();
        if (status == BSample::kNoMemory) {
            raiseMemoryExhausted();
            purgeForMemory();
            emptyLoadList();
        }
        if (stopCount.load() >= 1)
            return false;
    }
}

void BBackgroundLoader::run()
{
    do
        event_.wait();
    while (serviceWake());
}

// ---------------------------------------------------------------------------
// Purge

namespace {

int64_t purgeCost(const BSample& sample) noexcept
{
    const int64_t data = sample.playback.dataSize;
    if (!sample.isStreamed())
        return data;
    return std::min<int64_t>(std::abs(int64_t(sample.playback.preloadSize)), data);
}

// Whether a zone of the sample other than `except` still needs it.
bool neededBesides(BSamplePoolItem& sample, const BZone& except) noexcept
{
    bool needed = false;
    sample.forEachZone([&](const BZone& zone) {
        if (&zone != &except && !zone.purgedShared.load(std::memory_order_acquire))
            needed = true;
    });
    return needed;
}

void setPurged(BZone& zone, bool purged) noexcept
{
    zone.purged = purged;
    zone.purgedShared.store(purged, std::memory_order_release);
}

} // namespace

int64_t purgeForMemory()
{
    int64_t budget = BBackgroundLoader::kPurgeBudget;
    BSamplePool& pool = samplePool();
    forEachEngine([&](BEngine& engine) {
        EngineLock locked(engine, -1);
        BBank& rack = engine.rack();
        for (int32_t address = 0; address <= BBank::kMaxAddress && budget > 0; ++address) {
            BProgram* program = rack.program(address);
            const int32_t zones = program ? program->zoneCount() : 0;
            for (int32_t z = 0; z < zones && budget > 0; ++z) {
                BZone* zone = program->zone(z);
                BSamplePoolItem* sample = zone ? zone->sample : nullptr;
                if (!sample || zone->played || !sample->audioInMemory())
                    continue;
                BRWLock::ScopedLock reading(pool.lock, BRWLock::ScopedLock::kShared);
                const int64_t cost = purgeCost(*sample);
                const bool stays = neededBesides(*sample, *zone);
                if (!stays && cost > budget)
                    continue;
                setPurged(*zone, true);
                sample->updateLoadState();
                if (!sample->audioInMemory())
                    budget -= cost;
            }
        }
    });
    return BBackgroundLoader::kPurgeBudget - budget;
}

void showMemoryWarning(BEngine&)
{
    static std::atomic<bool> showing{false};
    BBackgroundLoader& loader = BBackgroundLoader::instance();
    if (!loader.memoryExhausted() || showing.exchange(true))
        return;
    BMessageBox().show(kBackgroundLoadingWarning, QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok, 0);
    samplePool().noteChange();
    loader.clearMemoryExhausted();
    showing.store(false);
}
