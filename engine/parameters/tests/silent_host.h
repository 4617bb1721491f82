#pragma once
// A host interface on the audio bridge's base that answers every call the
// instrument makes of it with nothing, allocating nothing, so that the
// instrument's process call can be driven (in tests and benchmarks) without
// a device and without noise from the host.

#include "varave/abcore/interface_base.h"
#include "varave/abcore/midi_event.h"
#include "varave/abcore/transport.h"

#include <cmath>
#include <cstdint>

namespace processtest {

class SilentHost final : public QV::AB::InterfaceBase {
public:
    explicit SilentHost(uint32_t outputChannels = 4) : InterfaceBase(0, outputChannels) {}

    void sendEvent(const QV::AB::MidiEvent&) override {}
    void beginParameterEdit(int, int) override {}
    void parameterChanged(int, float, int) override {}
    void endParameterEdit(int, int) override {}
    void hostSync(int) override {}
    void hostStart() override {}
    void hostStop(int) override {}
    void notifyParametersChanged(int, int) override {}
    void hostReserved15() override {}
    void getTimeInfo(QV::AB::TransportInfo&) override {}
    void setMidiClockInput(bool on) override { externalSync = on; }
    bool hasKeyboardUi() override { return keyboardUi; }

    bool externalSync = false;
    bool keyboardUi = false;
};

// A position `beats` beats from the start, the ticks rounded.
inline QV::AB::BeatTickTime beatPosition(double beats) noexcept
{
    const double whole = std::floor(beats);
    return QV::AB::BeatTickTime(int32_t(whole),
                                int64_t(std::llround((beats - whole) * QV::AB::BeatTickTime::kTicksPerBeat)));
}

// Sets a clock's current block: `frames` frames from `startFrame`, at
// `framesPerBeat`.
inline void setClockBlock(QV::AB::SyncedClock& clock, int64_t startFrame, uint32_t frames,
                          double framesPerBeat) noexcept
{
    clock.position = beatPosition(double(startFrame) / framesPerBeat);
    clock.blockEnd = beatPosition(double(startFrame + int64_t(frames)) / framesPerBeat);
    clock.blockFrames = frames;
}

} // namespace processtest
