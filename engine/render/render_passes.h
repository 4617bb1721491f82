#pragma once
// BRenderPasses: whether an engine's audio thread is inside a render pass
// (its process call: MIDI input, event dispatch, the block render with the
// auxiliary render threads), so that a control thread can wait until no
// pass still uses what it is about to free.
//
// The pattern: a control thread first hides a buffer from render threads
// (it clears the flag or pointer they look at before they touch it), then
// calls waitForRenderPasses(), which returns once every pass that was under
// way at that moment has ended. A pass that began later found the flag
// clear and leaves the buffer alone, so the buffer may then be freed. The
// sample's release of its audio data works this way (BSample::releaseAudio).
//
// The count is odd while a pass runs. A pass that has to wait for a lock a
// control thread may hold while it waits here (the direct load mode loads
// samples on the audio thread, under the sample pool's locks) steps out of
// its pass for that time (BRenderPassPause); it must not touch sample data
// it found before the pause.
//
// Threads: Scope and BRenderPassPause on the audio thread (one atomic add
// each, no lock, no allocation); waitForRenderPasses on any thread outside
// a pass (inside a pause counts as outside). The waiter sleeps in short
// steps: at most one block's render.

#include <atomic>
#include <cstdint>

class BRenderPasses {
public:
    // Listed for waitForRenderPasses while it lives. Control threads.
    BRenderPasses() noexcept;
    ~BRenderPasses();
    BRenderPasses(const BRenderPasses&) = delete;
    BRenderPasses& operator=(const BRenderPasses&) = delete;

    // One pass of the calling (audio) thread for the scope's lifetime.
    class Scope {
    public:
        explicit Scope(BRenderPasses& passes) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        BRenderPasses& passes_;
        BRenderPasses* outer_;
    };

    bool passUnderWay() const noexcept { return (count_.load(std::memory_order_seq_cst) & 1u) != 0; }
    // Passes begun and ended so far, times two (tests).
    uint32_t count() const noexcept { return count_.load(std::memory_order_seq_cst); }
    // Returns once the pass under way now, if any, has ended (at once when
    // none is, or when it is the calling thread's own).
    void waitForPassUnderWay() const noexcept;

private:
    friend class BRenderPassPause;
    friend void waitForRenderPasses() noexcept;
    void step() noexcept { count_.fetch_add(1, std::memory_order_seq_cst); }

    std::atomic<uint32_t> count_{0};
    // The list of all of them (render_passes.cpp).
    BRenderPasses* prev_ = nullptr;
    BRenderPasses* next_ = nullptr;
};

// Steps the calling thread out of its render pass for the scope's lifetime
// (nothing on a thread outside a pass).
class BRenderPassPause {
public:
    BRenderPassPause() noexcept;
    ~BRenderPassPause();
    BRenderPassPause(const BRenderPassPause&) = delete;
    BRenderPassPause& operator=(const BRenderPassPause&) = delete;

private:
    BRenderPasses* paused_;
};

// Waits for the pass under way of every BRenderPasses alive (one per
// engine; see above). It holds the list's own mutex meanwhile, which no
// render pass ever takes, so that a pass cannot end its engine under it.
void waitForRenderPasses() noexcept;
