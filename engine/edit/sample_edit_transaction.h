#pragma once
// BSampleEditTransaction: one destructive edit of a zone's sample. The
// constructor loads a private, editable copy of the zone's sample; the
// editing operation changes that copy and states what it did (edit code and
// up to two changed ranges); the destructor commits: it writes the copy as a
// new WAV file beside the old one (never over an existing file), points the
// zone at it, makes the loops and the played range follow the edit, records
// the step in the zone's edit history and enters the new file (and any
// folder it created) in the deferred-deletion list. When a step fails the
// zone stays on its old sample with its old loops and range, and what was
// written is deleted again.
//
// The caller's ok flag is the only report: false after construction means
// the sample cannot be edited (the edit must not run); false after the
// commit means the new file could not be written or used.
//
// Threads: control thread (the editor). The commit takes the zone's slot
// lock (the engine lock for a negative slot) only around the reload of a
// streamed sample.

#include "engine/paths/path.h"

#include <cstdint>
#include <memory>

class BEngine;
class BSample;
struct BZone;

// Cuts the zone's selection and edit cursor down to the frames of its
// sample: a selection made on another file (the one before an undo) can
// reach past the end, and the edits must neither run on frames the sample
// does not have nor shift loops by them. True when a frame stays selected
// (a zone without a sample keeps its selection).
bool clipSelectionToZoneSample(BZone& zone) noexcept;

// The beat of a zone's grid: its measure, its tempo scaling and the tempo at
// which its whole sample lasts that measure. A zone that loads its sample
// file again (after a destructive edit or the external wave editor) gets the
// default grid of a new file; the audio changed, not its beat, so the beat
// is taken before the load and given back after it.
struct BZoneBeat {
    int8_t measureNum = 4;
    int8_t measureDenom = 4;
    float tempoScaling = 1.0f;
    // The tempo as setZoneTempo measures it (the sample's length in whole
    // milliseconds), not the shown one, which is rounded and would drift
    // over several loads; 0 when the zone's sample gives none.
    double tempo = 0.0;

    static BZoneBeat of(const BZone& zone);
    // The measure and the tempo on zone `zoneIndex` of the instrument at
    // `address` (`zone`), its scaling following the new length; a fixed
    // grid is laid out again at that tempo.
    void giveBack(BEngine& engine, int32_t address, int32_t zoneIndex, BZone& zone) const;
};

class BSampleEditTransaction {
public:
    // Edit codes with a meaning here: 0 nothing was done (nothing is
    // recorded), 5 the zone plays the whole new sample afterwards.
    static constexpr int16_t kEditNone = 0;
    static constexpr int16_t kEditWholeSample = 5;
    // Sample flag set on a sample that destructive editing wrote.
    static constexpr uint32_t kEditedSampleFlag = 0x400;

    // Edits zone `zoneIndex` of the instrument at `address`; `ok` (owned by
    // the caller, not null) is set true, or false when the zone has no
    // editable sample (an ordinary file whose data is not block-coded, or an
    // editable copy the editing layer made) or the copy cannot be loaded.
    BSampleEditTransaction(BEngine* engine, int32_t address, int32_t zoneIndex, bool* ok);
    // The commit, while the ok flag is still true.
    ~BSampleEditTransaction();
    BSampleEditTransaction(const BSampleEditTransaction&) = delete;
    BSampleEditTransaction& operator=(const BSampleEditTransaction&) = delete;

    // The copy the edit works on; null when the transaction was refused.
    BSample* editableSample() const noexcept { return editable_.get(); }

    // --- Frame edits of the working copy (sample_frame_edits.cpp) ---------------
    // They change only an uncompressed copy held in memory (format codes
    // other than 5 .. 19); false, the copy as it was, otherwise.
    //
    // Inserts every frame of `source` at `position` (held inside the copy):
    // channel c of the copy takes the source's channel c modulo its channel
    // count, each value stored in the copy's own format and byte order
    // (frames that cannot be read are silence). The rate is not adapted.
    bool insertSample(int32_t position, const BSample& source);
    // Removes `count` frames from `first` (held inside the copy).
    bool removeFrames(int32_t first, int32_t count);
    // Channel `channel` of frames [first, first + count) as floats (count
    // values; frames that cannot be read are 0), and written back.
    bool readChannel(int32_t channel, int32_t first, int32_t count, float* values) const;
    bool writeChannel(int32_t channel, int32_t first, int32_t count, const float* values);

    // Set by the editing operation before the transaction ends. A range's
    // length is the frames inserted (positive) or removed (negative) at its
    // position; 0 for none.
    int16_t editCode = kEditNone;
    int32_t firstPosition = 0;
    int32_t firstLength = 0;
    int32_t secondPosition = 0;
    int32_t secondLength = 0;

private:
    void commit();

    BEngine* engine_;
    int32_t address_;
    int32_t zoneIndex_;
    bool* ok_;
    std::unique_ptr<BSample> editable_;
};
