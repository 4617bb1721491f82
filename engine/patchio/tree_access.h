#pragma once
// Where the program tree records find the engine objects a read fills: the
// rack and the program at the read context's current address.
//
// Threads: the reading thread.

#include <cstdint>

class BBank;
class BEngine;
class BProgram;

namespace SER {

class Context;
class ReadContext;

// The engine being read into; null when the context's engine is not one
// (a test double of the serialisation's engine access).
BEngine* engineOf(const ReadContext& context) noexcept;
// The program at the context's current address; null when there is none.
BProgram* currentProgram(const ReadContext& context) noexcept;
// The program at the current address; BWrongValue when there is none, so
// a record never reads into a missing object.
BProgram& requireCurrentProgram(const ReadContext& context);

} // namespace SER
