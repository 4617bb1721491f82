#pragma once
// The tick block of one attribute list in a stored search layout: the word
// 1, the number of ticked rows m, then the m captions, each a wide string
// (a 32-bit count of UTF-16 units, then the units), all little-endian. A
// column's layout holds one block per list, one after the other, so a
// reader always takes a whole block off the stream, even one it rejects,
// and the next list reads its own.
//
// The bytes come from the user's preferences and are not trusted: the
// count is checked against the bytes left before anything is allocated
// (every caption takes at least its 4-byte count).
//
// Threads: any; one stream per thread.

#include "varave/gp/stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace BRWS {

// Writes one block.
void writeTickBlock(QV::GP::Stream& stream, const std::vector<std::string>& captions);

// Reads one block into `captions`: false, with the captions emptied, for a
// word other than 1, a count the bytes left cannot hold (the stream is
// then marked in error, since the rest cannot be found) or a short read.
bool readTickBlock(QV::GP::Stream& stream, std::vector<std::string>& captions);

// The bytes from the stream's position to its end; 0 when the storage
// cannot tell.
uint64_t bytesLeft(QV::GP::Stream& stream);

} // namespace BRWS
