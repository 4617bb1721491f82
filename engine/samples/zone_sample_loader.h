#pragma once
// Loading a zone's sample while an instrument is read, its samples are
// reloaded or a zone is edited: the sample pool gives the zone the file's
// shared item, and every failure becomes a Yes/No question whether to go
// on loading.
//
// Threads: a control thread (GUI, load worker, "Progress" runner) under the
// engine or slot lock; the question goes through BMessageBox::show, which
// hands it to the GUI thread from any other thread.

#include "engine/paths/path.h"

#include <cstdint>
#include <string>

class BEngine;
class BProgram;
class BZone;
class PlaybackState;

// Results of loadZoneSample.
struct ZoneSampleLoad {
    static constexpr int32_t kLoaded = 0;
    // The sample is missing: the caller adds the zone to its missing list.
    static constexpr int32_t kMissing = 1;
    // The user chose to go on after a memory, a channel or another error.
    static constexpr int32_t kGoOnAfterMemory = 2;
    static constexpr int32_t kGoOnAfterChannels = 3;
    static constexpr int32_t kGoOnAfterOther = 4;
    // The user chose to stop loading (the reader raises a user abort).
    static constexpr int32_t kStop = 5;
};

// Gives `zone` of `program` the sample file at `path` through the sample
// pool. A sample the zone held is released first unless `extra` is set.
// Unless keepZoneLoops, the zone's loops are taken from the file when
// every loop slot is off or of mode 2. `record` (null: a default request)
// is the file's stored header record; headersOnly loads no data. A
// failure other than a missing file asks the user (question icon, Yes/No,
// Yes default) with the code's "ERROR: could not load sample (...)" text
// and the file's name. A loaded zone is finished: its group takes the
// sample's channel count when it has none (mono gives 2), the zone a sample
// id from the program's counter, its loop slots of mode 0 default ranges,
// its sample the derived parts the group's source mode needs; the zone is
// fitted to its sample unless the group plays from disk. Answers a
// ZoneSampleLoad code.
int32_t loadZoneSample(BEngine& engine, BProgram& program, BZone& zone, const BPath& path, bool headersOnly,
                       bool keepZoneLoops, PlaybackState* record, void* extra);

// For a request code 2 .. 7: asks whether to go on (the code's text with
// the last element of `path`) and answers 2 for code 4, 3 for code 7, 4 for
// the others when the user says Yes, 5 for No. Any other code asks nothing
// and answers -1.
int32_t askToContinueLoading(int32_t code, const BPath& path);
