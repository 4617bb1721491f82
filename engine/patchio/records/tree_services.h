#pragma once
// What the program tree records need of the subsystems above them: the
// sample loader, slice building, script value capture and the editing
// operations. Those subsystems install their implementation once at start-up
// (setTreeServices); until then, and in tests that install nothing, the
// defaults below are used. Each default does the least its caller can rely
// on and is named so.
//
// Threads: the reading or writing thread of one tree; installed before any
// read or write starts.

#include "engine/paths/path.h"

#include <cstdint>

class BEngine;
class BGroup;
class BParScript;
class BProgram;
class BZone;
class PlaybackState;
class ScriptProcessor;

namespace SER {

class TreeServices {
public:
    // loadZoneSample's results that mean something to the reader.
    static constexpr int32_t kLoaded = 0;
    static constexpr int32_t kStopLoading = 5;

    virtual ~TreeServices() = default;

    // Loads the zone's sample file at `path`, with the sample description
    // the file stored (`stored`, null when it is not to be trusted) and
    // `background` when the audio may follow later. With `keepZoneLoops`
    // the zone's loops stay as they are, even all off, and the file's loops
    // are not taken (a reader whose format states every zone's loops). 0
    // loaded, 5 the user declined to go on, anything else not loaded (the
    // read goes on). The default loads it through the sample pool
    // (loadZoneSample), loading only the header when `background` is set;
    // without an engine it loads nothing (-1).
    virtual int32_t loadZoneSample(BProgram& program, BZone& zone, const BPath& path, const PlaybackState* stored,
                                   bool background, bool keepZoneLoops = false);
    // Rebuilds the zone's slices from its grid and sample, applied at once
    // (BZone::rebuildSlices, direct).
    virtual void rebuildSlices(BZone& zone);
    // Stores the running script's persistent variable values into the
    // slot's stored list. The default collects the processor's lines; a
    // processor that did not compile or has not run its init callback
    // leaves the list as read.
    virtual void captureScriptValues(BParScript& slot, ScriptProcessor& processor);
    // Removes zone `index` of the program with everything that refers to it.
    // The default unlinks the zone's sample, takes the zone out of the list,
    // fixes its group's zone count, the program's current zone, the groups'
    // reference zones and the zones their slice-trigger start criteria name,
    // and destroys it.
    virtual void removeZone(BProgram& program, int32_t index);
    // Drops the automation assignments whose targets no longer exist. The
    // defaults keep every assignment.
    virtual void pruneInvalidAutomation(BProgram& program);
    virtual void pruneInvalidAutomation(BProgram& program, BGroup& group);
    // Recomputes which rack slots are effectively muted. The default is the
    // rack's own derivation (BBank::updateSlotMuteStates).
    virtual void updateSlotMuteStates(BEngine& engine);
    // Deselects every zone of the program. The default clears each zone's
    // selection flag.
    virtual void deselectAllZones(BProgram& program);
    // Prepares the instrument's time-stretching resources again after a
    // group of the newest stretching mode was read. The default does nothing.
    virtual void prepareTimeStretch(BProgram& program);
};

// The installed services (the defaults when none is).
TreeServices& treeServices();
// Installs `services` (null: the defaults). The caller keeps it alive while
// it is installed.
void setTreeServices(TreeServices* services);

} // namespace SER
