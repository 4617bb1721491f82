#pragma once
// What the instrument effect chains, the send positions and the output
// strips share when they run a position: the effect kind of a class id, the
// clock their loads are measured with, and the service of the meter taps
// (BFXDataCollector) keyed to a position.
//
// A chain position's taps are keyed with the instrument address (or 8192 +
// strip for an output strip), group -1, the chain (0 .. 15 a bus chain, -1
// the insert chain or a strip, -2 the send positions), the position and the
// effect kind.
//
// Render threads: no allocation, no lock.

#include <cstdint>

class BEffectBase;
class BFXDataCollector;
class BFXMeterChain;

// The effect kind (class byte) of a module class id: bits 8 .. 15.
constexpr int32_t chainEffectKind(int32_t classId) noexcept { return (classId >> 8) & 0xFF; }

// The clock's time in milliseconds (currentClock).
double clockMilliseconds() noexcept;

// The last tap of `taps` in list order with that key; null when none (or
// for null taps).
BFXDataCollector* lastMatchingTap(const BFXMeterChain* taps, int32_t address, int32_t chain, int32_t position,
                                  int32_t kind) noexcept;

// Services the taps with that key in list order: a channel-meter tap (when
// `withChannels`) takes `count` channels of `frames` frames at gain 1.0, a
// single-value tap (when `withValues`) the effect's meter source. Taps not
// in use are passed over.
void serviceTaps(const BFXMeterChain* taps, int32_t address, int32_t chain, int32_t position, int32_t kind,
                 const BEffectBase& effect, int32_t count, int32_t frames, const float* const* channels,
                 bool withChannels = true, bool withValues = true) noexcept;

// Moves every tap of `taps` with the address, group -1 and `chain` on to a
// new period (block).
void advanceTaps(const BFXMeterChain& taps, int32_t address, int32_t chain) noexcept;
