#pragma once
// The modulation of a Fusion program in the target model: its table of
// routes (source, destination, amount), and the envelopes and LFOs that
// routes name as sources.
//
// Header (image offsets): 8 format number, 10 header length in words beyond
// the first 8 bytes (H = value × 4 + 8), 16 / 18 / 20 the route, envelope
// and LFO record sizes in words, 34 / 36 / 38 their counts. A program of
// format 0 with H of 8 or less has the old layout: H 52, records of 108, 40
// and 36 bytes, the route count at 48, and one envelope (LFO) more than the
// highest index that a route of source 7 (8) names. Routes lie at 80 + r × A
// (old layout 52 + 108 r), envelopes at H + N1 × A + e × B, LFOs behind them.
//
// Route record: 0 source, 4 source index, 8 destination, 12 destination
// index (for destinations 24 to 29 its low byte is the oscillator, or 100 +
// n: the oscillator of route n), 16 amount (float, ±1 full range).
// Envelope: 4 delay, 12 mode byte, 16 attack, 20 decay, 24 sustain level, 32
// release. LFO: 4 delay, 8 waveform 0..3, 20 second time, 24 rate, 32 sync
// 0..12. Times and rates are normalised (FusionTimeToSeconds).
//
// The first route to reach an LFO slot (pitch, volume, cutoff: lfo1, lfo2,
// lfo3) or an envelope (pitch, filter, amplitude) wins; LFO and envelope
// routes to other destinations are dropped. Every other route becomes one
// routing, its amount in cents (±2400) for pitch, else in ±1000, each held
// to its range.
//
// Threads: the conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

namespace morvex {

// The table layout of a program image.
struct FusionTableSizes {
    int32_t headerBytes = 0;   // H
    int32_t routeBytes = 0;    // A
    int32_t envelopeBytes = 0; // B
    int32_t lfoBytes = 0;      // C
    int32_t routes = 0;        // N1
    int32_t envelopes = 0;     // N2
    int32_t lfos = 0;          // N3
    bool oldLayout = false;
};

FusionTableSizes GetFusionTableSizes(const ByteArray& image);
// Image positions of route r, envelope e and LFO l (past the image for an
// index beyond the tables; fields there read as 0).
int64_t GetFusionRoute(const FusionTableSizes& sizes, int32_t r);
int64_t GetFusionEnvelope(const FusionTableSizes& sizes, int32_t e);
int64_t GetFusionLFO(const FusionTableSizes& sizes, int32_t l);

// Target modulation source of a Fusion source and index (0: none; 9 an
// envelope, 7 an LFO).
int32_t ModSrcTypesFusion(int32_t source, int32_t index);
// Target destination of a Fusion destination (0: not converted).
int32_t ModDestTypesFusion(int32_t destination);

// The oscillator that the route at `routeAt` belongs to: for destinations
// 24 to 29 the one its index names (following 100 + n references at most
// once per route of the table: a cycle belongs to no oscillator), for 1 to
// 3, 8 to 19, 30 and 31 `oscillator`, else -1.
int32_t GetRouteOscNum(const ByteArray& image, int64_t routeAt, int32_t destination, int32_t oscillator);

// The LFO record at `at` into slot 0, 1 or 2 (lfo1, lfo2, lfo3), marked on.
// A waveform code outside 0..3 gives a triangle, a sync code above 12 no
// sync.
void ConvertFusionLFO(const ByteArray& image, int64_t at, int32_t slot, CZantrelStruct& model);
// The envelope record at `at` into envelope 0 pitch, 1 filter (which also
// switches the filter on) or 2 amplitude, the depth from `amount`.
void ConvertFusionEnvelope(const ByteArray& image, int64_t at, int32_t envelope, float amount,
                           CZantrelStruct& model);

// The routes of oscillator `oscillator` into `model`.
void ConvertFusionRoutes(const ByteArray& image, int32_t oscillator, CZantrelStruct& model);

} // namespace morvex
