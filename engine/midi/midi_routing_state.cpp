#include "midi_routing_state.h"

#include "controller_dispatch.h"
#include "engine/model/dsp.h"
#include "engine/model/engine.h"
#include "engine/script/script_slot_walks.h"

BMidiRoutingState::BMidiRoutingState(BEngine& engine) : scriptServices(engine)
{
    if (!asyncEvents.create(kAsyncEvents, nullptr) || !instrumentEvents.create(kInstrumentEvents, nullptr))
        throw BEngineMemoryError("the MIDI routing's event pools cannot be had");
}

BMidiRoutingState* BEngine::makeMidiRoutingState(BEngine& engine)
{
    auto* state = new BMidiRoutingState(engine);
    engine.engineEvents.midiRouting = &state->routing;
    engine.engineEvents.targets = &state->routing;
    engine.setListenerEventSink(&state->listenerQueue);
    // The scripts see notes, controllers and rack MIDI events first; routed
    // controllers then reach the groups' sources and the playing voices.
    installScriptSlotWalks(engine, *state);
    return state;
}

void BEngine::MidiRoutingStateDeleter::operator()(BMidiRoutingState* state) const noexcept { delete state; }
