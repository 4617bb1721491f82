#include "script_requests.h"

#include "engine/model/engine.h"
#include "varave/gp/atomic_stack.h"
#include "varave/gp/critical_section.h"
#include "varave/gp/thread.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// The record state: the low three bits the phase, the rest a generation
// that every claim advances, so that a compare-and-swap made on what a scan
// read fails once the record has been freed and claimed again.
enum : uint32_t {
    kFree = 0,
    kFilling = 1,
    kPending = 2,
    kSuperseded = 3,
    kCancelled = 4,
    kRunning = 5,
};
constexpr uint32_t kPhaseMask = 7;
constexpr uint32_t kGenerationStep = 8;

constexpr uint32_t phaseOf(uint32_t state) noexcept { return state & kPhaseMask; }
constexpr uint32_t withPhase(uint32_t state, uint32_t phase) noexcept { return (state & ~kPhaseMask) | phase; }

// One record of the table. The first word links it on the request stack.
// The fields a superseding scan compares are relaxed atomics: a scan may read
// a record that the worker has freed and another poster is filling; the
// state's generation then makes its compare-and-swap fail.
struct RequestRecord {
    RequestRecord* next = nullptr;
    std::atomic<uint32_t> state{kFree};
    std::atomic<BEngine*> engine{nullptr};
    std::atomic<int32_t> address{0};
    std::atomic<int32_t> valueA{0};
    std::atomic<int32_t> valueB{0};
    std::atomic<int32_t> valueC{0};
    std::atomic<int32_t> tag{0};
    std::atomic<int32_t> extraValue{0};
    std::atomic<int32_t> kind{0};
    std::atomic<uint8_t> flagValue{0};
    // Written only by the record's claimer, read only by the worker after
    // the state was published.
    char text[BEngineRequest::kTextBytes] = {};
    char secondText[BEngineRequest::kSecondTextBytes] = {};
    int64_t wideValue = 0;
    int64_t secondWideValue = 0;
    int32_t serial = 0;
    uint8_t notify = 0;
    std::atomic<int32_t>* done = nullptr;
    // Written by every claim, like the fields above; a free record's is
    // never read.
    int32_t callback = 0;
};

// The table is constant-initialised to zero bytes and made by no
// constructor: a record's pages take memory only once a request claimed it,
// while the scans of free records read pages the system has not given yet.
constinit RequestRecord gRequestTable[kEngineRequestRecords];

struct Shared {
    Shared() { requestLock.create(); }

    QV::GP::AtomicStack<RequestRecord> stack;
    QV::GP::CriticalSection requestLock;
    std::atomic<BEngineRequestPerformer*> performer{nullptr};
    std::atomic<int64_t> dropped{0};
    // The worker's wake-up event, its finished event and its stop counter.
    QV::GP::Event wakeEvent;
    QV::GP::Event finishedEvent;
    std::atomic<int32_t> stopCounter{0};
};

Shared& shared()
{
    static Shared s;
    return s;
}

// Holds the request lock when it could be created (it always can in
// practice; without it the drops still only mark records).
class RequestLockGuard {
public:
    explicit RequestLockGuard(QV::GP::CriticalSection& lock) noexcept
        : lock_(lock.isCreated() || lock.create() ? &lock : nullptr)
    {
        if (lock_)
            lock_->enter();
    }
    ~RequestLockGuard()
    {
        if (lock_)
            lock_->leave();
    }
    RequestLockGuard(const RequestLockGuard&) = delete;
    RequestLockGuard& operator=(const RequestLockGuard&) = delete;

private:
    QV::GP::CriticalSection* lock_;
};

constexpr auto kRelaxed = std::memory_order_relaxed;

bool sameKey(const RequestRecord& r, const BEngineRequestParams& p) noexcept
{
    return r.engine.load(kRelaxed) == p.engine && r.address.load(kRelaxed) == p.address
        && r.valueA.load(kRelaxed) == p.valueA && r.valueB.load(kRelaxed) == p.valueB
        && r.valueC.load(kRelaxed) == p.valueC && r.flagValue.load(kRelaxed) == p.flagValue
        && r.tag.load(kRelaxed) == p.tag && r.extraValue.load(kRelaxed) == p.extraValue
        && r.kind.load(kRelaxed) == p.kind;
}

// Copies `source` cut to `bytes` - 1 bytes; null gives the empty text.
void copyText(char* target, int32_t bytes, const char* source) noexcept
{
    target[0] = 0;
    if (!source)
        return;
    const size_t length = strnlen(source, size_t(bytes) - 1);
    std::memcpy(target, source, length);
    target[length] = 0;
}

// Marks every pending record `matches` accepts as cancelled.
template <class Match>
void cancelPending(Match matches) noexcept
{
    Shared& s = shared();
    RequestLockGuard guard(s.requestLock);
    for (RequestRecord& r : gRequestTable) {
        uint32_t state = r.state.load(std::memory_order_acquire);
        while (phaseOf(state) == kPending && matches(r)) {
            if (r.state.compare_exchange_weak(state, withPhase(state, kCancelled), std::memory_order_acq_rel))
                break;
        }
    }
}

void performRecord(RequestRecord& r, BEngineRequestPerformer* performer)
{
    if (!performer)
        return;
    BEngineRequest request;
    request.kind = r.kind.load(kRelaxed);
    request.engine = r.engine.load(kRelaxed);
    std::memcpy(request.text, r.text, sizeof request.text);
    std::memcpy(request.secondText, r.secondText, sizeof request.secondText);
    request.valueA = r.valueA.load(kRelaxed);
    request.valueB = r.valueB.load(kRelaxed);
    request.valueC = r.valueC.load(kRelaxed);
    request.flagValue = r.flagValue.load(kRelaxed);
    request.notify = r.notify;
    request.tag = r.tag.load(kRelaxed);
    request.wideValue = r.wideValue;
    request.extraValue = r.extraValue.load(kRelaxed);
    request.secondWideValue = r.secondWideValue;
    request.address = r.address.load(kRelaxed);
    request.serial = r.serial;
    request.done = r.done;
    request.callback = r.callback;
    performer->perform(request);
}

} // namespace

void setEngineRequestPerformer(BEngineRequestPerformer* performer) noexcept { shared().performer.store(performer); }

bool postScriptEngineParameterJob(BEngine& engine, int32_t tag, int32_t address, int32_t index, int32_t slot,
                                  int32_t generic, int64_t wideValue, bool integer, int32_t callback) noexcept
{
    BEngineRequestParams request;
    request.kind = 2;
    request.engine = &engine;
    request.tag = tag;
    request.address = address;
    request.valueA = index;
    request.valueB = slot;
    request.valueC = generic;
    request.wideValue = wideValue;
    request.flagValue = integer ? 1 : 0;
    request.callback = callback;
    return postEngineParameterRequest(request);
}

bool postEngineParameterRequest(const BEngineRequestParams& params) noexcept
{
    Shared& s = shared();
    if (isCoalescingRequestTag(params.tag)) {
        for (RequestRecord& r : gRequestTable) {
            uint32_t state = r.state.load(std::memory_order_acquire);
            if (phaseOf(state) != kPending || !sameKey(r, params))
                continue;
            // Fails when the worker has started it or the record was reused:
            // then the older request simply runs before this one.
            r.state.compare_exchange_strong(state, withPhase(state, kSuperseded), std::memory_order_acq_rel);
        }
    }

    RequestRecord* claimed = nullptr;
    for (RequestRecord& r : gRequestTable) {
        uint32_t state = r.state.load(kRelaxed);
        if (phaseOf(state) != kFree)
            continue;
        if (r.state.compare_exchange_strong(state, (state & ~kPhaseMask) + kGenerationStep + kFilling,
                                            std::memory_order_acquire)) {
            claimed = &r;
            break;
        }
    }
    if (!claimed) {
        s.dropped.fetch_add(1, kRelaxed);
        return false;
    }

    RequestRecord& r = *claimed;
    r.kind.store(params.kind, kRelaxed);
    r.engine.store(params.engine, kRelaxed);
    copyText(r.text, BEngineRequest::kTextBytes, params.text);
    copyText(r.secondText, BEngineRequest::kSecondTextBytes, params.secondText);
    r.valueA.store(params.valueA, kRelaxed);
    r.valueB.store(params.valueB, kRelaxed);
    r.valueC.store(params.valueC, kRelaxed);
    r.wideValue = params.wideValue;
    r.secondWideValue = params.secondWideValue;
    r.serial = params.serial;
    r.flagValue.store(params.flagValue, kRelaxed);
    r.tag.store(params.tag, kRelaxed);
    r.address.store(params.address, kRelaxed);
    r.extraValue.store(params.extraValue, kRelaxed);
    r.notify = params.notify ? 1 : 0;
    r.done = params.done;
    r.callback = params.callback;
    r.state.store(withPhase(r.state.load(kRelaxed), kPending), std::memory_order_release);
    s.stack.push(&r);
    s.wakeEvent.set();
    return true;
}

void dropEngineRequests(const BEngine* engine) noexcept
{
    cancelPending([engine](const RequestRecord& r) { return r.engine.load(kRelaxed) == engine; });
}

void dropInstrumentRequests(const BEngine* engine, int32_t address) noexcept
{
    cancelPending([engine, address](const RequestRecord& r) {
        return r.engine.load(kRelaxed) == engine && r.address.load(kRelaxed) == address;
    });
}

int32_t runScriptRequests()
{
    Shared& s = shared();
    RequestLockGuard guard(s.requestLock);
    RequestRecord* newest = s.stack.takeAll();
    if (!newest)
        return 0;

    // The chain comes newest first; at most every record of the table is on
    // it, so the oldest-first order fits a fixed array.
    RequestRecord* batch[kEngineRequestRecords];
    int32_t count = 0;
    for (RequestRecord* r = newest; r && count < kEngineRequestRecords; r = s.stack.next(r))
        batch[count++] = r;
    std::reverse(batch, batch + count);

    BEngineRequestPerformer* performer = s.performer.load();
    int32_t performed = 0;
    for (int32_t i = 0; i < count; ++i) {
        RequestRecord& r = *batch[i];
        uint32_t state = r.state.load(std::memory_order_acquire);
        bool run = false;
        while (phaseOf(state) == kPending) {
            if (r.state.compare_exchange_weak(state, withPhase(state, kRunning), std::memory_order_acq_rel)) {
                run = true;
                break;
            }
        }
        if (run) {
            try {
                performRecord(r, performer);
            } catch (...) {
                // A failed request completes nothing; the batch goes on.
            }
            ++performed;
        }
        r.next = nullptr;
        r.state.store(withPhase(r.state.load(kRelaxed), kFree), std::memory_order_release);
    }
    return performed;
}

QV::GP::CriticalSection& engineRequestLock() noexcept
{
    Shared& s = shared();
    if (!s.requestLock.isCreated())
        s.requestLock.create();
    return s.requestLock;
}

int32_t engineRequestsInUse() noexcept
{
    int32_t used = 0;
    for (const RequestRecord& r : gRequestTable)
        used += phaseOf(r.state.load(kRelaxed)) != kFree ? 1 : 0;
    return used;
}

void freeEngineRequestRecords() noexcept
{
    Shared& s = shared();
    RequestLockGuard guard(s.requestLock);
    (void)s.stack.takeAll();
    for (RequestRecord& r : gRequestTable) {
        // Only what is set is written: a record no request claimed stays
        // untouched.
        if (r.next)
            r.next = nullptr;
        uint32_t state = r.state.load(std::memory_order_acquire);
        // A record a poster is still filling stays its: the poster pushes it
        // once filled.
        while (phaseOf(state) != kFree && phaseOf(state) != kFilling
               && !r.state.compare_exchange_weak(state, withPhase(state, kFree), std::memory_order_acq_rel)) {
        }
    }
}

int64_t droppedEngineRequests(bool reset) noexcept
{
    std::atomic<int64_t>& dropped = shared().dropped;
    return reset ? dropped.exchange(0) : dropped.load();
}

// ---------------------------------------------------------------------------
// The "Script" thread

namespace {

class ScriptThread final : public QV::GP::Thread {
public:
    void run() override
    {
        Shared& s = shared();
        for (;;) {
            s.wakeEvent.wait();
            if (s.stopCounter.load() >= 1)
                break;
            runScriptRequests();
            // The audio thread only notes a tempo change; the objects it
            // affects are rebuilt here, where waiting for engine jobs is
            // allowed.
            forEachEngine([](BEngine& engine) { engine.runPendingTempoResync(); });
        }
        s.finishedEvent.set();
    }
};

ScriptThread& scriptThread()
{
    static ScriptThread thread;
    return thread;
}

} // namespace

BScriptThreadService::~BScriptThreadService() { stopScriptThread(); }

bool BScriptThreadService::running() const noexcept { return scriptThread().handle.hasHandle(); }

int32_t BScriptThreadService::threadPriority() const noexcept
{
    return running() ? scriptThread().priority : kNoThread;
}

void BScriptThreadService::start()
{
    Shared& s = shared();
    ScriptThread& thread = scriptThread();
    if (thread.handle.hasHandle())
        return;
    // The thread starts on a free table (the start of the first engine):
    // what was left from the engines before has no engine to serve.
    freeEngineRequestRecords();
    s.stopCounter.store(0);
    if (!s.requestLock.isCreated() && !s.requestLock.create())
        throw std::runtime_error("the request lock of the \"Script\" thread could not be created");
    if (!s.wakeEvent.create() || !s.finishedEvent.create()) {
        s.wakeEvent.close();
        s.finishedEvent.close();
        throw std::runtime_error("the events of the \"Script\" thread could not be created");
    }
    if (!thread.startThread("Script", 0)) {
        s.wakeEvent.close();
        s.finishedEvent.close();
        throw std::runtime_error("the \"Script\" thread could not be started");
    }
    // Requests posted while no thread ran are taken at the first wake.
    s.wakeEvent.set();
}

void BScriptThreadService::wake() { shared().wakeEvent.set(); }

void BScriptThreadService::stopScriptThread() noexcept
{
    Shared& s = shared();
    ScriptThread& thread = scriptThread();
    if (!thread.handle.hasHandle())
        return;
    s.stopCounter.fetch_add(1);
    s.wakeEvent.set();
    thread.handle.join();
    thread.handle.close();
    s.wakeEvent.close();
    s.finishedEvent.close();
}
