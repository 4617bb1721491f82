#pragma once
// VoiceStreamState: a voice's sample reader state: its two 512-frame stream
// windows, the frames it still needs (for the region claims of streamed
// samples), its play position and direction, and the loop it plays. Each
// voice holds two: the reader state itself and the look-ahead's dry copy.
//
// Coordinates: positions and loop spans are play coordinates; in reverse
// play coordinate p stands for sample frame (frames - 1 - p). A window's
// start is always a sample frame; a window filled for reverse play holds its
// frames in reverse order (element k = frame start + 511 - k), so reading
// forward through it plays backwards.
//
// The window data are the voice's block buffers (BVoice::blockBuffers
// [channel][window]); the state reads them through its voice, so the
// engine's block buffer ring may move them (its resize repoints the voice)
// without the state going stale.
//
// Threads: the render thread that renders the voice. Nothing here
// allocates, locks or waits.

#include "engine/voices/play_position.h"

#include <cstdint>

class BEngine;
struct BVoice;

// The span one read honours: a loop in play coordinates (start == end: no
// span), which side wraps, and how.
struct LoopSpan {
    // Positions below start wrap back from the end side.
    static constexpr uint8_t kWrapBelow = 1;
    // Positions at or past end wrap to the start side.
    static constexpr uint8_t kWrapAbove = 2;

    int32_t start = -1;
    int32_t end = -1;
    uint8_t wrapFlags = 0;
    // Positions are reflected at the bounds instead of wrapped.
    uint8_t alternating = 0;
    // Taps at or past end read silence (the loop crossfade supplies them).
    uint8_t crossfaded = 0;

    void clear() noexcept { *this = LoopSpan(); }
    bool empty() const noexcept { return start == end; }
    // `position` wrapped (or, alternating, folded) into the span by its
    // flags; unchanged without a span or the flag of the side it lies on.
    // An alternating span folds by arithmetic over its period
    // 2 × (end - start), so far positions cost no more than near ones; an
    // alternating span whose end does not lie above its start leaves every
    // position unchanged.
    int32_t wrap(int32_t position) const noexcept
    {
        // A plain loop's positions inside it or less than its length past a
        // bound (where the reads meet it, several times a loop pass) wrap
        // here; the rest take the call.
        if (!alternating && end > start) {
            const int64_t p = position;
            const int64_t length = int64_t(end) - start;
            if (p >= start && p < end)
                return position;
            if ((wrapFlags & kWrapAbove) && p >= end && p - end < length)
                return int32_t(start + (p - end));
            if ((wrapFlags & kWrapBelow) && p < start && start - p < length)
                return int32_t(end - (start - p));
        }
        return wrapFar(position);
    }
    // wrap for every span and position.
    int32_t wrapFar(int32_t position) const noexcept;
};

struct VoiceStreamState {
    static constexpr int32_t kWindowFrames = 512;
    static constexpr int32_t kMaxChannels = 16;
    // The loop index of "no loop".
    static constexpr int32_t kNoLoop = 8;

    // The frames a reader still needs: front the furthest frame it touched
    // ahead, back the earliest still needed (sample frames, -1 none), then
    // the same pair as the region claims last saw it.
    struct NeededRange {
        int32_t front = -1;
        int32_t back = -1;
        int32_t claimedFront = -1;
        int32_t claimedBack = -1;
    };

    // Back pointers: the engine (region claims, underrun count) and the
    // voice (sample, frame count, block buffers).
    BEngine* engine = nullptr;
    BVoice* owner = nullptr;
    // Per window the lowest sample frame it holds (-1 empty).
    int32_t windowStart[2] = {-1, -1};
    NeededRange primary;
    NeededRange secondary;
    // Set while the look-ahead runs: positions move, windows are recorded
    // and regions claimed, but no audio is written.
    uint8_t dryRun = 0;
    // Reads store their needed range in the secondary pair (the loop
    // crossfade's reads of the earlier material).
    uint8_t secondaryRead = 0;
    // Per window: filled for reverse play. A window counts only for the
    // direction it was filled in.
    uint8_t windowReverse[2] = {0, 0};
    // The loop crossfade's span (play coordinates; -1 none).
    int32_t crossfadeStart = -1;
    int32_t crossfadeEnd = -1;
    // The window the last fill went to.
    int32_t activeWindow = 0;
    // Index 0 .. 7 of the zone loop being played; kNoLoop none.
    int32_t currentLoop = kNoLoop;
    PlayPosition position;
    // Positive forward, negative reverse.
    int32_t direction = 1;
    // Frames of the voice's first block before the note begins (silent).
    int32_t startOffset = 0;
    // Below 1 endless; otherwise the passes still to play of the loop.
    int32_t loopPasses = 0;
    // The voice has wrapped in the current loop at least once.
    uint8_t inLoop = 0;
    // The current loop's start and length, clamped to the sample (length
    // at least 4).
    int32_t loopStart = 0;
    int32_t loopLength = 0;
    // Per window: filled with silence because its stream region had not
    // arrived; the next lookup of it refills it.
    uint8_t windowRefill[2] = {0, 0};

    // Empties both windows and clears the needed ranges, flags, positions
    // and counters; the back pointers are cleared too.
    void reset() noexcept;
    // Binds the state to its engine and voice.
    void bind(BEngine* engineBack, BVoice* voice) noexcept
    {
        engine = engineBack;
        owner = voice;
    }
    // A whole copy of `source` (windows, needed ranges, flags, loop, play
    // position, direction, start offset, passes, in-loop flag, loop bounds).
    void copy(const VoiceStreamState& source) noexcept { *this = source; }

    bool reverse() const noexcept { return direction < 0; }
    // The owner's sample frame count and channel count (0 without a sample).
    int32_t frameCount() const noexcept;
    int32_t channelCount() const noexcept;
    // Play coordinate <-> sample frame (the same mirror both ways).
    int32_t sampleFrame(int32_t position) const noexcept
    {
        return reverse() ? frameCount() - 1 - position : position;
    }

    // Stores the needed range of the last read: both ends clamped to
    // [0, frames - 1] and mirrored to sample frames in reverse play, in the
    // primary pair or, while secondaryRead is set, the secondary one. For a
    // streamed sample the state's region claims then follow the range.
    void setNeededRange(int32_t front, int32_t back) noexcept;
    // True when setNeededRange only stores the range (a sample held in
    // memory, or streamed with its one region resident): the state after
    // several calls is then the last call's alone.
    bool neededRangeOnlyStored() const noexcept;

    // 0 or 1, the window holding play position `position` in the present
    // direction, or -1.
    int32_t windowHolding(int32_t position) const noexcept;
    // Frames readable from `position` on in window `window` (0 when it does
    // not hold it).
    int32_t framesAvailable(int32_t window, int32_t position) const noexcept;
    // The element of `position` in window `window` (-1 when it does not
    // hold it).
    int32_t elementIndex(int32_t window, int32_t position) const noexcept;
    // The data of window `window` for channel `channel` (the voice's block
    // buffer), or null when the voice has none.
    float* windowData(int32_t window, int32_t channel) const noexcept;
};
