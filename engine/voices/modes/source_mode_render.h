#pragma once
// The per-block glue between the voice render and a voice's source-mode
// copy: it composes the voice's pitch ratio, hands the machine its
// modulation buffers, loop points and sample end, picks the unity,
// constant-ratio or per-frame-ratio render, then mirrors the machine's
// position into the voice, ends the voice when the machine stopped, and
// zeroes the frames the machine left.
//
// Each renders `frames` frames into the voice buffers of the context's
// thread (BDsp::voiceBuffersA; the thread's second set is the machines'
// scratch) and answers true; the voice's end shows as fade state 3.
//
// Threads: the render thread that renders the voice. Nothing here
// allocates, locks or waits.

#include "engine/voices/voice_limits.h"

#include <cstdint>

class BEngine;
struct BRenderContext;
struct BVoice;

// "S1200 machine" and "MP60 machine": steps of at most 32 frames, never
// past the loop end, jumping the machine back at it. `loopStartMod` and
// `loopEndMod` (one value per 32 frames, a fraction of the sample length;
// null: none) move the loop points as in plain playback.
bool renderVintageMachineVoice(BEngine& engine, BRenderContext& context, BVoice& voice, const float* loopStartMod,
                               const float* loopEndMod, int32_t frames) noexcept;

// "tone machine", "time machine" and "time machine 2": the machine gets the
// speed modulation (and the grain-size modulation, or the pitch modulation
// as period factors), the loop bounds (-1, -1 without a loop that takes
// part; the start at most the sample's length - 4, no loop under 4 frames)
// and the end of source; the tone machine its period from the voice pitch
// and its base frequency. A loop jump counts one of the voice's loop
// passes down.
bool renderGrainMachineVoice(BEngine& engine, BRenderContext& context, BVoice& voice, int32_t frames) noexcept;

// "zeze rerovaz odu" (the time machine pro): the machine renders at the
// voice's pitch with its speed modulation; the voice's play position moves
// by what the output stands for in source frames and is folded back into an
// active loop by arithmetic (no fold for a loop without length).
bool renderTimeMachineProVoice(BEngine& engine, BRenderContext& context, BVoice& voice, int32_t frames) noexcept;

// The play position `position` folded into the loop [start, end): positions
// at or past the end come back by whole loop lengths; unchanged for a loop
// of length 0 or less, or a position before the end.
int32_t foldIntoLoop(int32_t position, int32_t start, int32_t end) noexcept;

// "beat machine".
bool renderSliceMachineVoice(BEngine& engine, BRenderContext& context, BVoice& voice, int32_t frames) noexcept;

// The voice render's source-mode step: the glue of the voice's subtype.
// Modes without a render here play silence and end the voice's playback
// (false).
bool playSourceModeVoice(BEngine& engine, BRenderContext& context, BVoice& voice, int32_t subtype,
                         const float* loopStartMod, const float* loopEndMod, int32_t frames) noexcept;

// The time machine pro's slots as the voice start's limits see them: a
// voice needs a slot of its copy's kind, another voice holds one while its
// copy is bound, and the ready slots are counted as they were before the
// starting voice took its own, so that a new voice steals only when fewer
// than the two spares remained.
class TimeMachineProSlots final : public BPooledPlaybackObjects {
public:
    explicit TimeMachineProSlots(const BVoice& starting) noexcept : starting_(starting) {}
    int32_t pooledKind(const BVoice& voice) noexcept override;
    int32_t freeEntries(const BProgram& program, int32_t kind) noexcept override;

private:
    const BVoice& starting_;
};
