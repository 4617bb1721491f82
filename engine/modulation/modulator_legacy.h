#pragma once
// Two properties of internal modulators that older stored blocks are
// converted with.
//
// Threads: pure functions of the block, called by whoever owns it.

#include <cstdint>

class BParInternalMod;

// True for an LFO (1), step modulator (3) or glide (5), and for an envelope
// (2) of the DBD kind (2): their signal swings both ways.
bool isBipolarModulator(const BParInternalMod& block) noexcept;

// For an LFO whose LFO part is older than 0x0070 (others: nothing): the
// normalise-multi flag is set; a sine starts at phase 0.5, a triangle at
// 0.75; a rectangle toggles the inverted flag (2) of every target up to the
// target count (0..16); other waveforms keep their phase.
void legacyLfoFixup(BParInternalMod& block, uint16_t lfoVersion) noexcept;
