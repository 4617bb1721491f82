// Reading sample file headers: a WAV with eight "smpl" loops behind a
// kilobyte of other chunks, an AIFF with padded marker names and two
// instrument loops, and a ten-second stereo compressed file whose block-offset
// table is read into the engine's pool each time. The files lie in memory, so
// the readers' own work is measured, not the disk. Items per second are
// headers per second.
//
// Also the raw block converters of compressed samples by width and route
// (items per second are blocks of 512 values), and loading the data of a
// ten-second stereo 16-bit WAV kept in memory (bytes per second).

#include "engine/files/file_mem.h"
#include "engine/memory/pool_mem.h"
#include "engine/model/loop.h"
#include "engine/model/sample.h"
#include "engine/samples/compressed_block_decoder.h"
#include "engine/samples/compressed_sample_header.h"
#include "engine/samples/compressed_sample_writer.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/raw_block_convert.h"
#include "engine/samples/sample_file_header.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds RIFF and AIFF images byte by byte, or encodes a compressed one, and hands them to the
// header readers, block converters and PCM loader under test. The byte helpers feed putChunk,
// whose chunks form() wraps into a whole file; readHeaders then runs any reader with the common
// signature over such an image. Images are built before the timed loops. The compressed-header and
// PCM benchmarks create the global pools first and destroy them last.
void putLittle(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void putBig(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The size field holds the unpadded length, while the data is padded to an even length: 5 bytes
// are announced as 5 but take 6, so the next chunk starts on an even offset.
void putChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data, bool big)
{
    out.insert(out.end(), id, id + 4);
    (big ? putBig : putLittle)(out, uint32_t(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1)
        out.push_back(0);
}

// The size written after the magic counts the four type bytes and the chunks, but not the eight
// bytes before the type.
std::vector<uint8_t> form(const char* magic, const char* type, const std::vector<uint8_t>& chunks, bool big)
{
    std::vector<uint8_t> out(magic, magic + 4);
    (big ? putBig : putLittle)(out, uint32_t(chunks.size() + 4), 4);
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

std::vector<uint8_t> wavFile()
{
    std::vector<uint8_t> fmt;
    // The field width is chosen by value: the two rates take 4 bytes and the other fields 2,
    // giving a body of 16 bytes. A rate below 44100 would be written in 2 bytes and shift every
    // field after it.
    for (uint32_t v : {1u, 2u, 44100u, 176400u, 4u, 16u})
        putLittle(fmt, v, v >= 44100 ? 4 : 2);
    std::vector<uint8_t> smpl;
    // The 8 is the loop count and must match the number of loop records appended below.
    for (uint32_t v : {0u, 0u, 22675u, 60u, 0u, 0u, 0u, 8u, 0u})
        putLittle(smpl, v, 4);
    // Loop ends are inclusive: loop 1 runs from frame 1000 to 1999, and the next starts at 2000.
    for (uint32_t loop = 0; loop < 8; ++loop)
        for (uint32_t v : {loop, 0u, loop * 1000, loop * 1000 + 999, 0u, 0u})
            putLittle(smpl, v, 4);
    std::vector<uint8_t> chunks;
    putChunk(chunks, "fmt ", fmt, false);
    putChunk(chunks, "LIST", std::vector<uint8_t>(1000, 'x'), false);
    putChunk(chunks, "data", std::vector<uint8_t>(4 * 44100, 0), false);
    putChunk(chunks, "smpl", smpl, false);
    return form("RIFF", "WAVE", chunks, false);
}

std::vector<uint8_t> aiffFile()
{
    std::vector<uint8_t> comm;
    putBig(comm, 2, 2);
    putBig(comm, 44100, 4);
    putBig(comm, 16, 2);
    const uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}; // 44,100 Hz
    comm.insert(comm.end(), rate, rate + 10);
    std::vector<uint8_t> mark;
    putBig(mark, 8, 2);
    // Each marker takes 12 bytes: 2 for the id, 4 for the position, and 6 for the length byte,
    // four letters and pad.
    for (uint32_t m = 1; m <= 8; ++m) {
        putBig(mark, m, 2);
        putBig(mark, m * 1000, 4);
        const char name[] = "mark";
        mark.push_back(4);
        mark.insert(mark.end(), name, name + 4);
        mark.push_back(0); // pad to even length
    }
    std::vector<uint8_t> inst = {60, 0, 0, 127, 0, 127, 0, 0};
    // Two loops of mode, start marker and end marker. They refer to marker ids, not frames:
    // markers 1 and 2 put the first loop at 1000 to 2000, markers 3 and 4 the second at 3000 to
    // 4000.
    for (uint32_t v : {1u, 1u, 2u, 2u, 3u, 4u})
        putBig(inst, v, 2);
    std::vector<uint8_t> ssnd(8, 0);
    // Eight zero bytes of offset and block size come before the audio, whose 44,100 frames of 4
    // bytes match the frame count in COMM.
    ssnd.resize(8 + 4 * 44100, 0);
    std::vector<uint8_t> chunks;
    putChunk(chunks, "COMM", comm, true);
    putChunk(chunks, "MARK", mark, true);
    putChunk(chunks, "INST", inst, true);
    putChunk(chunks, "SSND", ssnd, true);
    return form("FORM", "AIFF", chunks, true);
}

// The file reads from `bytes`, so the vector has to live until this returns; the temporaries
// passed by the callers do.
void readHeaders(benchmark::State& state, const std::vector<uint8_t>& bytes,
                 int32_t (*reader)(PlaybackState&, BFileBase&, BLoop*))
{
    BFileMem file;
    file.setBuffer(bytes.data(), uint32_t(bytes.size()), false);
    BLoop loops[kLoopsPerZone];
    for (auto _ : state) {
        // A reader leaves the position past what it has read, so every pass starts again from the
        // beginning.
        file.seek(0, false);
        PlaybackState info(0, 0);
        const int32_t result = reader(info, file, loops);
        if (result != 0) {
            // SkipWithError does not leave a range-based loop by itself, hence the break.
            state.SkipWithError("the header was refused");
            break;
        }
        benchmark::DoNotOptimize(info.frameCount);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_ReadWavHeader(benchmark::State& state) { readHeaders(state, wavFile(), readWavHeader); }
BENCHMARK(BM_ReadWavHeader);

void BM_ReadAiffHeader(benchmark::State& state) { readHeaders(state, aiffFile(), readAiffHeader); }
BENCHMARK(BM_ReadAiffHeader);

void BM_ReadCompressedHeader(benchmark::State& state)
{
    MemoryFacts facts;
    facts.pageSize = 4096;
    // The 8 is widened before the shift, as 8 GiB does not fit in 32 bits.
    facts.totalPhysicalBytes = uint64_t(8) << 30;
    createGlobalPools(facts);
    CompressedSampleSource source;
    source.channelCount = 2;
    source.frameCount = 441000;
    // Rounded up to whole blocks of 512: 441,000 frames become 862 blocks, or 441,344 frames. The
    // last 344 keep the zeros from the assignment below.
    source.paddedFrameCount = (source.frameCount + 511) / 512 * 512;
    source.bitsPerSample = 16;
    source.sampleRate = 44100;
    source.channels.assign(2, std::vector<int32_t>(size_t(source.paddedFrameCount), 0));
    // Values step through -1000 to 1000 (frame 0 gives -1000, frame 1 gives -903), well within 16
    // bits; both channels are equal.
    for (int32_t i = 0; i < source.frameCount; ++i)
        source.channels[0][size_t(i)] = source.channels[1][size_t(i)] = (i * 97) % 2001 - 1000;
    BFileMem encoded;
    encoded.setBuffer(nullptr, 0, true);
    encodeCompressedSample(source, encoded);
    const std::vector<uint8_t> bytes(encoded.data(), encoded.data() + encoded.length());
    readHeaders(state, bytes, readCompressedSampleHeader);
    destroyGlobalPools();
}
BENCHMARK(BM_ReadCompressedHeader);

// Raw blocks of 512 values: width in bits, route 0 vector, 1 one value at a
// time.
void BM_ConvertRawBlock(benchmark::State& state)
{
    const auto bits = int32_t(state.range(0));
    const CompressedDecodeRoute route = state.range(1) == 0 ? CompressedDecodeRoute::vector
                                                            : CompressedDecodeRoute::portable;
    std::vector<uint8_t> payload(size_t(512 * bits / 8));
    uint32_t seed = 1;
    for (uint8_t& byte : payload) {
        seed = seed * 1664525u + 1013904223u;
        // The high byte is taken because the low bits of such a generator repeat after short
        // periods. The fixed seed gives the same payload on every run.
        byte = uint8_t(seed >> 24);
    }
    std::vector<float> out(512);
    // One over full scale, 1/32768 for 16 bits. The shift is done in 64 bits because 1 << 31,
    // needed for 32-bit values, overflows an int.
    const float factor = 1.0f / float(int64_t(1) << (bits - 1));
    for (auto _ : state) {
        if (bits == 16)
            ConvertRawBlock16(payload.data(), out.data(), factor, route);
        else if (bits == 24)
            ConvertRawBlock24(payload.data(), out.data(), factor, route);
        else
            ConvertRawBlock32(payload.data(), out.data(), factor, route);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel(route == CompressedDecodeRoute::vector ? "vector" : "one value");
}
BENCHMARK(BM_ConvertRawBlock)->ArgsProduct({{16, 24, 32}, {0, 1}});

// The whole data of a 10 s stereo 16-bit WAV (1,764,000 bytes) in memory.
void BM_LoadPcmData(benchmark::State& state)
{
    MemoryFacts facts;
    facts.pageSize = 4096;
    facts.totalPhysicalBytes = uint64_t(8) << 30;
    createGlobalPools(facts);
    {
        std::vector<uint8_t> fmt;
        for (uint32_t v : {1u, 2u, 44100u, 176400u, 4u, 16u})
            putLittle(fmt, v, v >= 44100 ? 4 : 2);
        std::vector<uint8_t> data(size_t(4 * 441000));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 37);
        std::vector<uint8_t> chunks;
        putChunk(chunks, "fmt ", fmt, false);
        putChunk(chunks, "data", data, false);
        const std::vector<uint8_t> bytes = form("RIFF", "WAVE", chunks, false);
        BFileMem file;
        file.setBuffer(bytes.data(), uint32_t(bytes.size()), false);
        // The file and the sample live in this inner block so that they are destroyed before the
        // pools are.
        BSample sample(BPath("/bench/stereo.wav"), BSample::kKindWav);
        if (readWavHeader(sample.playback, file, nullptr) != 0) {
            state.SkipWithError("the header was refused");
        } else {
            // readWavHeader is given only the playback state, so the flag on the sample itself is
            // set here, once the header has been accepted.
            sample.flags |= BSample::kHeaderRead;
            for (auto _ : state) {
                // The offset comes from the header read above; loading moves the position, so it
                // is set again for each pass.
                file.seek(sample.playback.audioDataOffset, false);
                if (sample.loadPcmData(file) != 0) {
                    state.SkipWithError("the data was refused");
                    break;
                }
                benchmark::DoNotOptimize(sample.audio.data());
                // Freed on every pass so that the next load starts without the old data; this is
                // part of the measured time.
                sample.audio.free();
            }
            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
        }
    }
    destroyGlobalPools();
}
BENCHMARK(BM_LoadPcmData);

} // namespace
