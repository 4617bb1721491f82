#pragma once
// The voice insert chain: every playing voice carries its own copies of its
// group's eight insert effects, and ProcessVoiceInsertChain runs them for
// one voice and one block, in place in the render thread's channel buffers.
// The group's amplifier position splits the chain: the voice render runs
// the pre-amplifier part, applies the amplifier, then runs the
// post-amplifier part with the channel count the pre part returned.
//
// For each live slot (an effect copy whose owner, the group-level instance
// it was cloned from, is not bypassed) the chain passes the signal flag on,
// binds the modulation buffers the voice's modulators wrote for the slot,
// sets channel counts and buffers, processes, serves the meter taps and,
// while profiling, adds the slot's CPU load to the group's parameter block.
//
// Modulation entries are matched against the thread's voice stamp (the
// second counter of its stamp pair, advanced after every voice), never the
// block stamp: a second voice on the thread must not take the first one's
// buffers.
//
// Threads: the render thread that renders the voice (the audio thread or an
// auxiliary render thread); it touches only the voice, the voice's effect
// copies and the thread's own rows of the engine's tables. No allocation, no
// lock; CPU loads are written without a lock and read after the block.

#include <cstdint>
#include <span>

class BDsp;
class BEffectBase;
class BFXDataCollector;
class BFXMeterChain;
struct BRenderContext;
struct BVoice;

// What the chain needs of the engine's block render and send routing.
class BVoiceChainServices {
public:
    // Whether slot CPU times are measured now (profiling on and an
    // instrument open in the editor); `all` as the engine's query takes it.
    virtual bool isProfiling(bool all) const noexcept = 0;
    // The current block's length in milliseconds, the divisor of a slot's
    // load.
    virtual double blockDurationMs() const noexcept = 0;
    // The voice send processor of a Send Levels slot: sends the voice's
    // audio (`channels`, the chain's incoming count, in `engine`'s channel
    // buffers of the thread) at the slot's send levels; `stamp` is the thread's voice
    // stamp, `tap` the slot's Send Levels collector or null.
    virtual void sendVoice(BDsp& engine, BRenderContext& context, uint32_t stamp, BVoice& voice, int32_t frames,
                           int32_t channels, BEffectBase& effect, int32_t slot, BFXDataCollector* tap) noexcept = 0;

protected:
    ~BVoiceChainServices() = default;
};

// The modulation destinations an effect of `classId` (family 4: class byte
// in bits 8..15, subtype in bits 0..7) is given, in binding order; empty for
// classes that take none (Send Levels reads its own).
std::span<const int32_t> voiceChainModulationDestinations(int32_t classId) noexcept;

// Runs the pre-amplifier (`pre`) or post-amplifier part of `voice`'s insert
// chain for `frames` frames (1 .. 1,024) of `channels` channels (1 .. 16) in
// the channel buffers of the thread named by `context` (its threadIndex).
// The pre part covers slots 0 up to the group's amplifier position (all
// eight without a group), the post part the rest (none without a group).
// `taps` is the program's collector list for group insert slots (null:
// none); `services` may be null (no profiling, no sends). Answers the number
// of channels that leave the chain: the first live Surround Panner's output
// count or, for a Stereo Modeller, 2 on a mono voice; else `channels`.
// A context whose thread the engine does not have runs nothing.
//
// A job offered in context.sectionJobOffer goes to the range's last live
// effect alone, when no tap collects from it and nothing is profiled; an
// effect that takes it (context.sectionJobTaken) has not run its filter
// yet, so the voice's chain signal is left for the caller to set from the
// effect's isSounding once the job has run. The offer is withdrawn on
// return.
int32_t ProcessVoiceInsertChain(BDsp& engine, BVoiceChainServices* services, BRenderContext& context, BVoice& voice,
                                int32_t frames, int32_t channels, bool pre, const BFXMeterChain* taps) noexcept;

// Whether the voice's insert chain still sounds after the block's parts
// have run: the signal flag the post part's last live slot left; false
// without a live slot after the amplifier and for an audition voice, which
// runs no chain. A voice whose source has ended lives on while this holds.
bool VoiceInsertChainSounds(const BVoice& voice) noexcept;
