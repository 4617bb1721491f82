#pragma once
// Small services the loaders, the savers, the editor and the effects share:
// the slice-marker list edits of a zone, moving audio between two delay
// rings, the text reader's index-table upgrade, the parameter smoothers'
// motion test and the logarithmic frequency scale of the editor's graphs.
// The BEngine members of the same family (automation assignments, voice
// capacity) and BProgram::resolveGroupOutputs are declared with their
// classes and defined in engine_services.cpp.
//
// Flush-to-zero for a render thread is QV::GP::setRealtimeFloatingPointMode
// (system_facts.h); nothing here repeats it.
//
// Threads: the marker edits and the index-table upgrade run on control
// threads; moveAudioInto, the smoother test and frequencyToNormalised
// allocate nothing, take no lock and may run on the audio thread.

#include <cstdint>

class BMultiChannelDelayBuffer;
class BSliceList;

// --- Slice markers ----------------------------------------------------------
// A zone's slice list keeps its entries sorted by position; its end position
// (the list's header value) is kept by every edit here.
//
// The index of the entry at `position` (found = true); otherwise a new entry
// (position, position as a float, flags 0) goes before the first entry with
// a greater position and its index is answered (found = false). A position
// beyond the last entry, an empty list, or memory that cannot be had inserts
// nothing and answers -1 (found = false).
int32_t findOrInsertMarker(BSliceList& list, int32_t position, bool& found);
// Makes `list` hold its own entries and every entry of `other` whose
// position it lacks, in ascending position order. With `refresh` an entry
// present in both takes its flags from `other`'s. False, leaving `list` as
// it was, when memory cannot be had.
bool mergeMarkers(BSliceList& list, const BSliceList& other, bool refresh);

// --- Delay rings ----------------------------------------------------------------
// Adds `frames` frames of every channel of `source`, from its read position
// on, onto `target` at the same positions and clears them in `source`
// (positions wrap at each ring's length). The source's read position
// advances by `frames`; the target's pending count becomes the larger of its
// own and min(source pending, frames); the source's drops by `frames` (not
// below 0). A source with nothing pending only advances. Nothing when either
// ring has no channels or no length, or `frames` is not positive.
void moveAudioInto(BMultiChannelDelayBuffer& target, BMultiChannelDelayBuffer& source, int32_t frames) noexcept;

// --- Text patches --------------------------------------------------------------------
// The text reader's 128-entry index table (128 = none) for a patch of
// `version` (major × 256 + minor): below 0x60 only entries 0 .. 31 are valid
// (entries from 32 on, and entries 0 .. 31 holding 32, become 128); below
// 0x70 only 0 .. 63 (likewise with 64); newer tables stay.
inline constexpr uint8_t kIndexNone = 128;
void upgradeIndexTableForVersion(uint8_t (&table)[128], int32_t version) noexcept;

// --- Parameter smoothers -----------------------------------------------------------
// A smoother with two ramps; each moves toward its target.
struct BParameterSmoother {
    float current[2] = {};
    float target[2] = {};
};
// A smoother moves while its first ramp is more than 1e-4 from its target or
// its second more than 1e-5. True when any of the object's one, two or
// three smoothers moves.
bool anySmootherMoving1(const BParameterSmoother (&smoothers)[1]) noexcept;
bool anySmootherMoving2(const BParameterSmoother (&smoothers)[2]) noexcept;
bool anySmootherMoving3(const BParameterSmoother (&smoothers)[3]) noexcept;

// --- Frequency scale -----------------------------------------------------------------
// The position (0 .. 1) of `hz` on the logarithmic 20 Hz .. 20 kHz scale of
// the equaliser and filter graphs, computed in single precision with a fast
// base-2 logarithm read from the float's bits: 20 Hz and below give 0,
// 20 kHz and above about 1.
float frequencyToNormalised(float hz) noexcept;
