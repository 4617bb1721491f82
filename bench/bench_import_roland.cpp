// The Roland readers: ReadRoland copying a full volume (64 performance
// slots, 32 patches of 4 partials, 256 samples of 4 clusters, every second
// sample in two runs of clusters) from a disk-image file into an object
// image; and UnpackTwelveBitSamples turning 16 MB of packed 12-bit data
// into 16-bit words.

#include "sampleimport/formats/roland/roland_disk.h"
#include "sampleimport/formats/roland/roland_values.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using morvex::ByteArray;

// The volume has 64 slots but only 16 different performances, which are enough to reach all 32
// patches at two each.
constexpr int kPerformances = 16;
constexpr int kPatches = 32;
constexpr int kPartials = 128;
constexpr int kSamples = 256;
constexpr int kClustersPerSample = 4;

// Pads the name with spaces to 16 characters. A longer name would make the unsigned pad count
// wrap, so names must fit. A zero letter leaves the byte behind the name untouched.
void putName(ByteArray& disk, int64_t at, const std::string& name, char letter)
{
    disk.CopyString(static_cast<uint64_t>(at), (name + std::string(16 - name.size(), ' ')).c_str(), 16);
    if (letter != 0)
        disk[static_cast<uint64_t>(at + 16)] = static_cast<uint8_t>(letter);
}

// Sets count 16-bit words to 0xFFFF, the filler for reference slots that name nothing; the callers
// then overwrite the slots they use.
void fill16(ByteArray& disk, int64_t at, int count)
{
    for (int i = 0; i < count; ++i)
        morvex::SetTwoIntel(disk, at + 2 * i, 0xFFFF);
}

// Volume 0 names performances 0 .. 15 four times over; performance p plays
// patches 2p and 2p + 1; patch q keys partials 4q .. 4q + 3; partial r
// names samples 2r and 2r + 1. Odd samples have their last two clusters
// far behind the others.
std::u16string volumeImage()
{
    const int64_t wave = 5548;
    // The first cluster behind the contiguous ones: 2 + 256 * 4 = 1026.
    const int64_t farCluster = 2 + kSamples * kClustersPerSample;
    ByteArray disk;
    // A cluster is 18 sectors, or 9216 bytes. Two far clusters are reserved for every sample,
    // though only odd ones use them, so that 2 * s can index them directly. The highest one used
    // is 1026 + 510 + 1 = 1537, and the image has room for 1538.
    disk.Allocate(static_cast<uint64_t>(wave + 18 * (farCluster + kSamples * 2)) * 512);
    disk[256] = 0x40;
    putName(disk, 1284 * 512, "VOLUME", '@');
    const int64_t volume = 2156 * 512;
    putName(disk, volume, "VOLUME", 0);
    for (int k = 0; k < 64; ++k)
        morvex::SetTwoIntel(disk, volume + 32 + 2 * k, k % kPerformances);
    for (int p = 0; p < kPerformances; ++p) {
        putName(disk, 1292 * 512 + 32 * p, "PERF " + std::to_string(p), 'A');
        const int64_t record = (2220 + p) * 512;
        fill16(disk, record + 256, 32);
        morvex::SetTwoIntel(disk, record + 256, 2 * p);
        morvex::SetTwoIntel(disk, record + 258, 2 * p + 1);
    }
    for (int q = 0; q < kPatches; ++q) {
        putName(disk, 1324 * 512 + 32 * q, "PATCH " + std::to_string(q), 'B');
        const int64_t record = (2732 + q) * 512;
        fill16(disk, record + 256, 88);
        // The 88 entries cycle through the patch's four partials; patch 31 uses 124 to 127, the
        // last ones.
        for (int k = 0; k < 88; ++k)
            morvex::SetTwoIntel(disk, record + 256 + 2 * k, 4 * q + k % 4);
    }
    for (int r = 0; r < kPartials; ++r) {
        putName(disk, 1388 * 512 + 32 * r, "PARTIAL " + std::to_string(r), 'C');
        const int64_t record = 3756 * 512 + 128 * r;
        fill16(disk, record + 16, 25);
        morvex::SetTwoIntel(disk, record + 16, 2 * r);
        morvex::SetTwoIntel(disk, record + 32, 2 * r + 1);
    }
    for (int s = 0; s < kSamples; ++s) {
        const int64_t entry = 1644 * 512 + 32 * s;
        putName(disk, entry, "SAMPLE " + std::to_string(s), 'D');
        // Sample data start at cluster 2, so sample 255 gets 1022 to 1025, right below farCluster.
        const int first = 2 + kClustersPerSample * s;
        morvex::SetTwoIntel(disk, entry + 28, first);
        morvex::SetTwoIntel(disk, entry + 30, kClustersPerSample);
        const int64_t record = 4780 * 512 + 48 * s;
        morvex::SetFourSwapNo(disk, record + 21, 1000, 3);
        // A cluster holds 4608 16-bit words, so four of them give 18432, and the stored value is
        // 18430.
        morvex::SetFourSwapNo(disk, record + 25, kClustersPerSample * 4608 - 2, 3);
        int chain[kClustersPerSample] = { first, first + 1, first + 2, first + 3 };
        // Sample 1 keeps clusters 6 and 7 and continues at 1028 and 1029; its own 8 and 9 stay
        // unused.
        if (s % 2 == 1) {
            chain[2] = static_cast<int>(farCluster) + 2 * s;
            chain[3] = chain[2] + 1;
        }
        // Each table entry holds the number of the next cluster, and 0xFFF8 ends the chain. Sample
        // 1 reads 6, 7, 1028, 1029, end.
        for (int i = 0; i < kClustersPerSample; ++i)
            morvex::SetTwoIntel(disk, 1028 * 512 + 2 * chain[i], i + 1 < kClustersPerSample ? chain[i + 1] : 0xFFF8);
    }
    const std::u16string path = morvex::Utf8ToWide((bench::workFolder() / "roland.img").string());
    morvex::SaveFileReplace(path, disk);
    return path;
}

void BM_ReadRolandVolume(benchmark::State& state)
{
    const std::u16string image = u"{" + volumeImage() + u"}";
    int64_t bytes = 0;
    for (auto _ : state) {
        ByteArray out;
        // 0x10D800 is 2156 * 512, the byte position of the volume record written by volumeImage.
        // The sample count is read back from offset 84 of the object image.
        if (morvex::ReadRoland(image, out, 0x10D800, morvex::kRolandVolumeKind) != 2
            || morvex::GetTwoIntel(out, 84) != kSamples)
            state.SkipWithError("the volume was not read whole");
        // The rate counts the object image produced, not the larger disk file.
        bytes = static_cast<int64_t>(out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["samples/s"]
        = benchmark::Counter(double(state.iterations()) * kSamples, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadRolandVolume)->Unit(benchmark::kMillisecond);

void BM_UnpackTwelveBitSamples(benchmark::State& state)
{
    constexpr uint64_t kBytes = 16u << 20;
    ByteArray packed;
    packed.Allocate(kBytes);
    for (uint64_t i = 0; i < kBytes; ++i)
        packed[i] = static_cast<uint8_t>(i * 37);
    for (auto _ : state) {
        // The unpacking changes its argument in place, so each pass needs a fresh packed copy, and
        // making it is kept out of the time.
        state.PauseTiming();
        ByteArray work = packed;
        state.ResumeTiming();
        morvex::UnpackTwelveBitSamples(work);
        benchmark::DoNotOptimize(work.data());
    }
    // The rate refers to the packed input bytes, not to the words that come out.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_UnpackTwelveBitSamples)->Unit(benchmark::kMillisecond);

} // namespace
