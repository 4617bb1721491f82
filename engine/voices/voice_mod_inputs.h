#pragma once
// Per-voice steps of the voice render that feed a voice's modulators and
// position from this block's modulation buffers: the inputs of the
// modulators that are modulated themselves, the one-time "play pos" move,
// and the zone envelopes, which run at the speed the voice plays its
// sample.
//
// A modulation buffer counts only when its entry in the render thread's
// BModBufferManager carries `stamp`, the thread's current voice serial.
//
// Threads: the render thread `thread` that renders the voice; they touch
// only that voice, that thread's manager and speed buffer. Nothing here
// allocates or waits.

#include <cstdint>

struct BVoice;
class BEngine;
class BContMod;
struct BModBufferManager;

// The class predicates of a modulator as bits, asked once per object and
// kept in its classFacts from then on.
enum BModClassFact : uint16_t {
    kModFactsKnown = 1u << 0,
    kModFactLfo = 1u << 1,
    kModFactEnvelope = 1u << 2,
    kModFactZoneEnvelope = 1u << 3,
    kModFactStepInputs = 1u << 4,
    kModFactVoiceAudio = 1u << 5,
    kModFactSpeedInput = 1u << 6,
    kModFactPulseWidth = 1u << 7,
    kModFactAHDSR = 1u << 8,
    kModFactDBD = 1u << 9,
    kModFactFlexible = 1u << 10,
};
// Bits 11 .. 15: the class's target count (1 .. 16).
inline constexpr int32_t kModFactTargetShift = 11;

// The class facts of `mod` (kModFactsKnown always set), computed on the
// first call. Render thread.
uint16_t modulatorClassFacts(BContMod& mod) noexcept;

// The target count kept in `facts`.
constexpr int32_t modulatorTargetCount(uint16_t facts) noexcept
{
    return facts >> kModFactTargetShift;
}

// Whether a modulator of a class with `facts` takes any input that
// bindVoiceModulatorInputs hands over (the sources take none).
constexpr bool modulatorTakesInputs(uint16_t facts) noexcept
{
    return (facts & (kModFactSpeedInput | kModFactLfo | kModFactStepInputs | kModFactEnvelope)) != 0;
}

// Hands modulator slot `slot` of the voice the buffers of the destinations
// that modulate it (null where this block has none): frequency (19) for a
// modulator with a speed input; phase (164) and, with a pulse width, pulse
// width (20) for an LFO; steps 125 .. 156 for the step modulator; stage
// times for an envelope that takes them (AHDSR 168, 169, 170, 173, 171;
// DBD 175, 178, 176; flexible times 190 .. 197 and levels 180 .. 187). The
// entries are looked up at destination × 16 + the slot's sub-index.
void bindVoiceModulatorInputs(BEngine& engine, int32_t thread, BVoice& voice, uint32_t stamp, int32_t slot) noexcept;
// The same for a modulator the caller already holds: its class facts
// (modulatorClassFacts), the render thread's buffer set and the modulator's
// group position (the slot's sub-index), which the voice's modulator walk
// has in hand for every modulator it runs.
void bindModulatorInputs(BContMod& modulator, uint16_t facts, BModBufferManager& pool, uint32_t stamp,
                         int32_t position) noexcept;

// Once per voice: moves the play position by the "play pos" modulation
// (destination 160) of this block, trunc(range × first value + 0.5) frames,
// range being the zone's start-modulation range; a result before the
// sample goes to 0, one at or past its end to the last frame. Nothing for a
// preview voice, a voice without a zone, or without the buffer (the voice
// still counts as moved). A changed whole frame re-seats the voice's source
// mode.
void applyPlayPositionModulation(BEngine& engine, int32_t thread, BVoice& voice, uint32_t stamp) noexcept;

// Prepares the zone envelope in modulator slot `slot` for a block of
// `frames`: its record, a reversed voice's end frame, on the first block
// the voice's play position, and its rate (the voice's pitch when
// `speedFromVoice`, without a source mode or in source modes 6 .. 8, else
// the source mode's speed; 1 when the record's speed is not locked), with
// the thread's per-32-frame speed modulation when this block has one. False
// when the slot holds no zone envelope.
bool prepareZoneEnvelope(BEngine& engine, int32_t thread, BVoice& voice, bool speedFromVoice, uint32_t stamp,
                         int32_t slot, int32_t frames) noexcept;
