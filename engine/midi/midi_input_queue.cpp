#include "engine/model/engine.h"
#include "engine_event_dispatch.h"
#include "engine_events.h"

#include <algorithm>

namespace {

// Queues an event node on the MIDI input queue; false when its pool is empty.
BEngineEvent* queueInput(BEngine& engine, int32_t channel, int32_t kind, int32_t data1, int32_t data2,
                         int32_t timeKey, int32_t callerValue1, int32_t callerValue2) noexcept
{
    BEngineEvent* node = engine.newScheduledMidiEvent();
    if (!node)
        return nullptr;
    node->channel = channel;
    node->kind = kind;
    node->data1 = data1;
    node->data2 = data2;
    node->callerValues[0] = callerValue1;
    node->callerValues[1] = callerValue2;
    node->timeKey = timeKey;
    return node;
}

// Controllers 6, 38 and 98 .. 101: the channel's RPN/NRPN selection and data
// entry. A data entry queues an event only when the selection changed since
// the last one; a data entry for the same parameter queues none and stays
// marked, for the pending-controller pass to send.
void trackParameterNumber(BEngine& engine, int32_t channel, int32_t controller, int32_t value, int32_t timeKey,
                          int32_t callerValue1, int32_t callerValue2) noexcept
{
    BMidiInputTables::ParameterState& s = engine.midiInputTables.parameters[channel];
    const int32_t number = uint16_t(s.parameter);
    switch (controller) {
    case 101:
    case 99:
        if (((number >> 7) & 0x7F) != value)
            s.parameterChanged = 1;
        s.parameter = int16_t((value << 7) | (number & 0x7F));
        s.nrpn = controller == 99 ? 1 : 0;
        return;
    case 100:
    case 98:
        if ((number & 0x7F) != value)
            s.parameterChanged = 1;
        s.parameter = int16_t((number & 0x3F80) | value);
        s.nrpn = controller == 98 ? 1 : 0;
        return;
    case 6:
    case 38: {
        const int32_t data = uint16_t(s.data);
        s.data = int16_t(controller == 6 ? (value << 7) | (data & 0x7F) : (data & 0x3F80) | value);
        s.dataEntered = 1;
        s.dataKey = timeKey;
        if (s.parameterChanged && s.parameter >= 0) {
            queueInput(engine, channel, s.nrpn ? BEngineEvent::kNrpn : BEngineEvent::kRpn, s.parameter, s.data,
                       timeKey, callerValue1, callerValue2);
            s.dataEntered = 0;
        }
        s.parameterChanged = 0;
        return;
    }
    default:
        return;
    }
}

} // namespace

void QueueMidiInputEvent(BEngine& engine, int32_t status, int32_t data1, int32_t data2, int32_t port,
                         int32_t timeKey, int32_t callerValue1, int32_t callerValue2) noexcept
{
    if (engine.lockCount() > 0 || port > 3)
        return;
    // The host marks messages of no particular port with -1 (the computer
    // keyboard): they count as port 0, never as a channel before the tables.
    port = std::max(port, 0);
    timeKey = std::max(timeKey, 0);
    data1 &= 0x7F;
    data2 &= 0x7F;
    const int32_t channel = port * 16 + (status & 0x0F);
    const int32_t kind = status & 0xF0;
    BMidiInputTables& t = engine.midiInputTables;
    switch (kind) {
    case 0xB0:
        t.controllers[channel][data1] = uint8_t(data2);
        t.changedControllers.set(size_t(channel * BMidiInputTables::kControllers + data1));
        t.controllerKeys[channel][data1] = timeKey;
        trackParameterNumber(engine, channel, data1, data2, timeKey, callerValue1, callerValue2);
        return;
    case 0xE0:
        t.pitchBend[channel] = int16_t(data2 * 128 + data1 - 8192);
        t.pitchBendChanged[channel] = 1;
        t.pitchBendKeys[channel] = timeKey;
        return;
    case 0xD0:
        t.pressure[channel] = uint16_t(data1);
        t.pressureChanged[channel] = 1;
        t.pressureKeys[channel] = timeKey;
        return;
    default:
        queueInput(engine, channel, kind, data1, data2, timeKey, callerValue1, callerValue2);
        return;
    }
}
