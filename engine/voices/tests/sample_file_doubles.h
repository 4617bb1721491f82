/*
 * Fills a BSample from a stream in two steps. readHeader picks a parser by kind and writes format,
 * sizes and offsets into sample.playback; readData then relies on those fields to size
 * sample.audio and load it, so the header has to come first. Both answer 0 on success, 3 for
 * malformed or short input and BSample::kNoMemory when a buffer can't be had. The analysis double
 * shares nothing with the reader: it computes nothing and only records which parts were asked for.
 */
#pragma once
// Stand-ins for the sample file readers (the header and data readers by
// kind belong to the sample loading code): a plain RIFF/WAVE reader and a
// reader of the compressed files the engine's encoder writes, both reading
// through the stream they are handed. Installed for the life of the object.

#include "engine/base/file.h"
#include "engine/base/pool_mem.h"
#include "engine/model/compressed_sample_writer.h"
#include "engine/model/sample.h"
#include "engine/voices/sample_readers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace voicestest {

// Each byte is widened before its shift: as a promoted int, a top byte of 128 or more shifted by
// 24 would not fit. Bytes 44 AC 00 00 (hex) give 44100 on a host of either byte order.
inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

class TestSampleReader final : public BSampleFileReader {
public:
    TestSampleReader() { setSampleFileReader(this); }
    // Clears the registration instead of restoring an earlier reader, so lifetimes of two readers
    // should not overlap.
    ~TestSampleReader() override { setSampleFileReader(nullptr); }
    // A copy's destructor would unregister the reader while the first object is still in use.
    TestSampleReader(const TestSampleReader&) = delete;
    TestSampleReader& operator=(const TestSampleReader&) = delete;

    // A status the next header read answers instead of reading (0: read).
    int32_t failHeader = 0;
    int32_t headerReads = 0;

    int32_t readHeader(BSample& sample, int32_t kind, BFileBase& stream) override
    {
        // Counted before the forced status is looked at, so refused reads count too.
        ++headerReads;
        if (failHeader != 0)
            return failHeader;
        if (kind == BSample::kKindWav)
            return readWavHeader(sample, stream);
        if (kind == BSample::kKindCompressed)
            return readCompressedHeader(sample, stream);
        return 9;
    }

    // Expects the stream at the first audio byte, since the seek below is relative to where it
    // stands. A streamed sample loads just its preload blocks, any other its whole dataSize.
    int32_t readData(BSample& sample, int32_t, BFileBase& stream) override
    {
        int32_t first = 0;
        int32_t fileBytes = sample.playback.dataSize;
        int32_t memoryBytes = fileBytes;
        if (sample.isStreamed()) {
            first = sample.blockByteOffset(sample.preloadFirstBlock);
            fileBytes = sample.blockFileBytes(sample.preloadFirstBlock, sample.preloadBlockCount);
            memoryBytes = sample.blockBytes(sample.preloadFirstBlock, sample.preloadBlockCount);
        }
        // An empty data chunk also ends here, as kNoMemory and not as 3.
        if (memoryBytes <= 0 || sample.audio.alloc(uint32_t(memoryBytes), true) != kHeapOk)
            return BSample::kNoMemory;
        if (stream.seek(first, true) != BFileBase::kOk)
            return 3;
        return stream.read(sample.audio.data(), uint32_t(fileBytes)) == uint32_t(fileBytes) ? 0 : 3;
    }

private:
    static int32_t readWavHeader(BSample& sample, BFileBase& stream)
    {
        // The file may begin part-way into the stream; audioDataOffset is counted from this point.
        const uint32_t start = stream.tell();
        uint8_t riff[12];
        if (stream.read(riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
            return 3;
        int32_t channels = 0, bits = 0, rate = 0;
        for (;;) {
            uint8_t head[8];
            if (stream.read(head, 8) != 8)
                return 3;
            const uint32_t size = le32(head + 4);
            if (std::memcmp(head, "fmt ", 4) == 0) {
                uint8_t fmt[16];
                // Skips what is left of the chunk plus the pad byte after an odd size: a size of
                // 18 leaves 2 bytes to skip.
                if (size < 16 || stream.read(fmt, 16) != 16 || stream.seek(int32_t(size - 16 + (size & 1)), true) != 0)
                    return 3;
                channels = le16(fmt + 2);
                rate = int32_t(le32(fmt + 4));
                bits = le16(fmt + 14);
            } else if (std::memcmp(head, "data", 4) == 0) {
                // bits is still 0 if no fmt chunk came first, so data ahead of fmt is refused, as
                // is 8-bit audio.
                const int32_t code = bits == 16 ? 2 : bits == 24 ? 3 : bits == 32 ? 4 : -1;
                if (code < 0 || channels <= 0)
                    return 3;
                PlaybackState& p = sample.playback;
                p.formatCode = code;
                p.sampleRate = rate;
                p.channelCount = channels;
                p.audioDataOffset = int32_t(stream.tell() - start);
                p.dataSize = int32_t(size);
                // Stereo at 16 bits takes 2 * 16 / 8 = 4 bytes a frame, so 4000 bytes make 1000
                // frames; a partial last frame is dropped.
                p.frameCount = int32_t(size / uint32_t(channels * bits / 8));
                return 0;
            } else if (stream.seek(int32_t(size + (size & 1)), true) != 0) {
                return 3;
            }
        }
    }

    static int32_t readCompressedHeader(BSample& sample, BFileBase& stream)
    {
        uint8_t h[CompressedSampleFormat::kHeaderSize];
        if (stream.read(h, sizeof h) != sizeof h || le32(h) != CompressedSampleFormat::kFileMagic)
            return 3;
        const int32_t channels = le16(h + 8), bits = le16(h + 10);
        const int32_t frames = int32_t(le32(h + 16));
        // Rounds up to rows of 512 frames: 1000 frames give 2 rows, and the table holds one entry
        // more, 3 offsets in 12 bytes.
        const int32_t rows = (frames + 511) / 512;
        std::vector<uint8_t> table(size_t(rows + 1) * 4);
        if (stream.read(table.data(), uint32_t(table.size())) != table.size())
            return 3;
        // Allocated after the last check that can fail, so no error path has to free it.
        auto* offsets = static_cast<int32_t*>(secondGlobalPool()->alloc(table.size()));
        if (!offsets)
            return BSample::kNoMemory;
        for (int32_t r = 0; r <= rows; ++r)
            offsets[r] = int32_t(le32(table.data() + 4 * r));
        PlaybackState& p = sample.playback;
        p.formatCode = bits == 16 ? 5 : 6;
        p.channelCount = channels;
        p.sampleRate = int32_t(le32(h + 12));
        p.frameCount = frames;
        p.audioDataOffset = int32_t(le32(h + 24));
        p.dataSize = int32_t(le32(h + 28));
        p.setDataBlock(offsets);
        return 0;
    }
};

// Analysis parts that count what is computed; `presentParts` bits say which
// are there already.
class TestSampleAnalysis final : public BSampleAnalysis {
public:
    TestSampleAnalysis() { setSampleAnalysis(this); }
    ~TestSampleAnalysis() override { setSampleAnalysis(nullptr); }
    TestSampleAnalysis(const TestSampleAnalysis&) = delete;
    TestSampleAnalysis& operator=(const TestSampleAnalysis&) = delete;

    uint32_t presentParts = 0;
    std::vector<int32_t> computed;

    // With presentParts 5 (bits 0 and 2), part 2 is present and part 1 is not. Parts must lie in 0
    // to 31.
    bool present(const BSample&, int32_t part) override { return (presentParts >> part & 1u) != 0; }
    void compute(BSample&, int32_t part) override
    {
        // Repeated requests are listed again, in call order; the bit set next makes present()
        // answer true from then on.
        computed.push_back(part);
        presentParts |= 1u << part;
    }
};

} // namespace voicestest
