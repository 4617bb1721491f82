#pragma once
// The header of a compressed sample file (extension "qcw"; layout in
// engine/samples/compressed_sample_writer.h, whose format constants these
// share) and its reader, the header reader of file kind 2.
//
// The reader starts at the stream's current position p (a file inside a
// container starts there): the block-offset table lies at p + the table
// offset, and p is both the file start and the data start of the record. The
// table (block count + 1 entries, the last one replaced by the header's
// block-data size, entries counting from the block data) becomes the record's
// data block; the block data's offset from p goes to blockDataOffset. A
// record that already holds a table keeps it: the table is published by
// compare-and-swap, and a thread that loses that race frees its own copy.
//
// Threads: control threads (loader, streaming, GUI); several threads may read
// headers into one record at once. Never the audio thread.

#include "compressed_sample_writer.h"

#include <cstdint>

class BFileBase;
class BLoop;
class PlaybackState;

struct CompressedSampleHeader {
    // The oldest version read; 32-bit float samples need a later one.
    static constexpr uint32_t kOldestVersion = 304;
    // Format codes the reader gives.
    static constexpr int32_t kCode16 = 5;
    static constexpr int32_t kCode24 = 6;
    static constexpr int32_t kCode32Integer = 7;
    static constexpr int32_t kCode32Float = 8;

    uint32_t magic = 0;
    uint32_t version = 0;
    uint16_t channelCount = 0;
    uint16_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
    uint32_t frameCount = 0;   // the true length, not rounded to blocks
    uint32_t tableOffset = 0;  // from the file start
    uint32_t dataOffset = 0;   // of the block data, from the file start
    uint32_t dataSize = 0;     // of the block data
    uint32_t floatFlag = 0;

    // The fields of the first 36 of 120 little-endian bytes.
    static CompressedSampleHeader fromBytes(const uint8_t* bytes) noexcept;
    // Reverses the byte order of every field of a raw 120-byte header in
    // place (a header written in the other byte order).
    static void swapBytes(uint8_t* bytes) noexcept;

    // Blocks of 512 frames per channel: the frame count rounded up.
    uint64_t blockCount() const noexcept
    {
        return (uint64_t(frameCount) + CompressedSampleFormat::kBlockFrames - 1) / CompressedSampleFormat::kBlockFrames;
    }
    // The format code of a header of this version, bits and float flag, or
    // -1 when the variant is not supported.
    int32_t formatCode() const noexcept;
};

// Reads the header at the stream's position into the record (see above):
// 0, 2 fewer than 120 bytes or a table that cannot be read, 4 no memory for
// the table, 5 not a compressed sample file or an unsupported variant (a
// depth other than 16, 24 or 32 bits, a rate or channel count the engine
// does not play: playableFormat in sample_file_header.h). A
// header in the other byte order is read after swapping and marks the record
// byte-swapped. A given loop list is reset and stays empty: the format
// carries no loops.
int32_t readCompressedSampleHeader(PlaybackState& info, BFileBase& file, BLoop* loops);
