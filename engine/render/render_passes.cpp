// The engines' render passes and the wait for them (render_passes.h).

#include "render_passes.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// The pass the calling thread is in, null outside one (or in a pause).
thread_local BRenderPasses* tCurrentPass = nullptr;

// Every BRenderPasses alive, linked through their own pointers.
struct PassList {
    std::mutex mutex;
    BRenderPasses* head = nullptr;
};

PassList& passList() noexcept
{
    static PassList* list = new PassList; // engines may outlive static teardown
    return *list;
}

} // namespace

BRenderPasses::BRenderPasses() noexcept
{
    PassList& list = passList();
    std::lock_guard hold(list.mutex);
    next_ = list.head;
    if (next_)
        next_->prev_ = this;
    list.head = this;
}

BRenderPasses::~BRenderPasses()
{
    PassList& list = passList();
    std::lock_guard hold(list.mutex);
    (prev_ ? prev_->next_ : list.head) = next_;
    if (next_)
        next_->prev_ = prev_;
}

BRenderPasses::Scope::Scope(BRenderPasses& passes) noexcept
    : passes_(passes)
    , outer_(tCurrentPass)
{
    passes_.step();
    tCurrentPass = &passes_;
}

BRenderPasses::Scope::~Scope()
{
    tCurrentPass = outer_;
    passes_.step();
}

void BRenderPasses::waitForPassUnderWay() const noexcept
{
    // Sequentially consistent with the hiding store before it: a pass that
    // begins after this load sees the buffer hidden.
    const uint32_t seen = count_.load(std::memory_order_seq_cst);
    if ((seen & 1u) == 0 || tCurrentPass == this)
        return;
    for (int32_t turn = 0; count_.load(std::memory_order_acquire) == seen; ++turn) {
        if (turn < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

BRenderPassPause::BRenderPassPause() noexcept
    : paused_(tCurrentPass)
{
    if (!paused_)
        return;
    tCurrentPass = nullptr;
    paused_->step();
}

BRenderPassPause::~BRenderPassPause()
{
    if (!paused_)
        return;
    paused_->step();
    tCurrentPass = paused_;
}

void waitForRenderPasses() noexcept
{
    PassList& list = passList();
    std::lock_guard hold(list.mutex);
    for (const BRenderPasses* passes = list.head; passes; passes = passes->next_)
        passes->waitForPassUnderWay();
}
