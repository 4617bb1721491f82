#pragma once
// The writers of packed patch data: a 222-byte patch header followed by the
// chunk stream compressed with FastLZ, as group and zone copies and plain
// patch files carry it (read back by readPatchPayload).
//
// Control thread; never while the audio thread reads the objects written.

#include "engine/base/patch_header.h"

#include "varave/gp/stream.h"

#include <cstdint>

class BFileBase;

namespace SER {

// The work buffer the compressor gets for a stream of length bytes:
// max(66, length x 1.05 in single precision, truncated). Every FastLZ block
// of such a stream fits.
uint32_t compressedWorkBufferSize(uint32_t length);

// Compresses the length bytes of the chunk stream (level 1 below 65,536
// bytes, level 2 from there on), fills the header's stored size (4), minimum
// reader version (46), CRC-32 of the compressed bytes (182), unpacked size
// (186) and last its digest, then writes the 222 header bytes and the
// compressed bytes to output at its position. False, with the header
// unchanged, for an empty stream; false when output did not take every byte.
bool writeCompressedPatchData(BFileBase& output, BPatchHeader& header, const uint8_t* stream, uint32_t length);
// The same for the bytes written so far into a memory stream (its data up
// to its position).
bool writeCompressedPatchData(BFileBase& output, BPatchHeader& header, QV::GP::MemoryStream& source);

} // namespace SER
