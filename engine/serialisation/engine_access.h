#pragma once
// The engine as the serialisation sees it. The engine implements this; the
// read context and the interactive-read preparation call nothing else of it.

#include <cstdint>

class BProgram;

namespace SER {

class EngineAccess {
public:
    virtual ~EngineAccess() = default;
    // Creates an empty program at the address (slot * 128 + program) or
    // resets the one there.
    virtual BProgram* createInstrument(int32_t address) = 0;
};

} // namespace SER
