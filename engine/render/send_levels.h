#pragma once
// The Send Levels effect's feeds. The effect does not change the signal
// of its chain: at its place in the chain it feeds the signal into other
// effects of the instrument, at eight send levels into the instrument's
// eight send effects and at seventeen side-chain levels into the side-chain
// inputs of the compressors of the 16 buses (side-chain targets 0 .. 15)
// and of the instrument's insert chain (target 16).
//
// FeedVoiceSends serves a group's chain running for one voice; the voice
// render's chain services call it. FeedChainSends serves a bus chain or the
// insert chain; the rack-slot pass's chain send processor calls it.
//
// Per target the level moves from its running level (the level reached at
// the end of the last block) towards its target level over the block and
// the level reached becomes the running level. A target whose two levels
// are both below 2^-16, with no modulation, costs nothing. A container
// takes side-chain input only when its first compressor of type 23 or 25
// in slot order has its external side-chain switch on.
//
// Where the feed goes:
// - a target that keeps its own side buffer gets the fed channels (in the
//   thread's effect scratch) with the latency so far and the frames to
//   cover (the voice's start offset included);
// - otherwise the target's per-thread input buffer set: the first feeder
//   in a block (framesWritten 0 or less) overwrites, cleared up to the
//   voice's start offset, later ones add; the set's written count becomes
//   at least the frames plus the start offset. A bypassed target is only
//   cleared when first written.
//
// Threads: the render thread that renders the voice or the chain; every
// target buffer is the thread's own. No allocation, no lock, no wait.

#include "chain_run.h"
#include "engine/effects/effect_basic.h"
#include "engine/voices/voice_insert_chain.h"

#include <cstdint>

class BDsp;
class BInsertBus;
class BFXDataCollector;
struct BRenderContext;
struct BVoice;

// Level pairs below this on both sides feed nothing.
inline constexpr float kSilentSendLevel = 1.0f / 65536.0f;

// Feeds `voice`'s audio (`channels` channels of `frames` frames in the
// thread's work buffers, engine.voiceBuffersA[context.threadIndex]) at the
// levels of `effect`, the Send Levels copy in slot `slot` of the voice's
// group chain, modulated by the voice's send and side-chain destinations
// for that slot (stamped `stamp`). Nothing without program and group.
// `display` may be null. Answers `slot`.
int32_t FeedVoiceSends(BDsp& engine, BRenderContext& context, uint32_t stamp, BVoice& voice, int32_t frames,
                       int32_t channels, BEffectSends& effect, int32_t slot, BFXDataCollector* display) noexcept;

// Feeds a chain's audio (`count` channels of `frames` frames) at the levels
// of `effect`, a Send Levels effect of `chain` (a bus, or the insert chain
// with index -1) after `latency` frames of the chain's earlier slots.
// Without modulation. `display` may be null.
void FeedChainSends(BInsertBus& chain, BRenderContext& context, BEffectSends& effect, float* const* channels,
                    int32_t count, int32_t frames, int32_t latency, BFXDataCollector* display) noexcept;

// Whether `chain` holds a side-chain compressor (type 23 or 25, the first
// found in slot order) with its external side-chain switch on.
bool HasSideChainCompressor(const BInsertBus& chain) noexcept;

// The voice chain services a voice render without its own uses: no
// profiling, and the real voice feed.
BVoiceChainServices& DefaultVoiceChainServices() noexcept;

// The chain send processor every rack-slot pass uses: FeedChainSends.
BChainSendProcessor& ChainSendLevels() noexcept;
