// The import library's GigaStudio decompression: DecompressGigaSample of a
// 60-second stereo sample at 44.1 kHz stored in compressed blocks of every
// stereo mode (reported as bytes per second of 16-bit output).

#include "sampleimport/formats/giga/giga_samples.h"
#include "sampleimport/support/byte_order.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace {

using morvex::ByteArray;

constexpr int64_t kFrames = 60 * 44100;
constexpr int64_t kBlockFrames = 2048;

// The block length of each stereo mode word: (0,0), (1,0), (0,1), (1,1).
int64_t blockBytes(int32_t mode)
{
    switch (mode) {
    case 0: return 8194;
    case 1:
    case 256: return 6150;
    default: return 4106;
    }
}

// RIFF WAVE image: "fmt ", "data" holding the blocks (modes in turn, small
// pseudo-random deltas), then "ewav" with 2048 frames per block.
ByteArray compressedImage()
{
    const int64_t blocks = (kFrames + kBlockFrames - 1) / kBlockFrames;
    const int32_t modes[] = { 257, 1, 256, 0 };
    int64_t dataBytes = 0;
    for (int64_t k = 0; k < blocks; ++k)
        dataBytes += blockBytes(modes[k % 4]);
    ByteArray image;
    image.Allocate(static_cast<uint64_t>(12 + 24 + 8 + dataBytes + 40));
    std::memcpy(image.data(), "RIFF", 4);
    morvex::SetFourIntel(image, 4, static_cast<int32_t>(image.size() - 8));
    std::memcpy(image.data() + 8, "WAVEfmt ", 8);
    morvex::SetFourIntel(image, 16, 16);
    morvex::SetTwoIntel(image, 20, 1);
    morvex::SetTwoIntel(image, 22, 2);
    morvex::SetFourIntel(image, 24, 44100);
    morvex::SetTwoIntel(image, 32, 4);
    morvex::SetTwoIntel(image, 34, 16);
    std::memcpy(image.data() + 36, "data", 4);
    morvex::SetFourIntel(image, 40, static_cast<int32_t>(dataBytes));
    uint32_t seed = 1;
    int64_t at = 44;
    for (int64_t k = 0; k < blocks; ++k) {
        const int32_t mode = modes[k % 4];
        const int64_t length = blockBytes(mode);
        image[static_cast<uint64_t>(at)] = static_cast<unsigned char>(mode & 0xFF);
        image[static_cast<uint64_t>(at + 1)] = static_cast<unsigned char>(mode >> 8);
        for (int64_t i = 2; i < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            image[static_cast<uint64_t>(at + i)] = static_cast<unsigned char>((seed >> 24) % 5);
        }
        at += length;
    }
    std::memcpy(image.data() + at, "ewav", 4);
    morvex::SetFourIntel(image, at + 4, 32);
    morvex::SetFourIntel(image, at + 16, kBlockFrames);
    morvex::SetFourIntel(image, at + 20, static_cast<int32_t>(blocks * 2));
    return image;
}

void BM_DecompressGigaSample(benchmark::State& state)
{
    const ByteArray source = compressedImage();
    int64_t output = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ByteArray image = source;
        state.ResumeTiming();
        if (morvex::DecompressGigaSample(image) != 2)
            state.SkipWithError("the image did not decode");
        output = morvex::GetFourIntel(image, 40);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(state.iterations() * output);
    state.counters["output_MB"] = static_cast<double>(output) / 1e6;
}
BENCHMARK(BM_DecompressGigaSample)->Unit(benchmark::kMillisecond);

} // namespace
