/*
 * Plays queued notes block by block through the engine and mixes their voices into channels in
 * memory. A note moves from queued_ to playing_ when a block starts and goes back to the pool once
 * its voice list is empty. Voices render one after another through the same scratch buffers.
 * rendered_ is their common write position and moves on only after the whole block is mixed. The
 * engine must outlive the harness, whose destructor still hands voices and notes back to it.
 */
#include "engine/streaming/tests/voice_render_harness.h"

#include "engine/midi/note_dispatch.h"
#include "engine/voices/sample_frame_readers.h"
#include "engine/voices/voice.h"

#include <algorithm>
#include <cstring>

namespace voicestest {

VoiceRenderHarness::VoiceRenderHarness(BEngine& engine, int32_t outputChannels, int32_t capacityFrames)
    : engine_(engine)
    , outputChannels_(outputChannels)
    , capacity_(capacityFrames)
    , outputs_(size_t(outputChannels), std::vector<float>(size_t(capacityFrames) + kMaxBlockFrames, 0.0f))
    , gain_(kMaxBlockFrames, 1.0f)
{
    context_.threadIndex = 0;
    // Two windows per channel of 64 stereo voices.
    if (engine_.blockBuffers.size() == 0)
        engine_.resizeBlockBufferRing(2 * 64);
    engine_.setVoiceStartServices(&services_);
}

VoiceRenderHarness::~VoiceRenderHarness()
{
    // Voices go first, while the notes they are linked to are still in use. The services pointer
    // is cleared before services_ dies with the harness.
    while (BVoice* voice = engine_.voicePool.inUseHead())
        freeVoice(*voice);
    engine_.setVoiceStartServices(nullptr);
    for (int32_t i = 0; i < queuedCount_; ++i)
        engine_.eventPools.b.unlinkInUse(queued_[i]);
    for (int32_t i = 0; i < playingCount_; ++i)
        engine_.eventPools.b.unlinkInUse(playing_[i]);
}

BNoteRecord* VoiceRenderHarness::noteOn(int32_t address, int32_t key, int32_t velocity, int32_t offset)
{
    // Counting both arrays together keeps dispatchQueued within playing_, which it fills without a
    // check: with 60 notes playing and 4 queued, the next is refused.
    if (queuedCount_ + playingCount_ >= kMaxNotes)
        return nullptr;
    BNoteRecord* note = engine_.eventPools.b.allocate();
    if (!note)
        return nullptr;
    note->reset();
    note->address = address;
    note->key = key;
    note->velocity = velocity;
    note->startPosition = offset * 1024;
    queued_[queuedCount_++] = note;
    return note;
}

// The record goes back to the pool at the end of the block that leaves it without voices, so the
// reference must not be used after that.
void VoiceRenderHarness::release(BNoteRecord& note, float fadeMs)
{
    for (BVoice* voice = note.voices; voice; voice = voice->noteNext)
        voice->startFadeOut(0, fadeMs, true);
}

void VoiceRenderHarness::dispatchQueued() noexcept
{
    for (int32_t i = 0; i < queuedCount_; ++i) {
        engine_.dispatchNote(*queued_[i]);
        playing_[playingCount_++] = queued_[i];
    }
    queuedCount_ = 0;
}

void VoiceRenderHarness::returnSilentNotes() noexcept
{
    int32_t kept = 0;
    for (int32_t i = 0; i < playingCount_; ++i) {
        if (playing_[i]->voices)
            playing_[kept++] = playing_[i];
        else
            engine_.eventPools.b.unlinkInUse(playing_[i]);
    }
    playingCount_ = kept;
}

void VoiceRenderHarness::freeVoice(BVoice& voice) noexcept
{
    releaseVoiceWindows(voice);
    engine_.freeVoice(voice);
}

void VoiceRenderHarness::renderVoice(BVoice& voice, int32_t frames) noexcept
{
    const int32_t channels = voice.sample ? std::min(voice.sample->playback.channelCount, int32_t(BVoice::kMaxChannels))
                                          : 0;
    // Frames of the voice's first block before its note begins stay silent.
    int32_t& offset = voice.stream.startOffset;
    // With blocks of 128 frames an offset of 300 becomes 172, then 44; the third block skips 44
    // frames and renders 84. The fade does not advance while the voice waits.
    if (offset >= frames) {
        offset -= frames;
        return;
    }
    const int32_t skip = offset;
    offset = 0;
    const int32_t n = frames - skip;
    float* const* buffers = engine_.voiceBuffersA[context_.threadIndex];
    // The next voice reuses these buffers, and they are mixed even after a failed read, so old
    // samples must be cleared first.
    for (int32_t c = 0; c < channels; ++c)
        std::fill(buffers[c], buffers[c] + n, 0.0f);
    int32_t advanced = 0;
    const bool read = renderSamplerVoice(engine_, context_, voice, nullptr, nullptr, n, &advanced);
    const bool fading = voice.renderFade(engine_.dspSampleRate, n, gain_.data());
    const int32_t base = rendered_ + skip;
    for (int32_t c = 0; c < std::min(channels, outputChannels_); ++c) {
        float* out = outputs_[size_t(c)].data() + base;
        for (int32_t i = 0; i < n; ++i)
            out[i] += fading ? buffers[c][i] * gain_[size_t(i)] : buffers[c][i];
    }
    // A failed read comes first, so a voice whose fade finished in the same block is counted once,
    // as a failure.
    if (!read) {
        ++failedReads_;
        freeVoice(voice);
    } else if (voice.fadeState == BVoice::kFadeFinished) {
        ++finished_;
        freeVoice(voice);
    }
}

int32_t VoiceRenderHarness::renderBlock(int32_t frames) noexcept
{
    frames = std::clamp(frames, 1, kMaxBlockFrames);
    // With 900 of 1,000 frames rendered, a request for 256 gives 100. The next call returns before
    // the dispatch, so queued notes stay queued.
    if (rendered_ + frames > capacity_)
        frames = capacity_ - rendered_;
    if (frames <= 0)
        return 0;
    dispatchQueued();
    int32_t voices = 0;
    for (BVoice* voice = engine_.voicePool.inUseHead(); voice;) {
        // Taken before rendering, because renderVoice may free the voice and its list link with
        // it.
        BVoice* next = voice->tail.next;
        renderVoice(*voice, frames);
        ++voices;
        voice = next;
    }
    returnSilentNotes();
    rendered_ += frames;
    return voices;
}

void VoiceRenderHarness::render(int32_t total, int32_t frames, bool untilSilent,
                                const std::function<void(int32_t rendered)>& afterBlock)
{
    const int32_t end = std::min(capacity_, rendered_ + total);
    while (rendered_ < end) {
        renderBlock(std::min(frames, end - rendered_));
        if (afterBlock)
            afterBlock(rendered_);
        // Checked after the callback, so a note queued by afterBlock keeps the loop running.
        if (untilSilent && engine_.voicePool.inUseCount() == 0 && queuedCount_ == 0)
            break;
    }
}

} // namespace voicestest
