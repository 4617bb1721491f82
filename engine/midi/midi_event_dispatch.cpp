/*
 * Takes one MIDI event through fixed stages: the engine lock, the multi scripts, program changes,
 * then routing by kind. A stage can end the trip, so routing sees only events that no script took
 * over. The event itself carries the script progress, which lets it enter again part way along the
 * slots.
 */
#include "midi_event_dispatch.h"

#include "engine/midi/midi_constants.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine_events.h"

namespace {

using namespace midi_status;
// A note-on of velocity 0 releases its key this fast.
constexpr int32_t kZeroVelocityRelease = 100;

// True when a multi script took the event over.
bool offerToMultiScripts(BEngine& engine, BEngineEvent& event) noexcept
{
    BMultiScriptMidi* scripts = engine.engineEvents.multiScriptMidi;
    if (!scripts)
        return false;
    BBank& rack = engine.rack();
    // An event whose lastMultiSlot is 2 starts at slot 3, so scripts it has already passed do not
    // see it again.
    for (int32_t s = event.lastMultiSlot + 1; s < BBank::kScriptSlots; ++s) {
        if (s < 0 || !rack.multiScripts[s] || rack.multiScriptSlots[s].bypass)
            continue;
        // Set before the callback, so that the event already names this slot while the script
        // runs.
        event.lastMultiSlot = s;
        scripts->runMidiCallback(engine, s, event);
        if (event.takenOverBy >= 0)
            return true;
    }
    return false;
}

void takeProgramChange(BEngine& engine, const BEngineEvent& event) noexcept
{
    BBank& rack = engine.rack();
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgramContainer* slot = rack.slot(s);
        if (!slot || slot->kind() != BProgramContainer::kBank)
            continue;
        const int32_t channel = rack.midiChannel[s];
        // An event on channel 2 reaches banks set to 3 or to 0.
        if (channel != 0 && channel != event.channel + 1)
            continue;
        // Stays pending if the bank neither selects the program nor already has that number as its
        // current one.
        slot->pendingProgramChange = int16_t(event.data1);
        // The bank plays the program from here on, so that the notes that
        // follow in this block already reach it; a place without a program
        // keeps the one playing. The rack header follows on its tick.
        if (slot->selectProgram(event.data1, false) || slot->curProgramChangeNum == event.data1)
            slot->pendingProgramChange = -1;
    }
}

void routeController(BEngine& engine, BMidiRouting& routing, BEngineEvent& event) noexcept
{
    routing.routeControllerEvent(engine, event, event.kind, event.data1, event.data2, event.timeKey);
    if (event.kind != kController)
        return;
    const int32_t entries = routing.controllerListCount(engine, event.data1);
    for (int32_t i = 0; i < entries; ++i) {
        // A fresh copy for each target keeps changes made while routing one from reaching the
        // next.
        BEngineEvent targeted = event;
        targeted.address = routing.controllerListTarget(engine, event.data1, i);
        targeted.channel = -1;
        targeted.timeKey = -1;
        for (int32_t& extra : targeted.extras)
            extra = 0;
        routing.routeControllerEvent(engine, targeted, targeted.kind, targeted.data1, targeted.data2,
                                     targeted.timeKey);
    }
}

} // namespace

// The lock is tested before any script runs, so an event held back and tried again does not run
// its callbacks twice. True also covers events that nothing listened to, such as an unknown kind.
bool dispatchMidiEvent(BEngine& engine, BEngineEvent& event) noexcept
{
    // Held back while the engine is locked: the caller keeps the event.
    if (engine.lockCount() > 0)
        return false;
    if (offerToMultiScripts(engine, event))
        return true;
    // Handled ahead of the routing check, because banks change program even when no routing is
    // installed.
    if (event.kind == kProgramChange) {
        takeProgramChange(engine, event);
        return true;
    }
    BMidiRouting* routing = engine.engineEvents.midiRouting;
    if (!routing)
        return true;
    switch (event.kind) {
    case kNoteOff:
        routing->routeNoteOff(engine, event, event.data1, event.data2, event.timeKey);
        break;
    case kNoteOn:
        if (event.data2 < 1) {
            routing->clearKeyByte(engine, event.data1);
            routing->routeNoteOff(engine, event, event.data1, kZeroVelocityRelease, event.timeKey);
        } else {
            routing->routeNoteOn(engine, event, event.data1, event.data2, event.timeKey, event.extras);
        }
        break;
    case kPolyPressure:
    case kController:
    case kChannelPressure:
    case kPitchBend:
    case BEngineEvent::kRpn:
    case BEngineEvent::kNrpn:
        routeController(engine, *routing, event);
        break;
    default:
        break;
    }
    return true;
}
