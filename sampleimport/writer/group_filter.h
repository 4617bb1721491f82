#pragma once
// A group's insert-effect section: empty when the zone's filter is off,
// otherwise one effect holding the filter, with the source's cutoff in Hz
// turned into the program's normalised cutoff (0 to 1) by searching the
// program's cutoff curve in steps of 0.001.
//
// Threads: any thread; no state.

#include "sampleimport/writer/text_buffer.h"

#include <cstdint>

namespace morvex {

class CZantrel;
class CZantrelStruct;

// e^x by its series to the eighth power, in single precision; exactly 1
// for |x| < 0.0001.
float ExpSeries(float x);

// The program's cutoff curve at position x (0 to 1) for sample rate `rate`
// and curve shape `shape` (0 to 9, the filter type code; others read as
// 3): multiplied by rate × 0.31787404 it gives Hz, from about 43.7 Hz at 0
// to about 21,887 Hz at 1 for the factor 0.99. A rate of 0 gives infinity
// or not-a-number.
float FilterCutoffCurve(float x, int32_t rate, int32_t shape);
inline float CutoffToFrequency(float x, int32_t rate, int32_t shape) { return FilterCutoffCurve(x, rate, shape); }

// The curve code of a filter type (0 lp, 1 hp, 2 bp, 3 br) with the
// normalised pole count.
int32_t FilterTypeCode(int32_t type, int32_t poles);

// The first step i (0 to 1000) whose frequency reaches `cutoff` Hz (for a
// high pass a quarter of it), or -1 when none does.
int32_t CutoffIndex(int32_t cutoff, int32_t type, int32_t rate, int32_t code);

// Appends "<GroupInsertFX />" when the zone's filter is off, else the
// section with one Z2_Effect holding the filter. A type outside 0 to 3 is
// written as a low pass.
void AddGroupFilter(CZantrel& writer, CTextBuffer& body, const CZantrelStruct& zone);

} // namespace morvex
