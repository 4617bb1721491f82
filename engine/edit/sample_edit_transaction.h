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

#include "engine/base/path.h"

#include <cstdint>
#include <memory>

class BEngine;
class BSample;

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
