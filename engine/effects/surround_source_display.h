#pragma once
// BSurroundSourceDisplay: what the surround panel asks a live surround panner
// about where to draw one of its sources. The surround panner effect
// implements it; BEngine::surroundSourcePosition finds it through the effect
// slot or a voice's own copy.
//
// Threads: called inside a synchronous engine job (between two blocks) or
// while the engine is locked; it reads the panner's state and never
// allocates.

#include <cstdint>

class BSurroundSourceDisplay {
public:
    // The display position of source `source`: its position turned by the
    // panner's offset angle, scaled by its offset distance and moved by its
    // x and y offsets, each coordinate limited to 0..1. False, leaving x and
    // y alone, for a source the panner does not have.
    virtual bool sourceDisplayPosition(int32_t source, float& x, float& y) const noexcept = 0;

protected:
    ~BSurroundSourceDisplay() = default;
};
