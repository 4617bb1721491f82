#pragma once
// Finding the first instrument in any stored tree of engine objects: a bare
// program chunk, a bank of programs or a multi. Used by loaders that want
// one instrument out of a file whatever kind of tree it holds.
//
// The walk moves by the stored sizes only; it never reads a record. Each
// nested chunk must lie inside its parent and the nesting is capped (a
// multi is four levels deep), so damaged sizes can neither make the walk
// leave the tree nor recurse without end.
//
// Threads: whoever owns the stream.

#include "varave/gp/stream.h"

namespace SER {

// How deep stored trees may nest below the chunk the walk starts on:
// multi, its container list, a container, its program list, with room for
// one more level.
constexpr int kProgramScanDepth = 5;

// Walks the chunk at the current position. True when a program was found:
// the stream then stands at that program's object record (read it with
// SER::readObject). False when the tree holds none; the position is then
// undefined. A stream that fails or a chunk that claims more than its
// parent holds throws BStreamBadRead; nesting beyond kProgramScanDepth
// throws BWrongChunk.
bool seekFirstProgram(QV::GP::Stream& stream);

// Whether the chunk at the current position holds a program anywhere in its
// tree. Leaves the stream where it was. Damage answers false.
bool hasProgramChunk(QV::GP::Stream& stream);

} // namespace SER
