#pragma once
// SampleEditOps: the engine operations the sample editor's wave-view
// controls (wave display, time scale, slice grid, loop bar, boundary
// handles, selection, script wave display) read and edit through. The
// program installs the engine's own (engineSampleEditOps, at
// registerProgramControls); a control uses the one it was given
// (setEditOps) or else the installed one, and reads or edits nothing while
// there is none.
//
// Every operation names zone `zone` of the instrument at `address` (slot ×
// 128 + program). Live edits change the values the editor shows while a
// drag runs; a final one commits them (the engine takes its own locks).
// Snapping: with `snap` and a zone in grid mode to the nearest slice, else
// by the zone's loop snap mode.
//
// Threads: GUI thread.

#include <cstdint>
#include <string>
#include <vector>

class BEngine;
class BPath;
struct BWaveformOverviewRequest;

class SampleEditOps {
public:
    virtual ~SampleEditOps() = default;

    // --- Displays ------------------------------------------------------------------------------
    // Fills the request's pairs (minimum, maximum per channel and column,
    // channel by channel: channel c's column k at pair c × columns + k) for
    // at most `channelCapacity` channels, the room the caller's buffer has;
    // the channels beyond it are left out, never written. 0, −1 when the
    // zone has no sample.
    virtual int32_t computeDisplayPeaks(BEngine& engine, BWaveformOverviewRequest& request,
                                        int32_t channelCapacity) = 0;
    // The zone's density image, `height` × `width` cells column by column
    // (0 .. 1, each column's largest 1), into `image`; null without a
    // sample or for a size of 0. The engine keeps it until the next call.
    virtual void computeDensityImage(BEngine& engine, int32_t address, int32_t zone, int32_t width, int32_t height,
                                     const float** image) = 0;

    // --- Loops (index 0 .. 7) -----------------------------------------------------------------
    // The start, searching forwards or backwards for a snap point.
    virtual int32_t setLoopStart(BEngine& engine, int32_t address, int32_t zone, int32_t loop, int32_t frame,
                                 bool forward, bool snap, bool live) = 0;
    // At least 4 frames and not past the sample's end.
    virtual int32_t setLoopLength(BEngine& engine, int32_t address, int32_t zone, int32_t loop, int32_t length,
                                  bool forward, bool snap, bool live) = 0;
    virtual int32_t setLoopMode(BEngine& engine, int32_t address, int32_t zone, int32_t loop, int32_t mode) = 0;
    // Positions and cross-fade 0, mode 0.
    virtual int32_t resetLoop(BEngine& engine, int32_t address, int32_t zone, int32_t loop) = 0;

    // --- The played range ---------------------------------------------------------------------
    // The start at 0 or more, 4 frames before the end at least.
    virtual int32_t setSampleStart(BEngine& engine, int32_t address, int32_t zone, int32_t frame, bool live,
                                   bool snap) = 0;
    // The end offset, 0 or below (counted from the sample's end).
    virtual int32_t setSampleEnd(BEngine& engine, int32_t address, int32_t zone, int32_t offset, bool live,
                                 bool snap) = 0;

    // --- The sample editor's selection and cursor, in frames -----------------------------------
    virtual void setSampleSelectionStart(BEngine& engine, int32_t address, int32_t zone, int32_t frame,
                                         bool snap) = 0;
    virtual void setSampleSelectionLength(BEngine& engine, int32_t address, int32_t zone, int32_t length,
                                          bool snap) = 0;
    // With `snap`, to the zone's nearest marker when the zone snaps.
    virtual void setSampleEditCursor(BEngine& engine, int32_t address, int32_t zone, int32_t frame, bool snap) = 0;

    // --- Slices ----------------------------------------------------------------------------------
    // A slice at exactly `frame` (found or inserted); the zone's slices are
    // rebuilt.
    virtual void addSlice(BEngine& engine, int32_t address, int32_t zone, int32_t frame) = 0;
    // Refused for the anchor (flag 8), a slice at frame 0 and the end slice.
    virtual void removeSlice(BEngine& engine, int32_t address, int32_t zone, int32_t slice) = 0;
    // Kept 32 frames from its neighbours; a live move changes the position
    // only, a final one fixes the order and rebuilds.
    virtual void moveSlice(BEngine& engine, int32_t address, int32_t zone, int32_t slice, int32_t frame,
                           bool live) = 0;
    // Mode 0 only this slice (unless already selected), 1 toggle it, 2
    // extend the selected range to it.
    virtual void selectSlices(BEngine& engine, int32_t address, int32_t zone, int32_t slice, int32_t mode) = 0;
    // Flips the slice's edited flag (1).
    virtual void toggleSliceFlag(BEngine& engine, int32_t address, int32_t zone, int32_t slice) = 0;
    // Writes the zone's slices as a standard MIDI file at `path` (one note
    // per slice on `keys`, the signature and the tempo; a tempo of 0 lets the
    // engine choose): true when it was written.
    virtual bool exportSlicesAsMidi(BEngine& engine, int32_t address, int32_t zone, const BPath& path,
                                    const std::string& name, const std::vector<uint16_t>& keys, int32_t numerator,
                                    int32_t denominator, double tempo) = 0;

    // --- The instrument -------------------------------------------------------------------------
    // Marks the instrument changed: kind 1 loop start or move, 2 loop
    // length, 6 slices, 8 sample start, 9 sample end, 12 new loop; a and b
    // the zone and the loop (zone and 0 for 8 and 9, 0 and 0 for 6).
    virtual void instrumentChanged(BEngine& engine, int32_t address, int32_t kind, int32_t a, int32_t b) = 0;
    // Suspends the audio for an edit of one rack slot, and lets it go.
    virtual void lockSlot(BEngine& engine, int32_t slot) = 0;
    virtual void releaseSlot(BEngine& engine, int32_t slot) = 0;
    // Lets the engine finish its pending work (a playing preview stops).
    virtual void waitUntilIdle(BEngine& engine) = 0;
};

// The engine's operations.
SampleEditOps& engineSampleEditOps() noexcept;

// The operations controls without their own use (null: none).
void installSampleEditOps(SampleEditOps* ops) noexcept;
SampleEditOps* installedSampleEditOps() noexcept;
// A control's own operations, or else the installed ones.
inline SampleEditOps* sampleEditOpsOr(SampleEditOps* own) noexcept { return own ? own : installedSampleEditOps(); }
