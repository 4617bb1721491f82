#include "engine/model/engine_services.h"
#include "engine/render/buffer_mixing.h"
#include "engine/samples/compressed_block_decoder.h"
#include "engine/samples/sample_pool.h"

#include "engine/memory/heap_mem.h"
#include "engine/base/rw_lock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct Shared {
    std::mutex lifecycle; // engines are made and destroyed one at a time
    std::array<std::atomic<BEngineService*>, kEngineServiceKinds> services{};
    std::atomic<StreamRequestFlush> flush{nullptr};
    std::atomic<int32_t> count{0};
    std::atomic<int64_t> diskStreamRequests{0};
    BRWLock listLock;
    std::vector<BEngine*> list;
    // Made by the first engine, destroyed by the last.
    QV::GP::CriticalSection streamRequestLock;
    QV::GP::CriticalSection serviceLock;
};

Shared& shared()
{
    static Shared* s = new Shared; // never destroyed: engines may outlive static teardown order
    return *s;
}

} // namespace

void setEngineService(BEngineServiceKind kind, BEngineService* service) noexcept
{
    shared().services[size_t(kind)].store(service);
}

BEngineService* engineService(BEngineServiceKind kind) noexcept { return shared().services[size_t(kind)].load(); }

void setStreamRequestFlush(StreamRequestFlush flush) noexcept { shared().flush.store(flush); }

QV::GP::CriticalSection& streamRequestLock() noexcept { return shared().streamRequestLock; }

bool createStreamRequestLock() noexcept
{
    Shared& s = shared();
    std::lock_guard lifecycle(s.lifecycle);
    return s.streamRequestLock.create();
}

void countDiskStreamRequest() noexcept { shared().diskStreamRequests.fetch_add(1, std::memory_order_relaxed); }

int64_t diskStreamRequestCount(bool reset) noexcept
{
    std::atomic<int64_t>& counter = shared().diskStreamRequests;
    return reset ? counter.exchange(0, std::memory_order_relaxed) : counter.load(std::memory_order_relaxed);
}

int32_t engineCount() noexcept { return shared().count.load(); }

void forEachEngine(const std::function<void(BEngine&)>& visit)
{
    Shared& s = shared();
    BRWLock::ScopedLock reading(s.listLock, BRWLock::ScopedLock::kShared);
    for (BEngine* engine : s.list)
        visit(*engine);
}

namespace {

void stopService(Shared& s, BEngineServiceKind kind) noexcept
{
    if (BEngineService* service = s.services[size_t(kind)].load())
        service->stop();
}

// The loader and the streaming first, then the request thread and the
// import library; the resident samples go when no thread can reach one any
// more. The stream-request lock goes after them: a streamed sample that is
// released queues its regions read in memory and carries them out under
// that lock at once. Without it they would stay queued past the sample's
// region table, and the next engine's disk thread would serve freed regions.
void stopServices(Shared& s) noexcept
{
    stopService(s, BEngineServiceKind::bgLoading);
    stopService(s, BEngineServiceKind::disk);
    stopService(s, BEngineServiceKind::script);
    s.serviceLock.destroy();
    stopService(s, BEngineServiceKind::importLibrary);
    samplePool().releaseAll();
    s.streamRequestLock.destroy();
}

} // namespace

namespace engine_services_detail {

void registerEngine(BEngine& engine)
{
    Shared& s = shared();
    std::lock_guard lifecycle(s.lifecycle);
    if (s.count.load() == 0) {
        if (!s.streamRequestLock.create() || !s.serviceLock.create())
            throw std::bad_alloc();
        // The mixing routines' vector switch and the block decoder's route
        // follow the processor, read once as the first engine starts up.
        initVectorPaths();
        initCompressedDecodeRoute();
        // The engine's large zero-filled blocks (pools, rings, workspaces)
        // take memory as they are used, however the heap was used before.
        keepLargeBlocksInPagesOfTheirOwn();
        for (auto& service : s.services)
            if (BEngineService* started = service.load())
                started->start();
    }
    s.count.fetch_add(1);
    BRWLock::ScopedLock writing(s.listLock, BRWLock::ScopedLock::kExclusive);
    try {
        s.list.push_back(&engine);
    } catch (...) {
        writing.release();
        if (s.count.fetch_sub(1) == 1)
            stopServices(s);
        throw;
    }
}

void unregisterEngine(BEngine& engine) noexcept
{
    Shared& s = shared();
    std::lock_guard lifecycle(s.lifecycle);
    {
        BRWLock::ScopedLock writing(s.listLock, BRWLock::ScopedLock::kExclusive);
        s.list.erase(std::remove(s.list.begin(), s.list.end(), &engine), s.list.end());
    }
    if (s.count.fetch_sub(1) == 1)
        stopServices(s);
}

void flushStreamRequests() noexcept
{
    Shared& s = shared();
    StreamRequestFlush flush = s.flush.load();
    if (!flush || !s.streamRequestLock.isCreated())
        return;
    QV::GP::ScopedCriticalSection inside(s.streamRequestLock);
    flush();
}

} // namespace engine_services_detail
