#pragma once
// Helpers the zone slicers and the slice-grid edits share: a slice list as
// a vector of entries and back, and the program-wide RMS envelope of a
// sample that the transient slicer reads.
//
// Threads: control thread (the GUI thread), under the lock that guards the
// zone.

#include "engine/samples/slice_table.h"

#include <cstdint>
#include <vector>

class BSample;

// The entries of a list (empty without a block).
std::vector<BSliceEntry> sliceEntries(const BSliceList& list);
// Replaces the list's block by one holding `entries` and the end position.
// False, the list as it was, when memory cannot be had.
bool storeSliceEntries(BSliceList& list, const std::vector<BSliceEntry>& entries, int32_t end);

// The RMS envelope of `sample` (one value per frame, window `window`, the
// channel mean high-passed at `cutoff` Hz), cached for the last sample,
// window and cutoff asked for. Empty when the sample has no frames.
const std::vector<float>& sampleRmsEnvelope(const BSample& sample, int32_t window, float cutoff);
// Forgets the cached envelope (its sample changed or went away).
void invalidateSampleRmsEnvelope();
