#pragma once
// BSampleEditHistory: the steps of destructive editing of one zone's sample.
// Each step records the sample file the zone played after it, the two frame
// ranges the edit inserted or removed, and the zone's loops and played range
// with that file, so that moving through the history switches files and
// brings back the loops and range that went with each (a loop whose frames
// an edit removed comes back on undo).
//
// The zone owns its history (BZone::sampleEditHistory), created on the first
// recorded edit. The first entry (code 1, no ranges) is the file the zone
// played before any edit.
//
// Threads: control thread (the editor), like the zone.

#include "engine/model/loop.h"
#include "engine/paths/path.h"

#include <array>
#include <cstdint>
#include <vector>

class BEngine;
class BZone;

class BSampleEditHistory {
public:
    struct Entry {
        BPath path;       // the zone's sample file after the step
        int32_t code = 0; // what the edit did (the editing layer's codes)
        // Two edits: a frame position and a change (frames inserted when
        // positive, removed when negative; 0 none).
        int32_t position1 = 0;
        int32_t change1 = 0;
        int32_t position2 = 0;
        int32_t change2 = 0;
        // The file is a working copy listed for deletion (every file an
        // edit writes; the first entry's as its sample was marked).
        bool volatileFile = false;
        // The zone's measure and tempo scaling with this file: loading a
        // file gives the zone a default grid, so a step brings these back
        // for the ruler and the length display to count in as before.
        int8_t measureNum = 4;
        int8_t measureDenom = 4;
        float tempoScaling = 1.0f;
        // The zone's loops and played range with this file: shifting them
        // back by an edit's frames cannot restore a loop the edit removed.
        std::array<BLoop, kLoopsPerZone> loops{};
        int32_t sampleStart = 0;
        int32_t sampleEnd = 0;
    };

    // The history of zone `zoneIndex` of the instrument at `address`: its
    // first entry (code 1) records the zone's current sample file (empty
    // when the zone or its sample cannot be found).
    BSampleEditHistory(BEngine* engine, int32_t address, int32_t zoneIndex);

    // Records a step: the cursor advances, every entry at or after it is
    // dropped (the redo tail), and an entry with the zone's current sample
    // file, measure and tempo scaling, loops and played range, the code and
    // the two edits is appended at the cursor.
    void addEntry(int32_t code, int32_t position1, int32_t change1, int32_t position2, int32_t change2);
    // Stores the zone's present measure and tempo scaling, loops and played
    // range in the current entry: the user may have changed them since it
    // was recorded.
    void keepZoneState() noexcept;
    // Moves the cursor (clamped to the entries); the caller switches files.
    void setCursor(int32_t index) noexcept;
    // Undoes (negative) or redoes (positive) `steps` steps, the target
    // clamped to the entries: the zone's measure and tempo scaling, loops
    // and played range are kept in the current entry, the zone's sample is
    // replaced by the target entry's file (the same file again when the
    // clamp keeps the cursor) and the zone takes that entry's measure and
    // tempo scaling, loops and played range; a streamed sample whose zone
    // start moved is reloaded under the instrument's slot lock;
    // the sample keeps the name of its file before the first edit and is
    // marked as an edited copy; the editor's cached overview is dropped;
    // the cursor becomes the target. A failed replacement puts the present
    // file back with its measure and tempo scaling and changes nothing else
    // (false). Nothing for an empty
    // history or a zone that no longer exists (false).
    bool step(int32_t steps);

    // The zone's current sample file (empty when there is none).
    BPath currentSamplePath() const;
    // The zone the history belongs to (the one that holds it, wherever it
    // moved since); null when it no longer exists.
    BZone* zone() const noexcept;

    const std::vector<Entry>& entries() const noexcept { return entries_; }
    // The index of the current entry; -1 when empty.
    int32_t cursor() const noexcept { return cursor_; }
    BEngine* engine() const noexcept { return engine_; }
    int32_t address() const noexcept { return address_; }
    int32_t zoneIndex() const noexcept { return zoneIndex_; }

    // The zone `zoneIndex` of the instrument at `address`; null when none.
    static BZone* findZone(BEngine* engine, int32_t address, int32_t zoneIndex) noexcept;

private:
    BEngine* engine_;
    // Where the zone was found last: zone() follows it when it moves.
    mutable int32_t address_;
    mutable int32_t zoneIndex_;
    std::vector<Entry> entries_;
    int32_t cursor_ = -1;
};

// The name of a destructive edit by its history code: 2 "cut", 3 "paste",
// 4 "duplicate", 5 "crop", 6 "delete", 7 "fade-in", 8 "fade-out",
// 9 "silence", 10 "normalize", 11 "dc removal", 12 "reverse"; any other
// code "<error>". Static texts, any thread.
const char* sampleEditOperationName(int32_t code) noexcept;
