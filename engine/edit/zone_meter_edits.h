#pragma once
// The loop editor's writes of a zone's meter and length: the time
// signature the grid and the tempo are counted in, and the played range
// fitted to a length in bars, beats and thousandths of a beat.
//
// Threads: GUI thread; each takes the instrument's slot lock.

#include <cstdint>

class BEngine;

// The zone's time signature: the numerator held to 1 .. 99, the
// denominator to 1 .. 64; a fixed grid is laid out again on the new
// measure. 0; -1 without the zone (nothing changed).
int32_t setZoneMeasure(BEngine& engine, int32_t address, int32_t zone, int32_t numerator, int32_t denominator);

// The zone's played range fitted to `bars` bars, `beats` beats and
// `thousandths` of a beat (each at least 0) at the zone's own tempo
// (BZone::setZoneBeatLength). 0; -1 without the zone, its sample or a
// tempo (nothing changed).
int32_t setZoneLength(BEngine& engine, int32_t address, int32_t zone, int32_t bars, int32_t beats,
                      int32_t thousandths);
