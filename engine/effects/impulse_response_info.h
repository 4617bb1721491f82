#pragma once
// BImpulseResponseInfo: what the editor asks a convolution effect about the
// impulse response it has loaded. The convolution effect implements it; the
// engine's queries find it through the effect slot.
//
// Threads: GUI thread, while the effect is live; the answers are fields the
// effect's loader stores whole.

#include "engine/paths/path.h"

#include <cstdint>
#include <vector>

class BImpulseResponseInfo {
public:
    // Channels of the loaded impulse response; 0 when none is loaded.
    virtual int32_t impulseChannelCount() const noexcept = 0;
    // The file the impulse response was loaded from; empty when none.
    virtual const BPath& impulsePath() const noexcept = 0;
    // The impulse as the effect prepared it, one vector of frames per
    // channel (empty when none), and the split point the preparation
    // reported, for the wave display.
    virtual const std::vector<std::vector<float>>* impulseFrames() const noexcept { return nullptr; }
    virtual int32_t impulseMarker() const noexcept { return -1; }

protected:
    ~BImpulseResponseInfo() = default;
};
