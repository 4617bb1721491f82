#pragma once
// The headless render harness: the block render and the event dispatch in
// the form of a plain loop, so that tests play notes through the real note
// dispatch, voice start, sample readers and voice fades without an audio
// device. Per block: the notes queued for it go to BEngine::dispatchNote;
// every active voice renders its frames into the render thread's channel
// buffers (renderSamplerVoice) and its fade into a gain buffer
// (BVoice::renderFade), and is added into the harness's output; a voice
// whose read failed or whose fade finished it is freed through the engine's
// voice free (which gives its stream claims back), and a note left without
// voices goes back to its pool.
//
// The output is sized up front and the block loop allocates nothing, so a
// test can count allocations around renderBlock.
//
// The harness installs its own voice start services (the voices' windows
// come from the engine's block buffer ring, which it sizes when empty) for
// its lifetime.
//
// Threads: the test thread plays the audio thread (render context 0).

#include "engine/model/engine.h"
#include "engine/model/engine_records.h"
#include "engine/model/sample.h"
#include "engine/render/render_context.h"
#include "engine/voices/block_buffer_ring.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_start.h"
#include "engine/voices/voice_window_fill.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace voicestest {

using ::claimVoiceWindows;
using ::releaseVoiceWindows;

// The voice start's services as the harness and the voice benchmark need
// them: the sample reading starts by claiming the voice's windows.
class WindowClaimingStartServices final : public BVoiceStartServices {
public:
    bool startSampleReading(BEngine& engine, BVoice& voice) noexcept override
    {
        return claimVoiceWindows(engine, voice);
    }
};

class VoiceRenderHarness {
public:
    static constexpr int32_t kMaxBlockFrames = 1024;
    static constexpr int32_t kMaxNotes = 64;

    // Renders into `outputChannels` output channels of `capacityFrames`
    // frames in all (voice channel c goes to output channel c).
    VoiceRenderHarness(BEngine& engine, int32_t outputChannels, int32_t capacityFrames);
    ~VoiceRenderHarness();
    VoiceRenderHarness(const VoiceRenderHarness&) = delete;
    VoiceRenderHarness& operator=(const VoiceRenderHarness&) = delete;

    // Queues a note-on of instrument `address` for the next block, `offset`
    // frames into it. The note record comes from the engine's note pool;
    // null when the pool or the harness's queue is full.
    BNoteRecord* noteOn(int32_t address, int32_t key, int32_t velocity, int32_t offset = 0);
    // Releases a note: each of its voices fades out over `fadeMs` and is
    // finished at the end of the fade.
    void release(BNoteRecord& note, float fadeMs);

    // One block of `frames` frames (1 .. 1,024): dispatch, render, mix,
    // free. Never allocates. Answers the voices rendered.
    int32_t renderBlock(int32_t frames) noexcept;
    // Blocks of `frames` until `total` frames were rendered or no voice
    // sounds and no note waits (when `untilSilent`); `afterBlock` runs after
    // each block with the frames rendered so far.
    void render(int32_t total, int32_t frames, bool untilSilent = false,
                const std::function<void(int32_t rendered)>& afterBlock = {});

    // Frames rendered so far, and output channel `channel` of them.
    int32_t renderedFrames() const noexcept { return rendered_; }
    const float* output(int32_t channel) const noexcept { return outputs_[size_t(channel)].data(); }
    std::vector<float> outputCopy(int32_t channel) const
    {
        const float* p = output(channel);
        return std::vector<float>(p, p + rendered_);
    }
    // Voices freed because their sample ended or their fade finished them,
    // and because a read failed.
    int32_t voicesFinished() const noexcept { return finished_; }
    int32_t readsFailed() const noexcept { return failedReads_; }
    // The voices now playing (the engine's voice list).
    int32_t activeVoices() const noexcept { return engine_.voicePool.inUseCount(); }
    BRenderContext& context() noexcept { return context_; }

private:
    void renderVoice(BVoice& voice, int32_t frames) noexcept;
    void freeVoice(BVoice& voice) noexcept;
    void dispatchQueued() noexcept;
    void returnSilentNotes() noexcept;

    BEngine& engine_;
    WindowClaimingStartServices services_;
    BRenderContext context_;
    int32_t outputChannels_;
    int32_t capacity_;
    int32_t rendered_ = 0;
    int32_t finished_ = 0;
    int32_t failedReads_ = 0;
    std::vector<std::vector<float>> outputs_;
    std::vector<float> gain_;
    // Notes queued for the next block, and the dispatched notes that may
    // still have voices.
    BNoteRecord* queued_[kMaxNotes] = {};
    int32_t queuedCount_ = 0;
    BNoteRecord* playing_[kMaxNotes] = {};
    int32_t playingCount_ = 0;
};

} // namespace voicestest
