#pragma once
// Continuous MIDI messages into the sound: polyphonic aftertouch,
// controllers, channel pressure and pitch bend of one instrument reach the
// external modulation sources of its groups (BExtMod) and the matching
// source copies of the voices those groups are playing.
//
// A group's sources change at once; a playing voice's copies change at the
// 32-frame tick of the block the event falls in, so the render's per-tick
// stepping keeps the value it had until then.
//
// Which groups listen: a controller event of one group (targetGroup >= 0)
// reaches that group only. Otherwise a group listens on its own MIDI
// channel, or on its rack slot's when it follows the instrument (-1); a
// channel of 0 (omni) hears everything, else it must be the event's channel
// + 1.
//
// Threads: audio thread, inside the block's event handling. Nothing here
// allocates, locks or waits; the key table is read through its reader
// protocol (KeyTableSlot::enter / leave).

#include "midi_routing.h"

#include <cstdint>

class BEngine;
class BGroup;
struct BEngineEvent;

// A polyphonic-aftertouch event (status 0xA0) for the instrument at
// `address`: every group with a zone on the event's key (data1) that listens
// gets the pressure (data2) in its pressure sources and its voices'. Any
// other status is left alone. Answers 0.
int32_t dispatchPolyPressure(BEngine& engine, int32_t address, const BEngineEvent& event) noexcept;

// A controller (0xB0), channel-pressure (0xD0) or pitch-bend (0xE0) event for
// the instrument at `address`: the sources its external-source index lists
// for the event's kind and controller, in listening groups, take the value,
// and so do the playing voices of each group that had one. Any other status
// is left alone. Answers 0.
int32_t dispatchController(BEngine& engine, int32_t address, const BEngineEvent& event) noexcept;

// The value into the source copies of `kind` (and, for controllers, the
// event's controller) of the group's playing voices, due at the event's
// tick. The walk stops at the first voice of the list that no longer plays.
// Polyphonic pressure reaches only the voices of the event's key (data1).
void updateVoiceModulators(BEngine& engine, BGroup& group, const BEngineEvent& event, int32_t kind,
                           float value) noexcept;

// The routing's hooks that hand routed controller events to the dispatch
// above. Every engine gets the one shared instance when it is made (it holds
// no state). Instrument scripts are not run here: the script layer derives
// from this class and installs its own instance.
class BControllerDispatchHooks : public BMidiRoutingHooks {
public:
    void runControllerCallback(BEngine& engine, BProgram& program, int32_t scriptSlot, int32_t type,
                               BEngineEvent& event) noexcept override;
    void applyPolyAftertouch(BEngine& engine, int32_t address, const BEngineEvent& event) noexcept override;
    void applyControllerToVoices(BEngine& engine, int32_t address, const BEngineEvent& event) noexcept override;

    static BControllerDispatchHooks& shared() noexcept;

protected:
    ~BControllerDispatchHooks() = default;
};
