#pragma once
// The voice sample-frame readers: once per block renderSamplerVoice works
// out the voice's pitch ratio and walks the block in pieces (straight play,
// loop passes, the jump at a loop end, the move to the next loop, the sample
// end); fetchVoiceFrames reads each piece with one of four readers:
// copyFramesUnity (ratio 1: whole frames copied), readFramesLagrange (4-point
// Lagrange interpolation), readFramesSinc (windowed sinc from the voice's
// tables) and skipFramesLookAhead (a dry run: positions move and stream
// regions are claimed, nothing is written). Every reader reads through the
// voice's two stream windows (voice_window_fill.h); taps outside the sample
// read 0.
//
// For a streamed sample a look-ahead (a dry copy of the reader state) runs
// about one region of source frames ahead of the voice, so that the regions
// the voice will need are claimed before it gets there (runVoiceLookAhead).
//
// Threads: the render thread that renders the voice. Nothing here
// allocates, locks or waits.

#include "engine/voices/voice_stream_state.h"

#include <cstdint>

class BEngine;
class BSample;
struct BRenderContext;
struct BVoice;

// "Not unity": |ratio - 1| above this.
inline constexpr float kUnityTolerance = 0.0001f;

// Renders `frames` (1 .. 1,024) frames of the voice into the voice channel
// buffers of the context's thread (BDsp::voiceBuffersA; the loop crossfade
// reads into voiceBuffersB). The pitch comes from the voice and the
// context's per-frame or constant pitch. `loopStartMod` and `loopEndMod`
// (optional, one value per 32 frames, a fraction of the sample length)
// move the loop points; `advanced` (optional) receives the source frames the position
// moved, to the nearest whole frame. False when a read failed (the caller
// frees the voice); a voice that reached its sample end gets fade state 3.
bool renderSamplerVoice(BEngine& engine, BRenderContext& context, BVoice& voice, const float* loopStartMod,
                        const float* loopEndMod, int32_t frames, int32_t* advanced) noexcept;

// The current loop's bounds in play coordinates (BVoice::loopBounds) for
// the 32-frame step at output frame `done`: moved by the loop-start and
// loop-length modulation (one value per 32 frames, a fraction of the
// sample's `total` frames; null: none), then held inside the sample and to
// at least 4 frames.
void modulatedLoopBounds(const BVoice& voice, int32_t total, const float* loopStartMod, const float* loopEndMod,
                         int32_t done, int32_t& loopStart, int32_t& loopEnd) noexcept;

// Fills output frames [done, limit) of `channels` from `position`, stopping
// at `endLimit`, honouring `span`; answers the frames produced (fewer: the
// end limit was reached), or -1 on failure with [done, limit) of every
// channel zeroed (nothing is touched in a dry run).
int32_t fetchVoiceFrames(BEngine& engine, BRenderContext& context, BVoice& voice, bool notUnity,
                         PlayPosition& position, int32_t endLimit, const LoopSpan& span, float ratio,
                         float* const* channels, int32_t limit, int32_t done) noexcept;

// Runs the look-ahead of a streamed sample's voice for `frames` output
// frames (the first block adds one region's worth); `got` receives the
// source frames it moved. Nothing for a memory sample or a voice in a dry
// run.
void runVoiceLookAhead(BEngine& engine, BRenderContext& context, BVoice& voice, bool firstBlock, int32_t frames,
                       int32_t* got) noexcept;

// A short loop's frames as the Lagrange reader copies them for one pass
// (the loop with the frame before its start and the two after its end,
// wrapped as the span wraps them), kept for the passes after it in the same
// walk: a pass reads from it while the state, sample, span and channels are
// those it was copied for and the windows hold what they held then (the
// same starts, directions and refill marks: a window filled again from the
// same start holds the same frames). The voice render keeps one for its
// walk over a block (BRenderContext::loopCopy); rows are written only by a
// pass that copies.
struct LoopFrameCopy {
    // The longest loop copied, with the frame before it and the two after.
    static constexpr int32_t kFrames = 260;
    static constexpr int32_t kChannels = 2;
    // A row's room: the loop's frames once, then (for the passes read along
    // them, below) again and again as far as they are needed; one channel
    // takes the room of both.
    static constexpr int32_t rowFrames(int32_t channels) noexcept
    {
        return channels > 1 ? kFrames : kChannels * kFrames;
    }

    // What the rows hold (state null: nothing, and the rest unset: a walk
    // that plays no short loop writes nothing but this).
    const VoiceStreamState* state = nullptr;
    const BSample* sample;
    int32_t windowStart[2];
    uint8_t windowReverse[2];
    uint8_t windowRefill[2];
    int32_t direction;
    int32_t channels;
    int32_t spanStart;
    int32_t spanEnd;
    uint8_t wrapFlags;
    uint8_t alternating;
    // How many of each row's frames are written: the loop's own rows, and
    // where a read went along the later passes the loop's frames repeated
    // after them, so that row i + length holds what row i does.
    int32_t rowsFilled;
    float cells[kChannels * kFrames];
    // Channel c's row of a copy of `channels` channels.
    float* row(int32_t c, int32_t channels) noexcept { return cells + c * rowFrames(channels); }

    // Set by the walk when it counts the frames its block moved for no
    // caller and its loop points are not modulated: a read that takes its
    // taps from these rows may then go on with an endless plain loop's
    // passes after its own (those the walk would read next with the same
    // span and rows, each from a loop's length before where the one before
    // it ended), as many as the block has room for, where no streamed
    // look-ahead reads those frames either. A short loop is passed several
    // times a block, and a call a pass cost more than its frames.
    uint8_t morePasses = 0;
};

// The readers. `out` holds one pointer per sample channel at the first
// output frame (null in a dry run); `multipliers` (optional) one ratio
// factor per output frame. Each lowers `framesToDo` by what it produced and
// moves `position`, stopping at `endLimit`; false only when a window fill
// failed.
bool copyFramesUnity(const BSample& sample, BRenderContext& context, VoiceStreamState& state, float* const* out,
                     float ratio, const float* multipliers, int32_t& framesToDo, PlayPosition& position,
                     int32_t endLimit, const LoopSpan& span) noexcept;
bool readFramesLagrange(const BSample& sample, BRenderContext& context, VoiceStreamState& state, float* const* out,
                        float ratio, const float* multipliers, int32_t& framesToDo, PlayPosition& position,
                        int32_t endLimit, const LoopSpan& span) noexcept;
bool readFramesSinc(const BSample& sample, BRenderContext& context, VoiceStreamState& state, float* const* out,
                    float ratio, const float* multipliers, int32_t& framesToDo, PlayPosition& position,
                    int32_t endLimit, const LoopSpan& span) noexcept;
bool skipFramesLookAhead(const BSample& sample, BRenderContext& context, VoiceStreamState& state,
                         float* const* out, float ratio, const float* multipliers, int32_t& framesToDo,
                         PlayPosition& position, int32_t endLimit, const LoopSpan& span) noexcept;

// Where output frame k of one read at a constant pitch lies: `fraction` +
// k × `ratio` frames past the read's first frame. Computed, never summed,
// so that the positions do not drift over a read and do not depend on how
// the read is split; each read starts again from the exact play position.
inline double readPosition(double fraction, double ratio, int32_t k) noexcept
{
    return fraction + double(k) * ratio;
}
// The play position `relative` frames past frame `first`.
PlayPosition positionAfter(int32_t first, double relative) noexcept;

// The four weights of fraction x.
void lagrangeWeights(float x, float& c0, float& c1, float& c2, float& c3) noexcept;
