#pragma once
// A host for driving the instrument's process call without a device, in tests
// and benchmarks: the bridge tests' host stub, which answers every call with
// nothing and allocates nothing, plus the external-sync switch and the
// keyboard-display answer the instrument asks for; and clock helpers.

#include "varave/abcore/tests/host_stub.h"
#include "varave/abcore/transport.h"

#include <cmath>
#include <cstdint>

namespace processtest {

class SilentHost final : public abtest::HostStub {
public:
    explicit SilentHost(uint32_t outputChannels = 4) : HostStub(0, outputChannels) {}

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
