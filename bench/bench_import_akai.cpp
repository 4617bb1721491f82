// The Akai disk reader: ReadAkaiAll copying a volume of 200 S3000 objects
// (samples of 20 KB, every second one in two runs of blocks, and programs)
// from a disk-image file into a volume image.

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/formats/akai/akai_disk.h"
#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using morvex::ByteArray;

// Builds a small sampler disk in memory, saves it once as an image file and then times the reader
// on that file alone. The image has a block table, one volume entry, a directory and the objects,
// and they depend on each other: a directory entry gives only an object's first block, and the
// table leads on from there. Splitting some samples across distant blocks makes the reader follow
// the table and not just copy one long run. Each pass checks the status and the number of results.
constexpr int kObjects = 200;
constexpr int kPartitionBlocks = 1024;
constexpr int kDirectoryBlock = 3;
constexpr int kSampleBytes = 192 + 20000;

// Partition A of 1,024 blocks holding one S3000 volume: directory at blocks
// 3 and 4, objects from block 5. A sample takes three blocks; for an odd i
// the third lies beyond all the others, from block 505.
std::u16string volumeImage()
{
    ByteArray disk;
    disk.Allocate(uint64_t { kPartitionBlocks } * morvex::kAkaiBlockBytes);
    disk[34 * 512 + 256] = 1;
    morvex::SetTwoIntel(disk, 34 * 512 + 258, kPartitionBlocks);
    morvex::SetTwoIntel(disk, 0, kPartitionBlocks);
    disk.CopyString(128, ";4@AENJ");
    // The volume's entry starts at byte 202: the name, one byte at 214 and the directory's first
    // block at 216.
    morvex::SetAkaiName(disk, 202, u"VOLUME 1");
    disk[202 + 12] = 3;
    morvex::SetTwoIntel(disk, 202 + 14, kDirectoryBlock);
    // Each block has a two-byte table entry holding the number of the block after it, or the end
    // mark. For example, link(3, 4) writes 4 at byte 1808.
    auto link = [&](int from, int to) { morvex::SetTwoIntel(disk, 1802 + 2 * from, to); };
    link(kDirectoryBlock, kDirectoryBlock + 1);
    link(kDirectoryBlock + 1, morvex::kAkaiLastBlock);

    const int64_t directory = int64_t { kDirectoryBlock } * morvex::kAkaiBlockBytes;
    // The two counters must not meet. The 100 even samples take 300 blocks here, the 80 split ones
    // 160 and the 20 programs 20, so this one stops at 485, short of 505. The far blocks run from
    // 505 to 584, inside the 1,024 of the partition.
    int block = 5;
    int farBlock = 5 + 500;
    for (int i = 0; i < kObjects; ++i) {
        const std::u16string name = u"OBJECT " + morvex::Utf8ToWide(std::to_string(i));
        const bool program = i % 10 == 9;
        const int size = program ? 192 * 5 : kSampleBytes;
        morvex::WriteAkaiDirEntry(disk, directory + 24 * i, name,
            program ? morvex::kAkaiS3000Program : morvex::kAkaiS3000Sample, size,
            int64_t { block } * morvex::kAkaiBlockBytes, 0);
        const int64_t object = int64_t { block } * morvex::kAkaiBlockBytes;
        disk[static_cast<uint64_t>(object)] = program ? 1 : 3;
        morvex::SetAkaiName(disk, object + 3, name);
        if (program) {
            link(block, morvex::kAkaiLastBlock);
            block += 1;
        } else if (i % 2 == 1) {
            link(block, block + 1);
            link(block + 1, farBlock);
            link(farBlock, morvex::kAkaiLastBlock);
            block += 2;
            farBlock += 1;
        } else {
            link(block, block + 1);
            link(block + 1, block + 2);
            link(block + 2, morvex::kAkaiLastBlock);
            block += 3;
        }
    }
    const std::u16string path = morvex::Utf8ToWide((bench::workFolder() / "volume.img").string());
    morvex::SaveFileReplace(path, disk);
    return path;
}

void BM_ReadAkaiAll(benchmark::State& state)
{
    const std::u16string image = volumeImage();
    // The image's path stands in braces, followed by the partition and the volume inside it.
    const std::u16string request = u"{" + image + u"}\\Partition A\\VOLUME 1";
    for (auto _ : state) {
        ByteArray out;
        morvex::SamplerObjectList results;
        const int32_t status
            = morvex::ReadAkaiAll(request, out, request, kDirectoryBlock * 16, 0, results, nullptr, nullptr);
        // Programs are not expected in the result list: every tenth object is one, which leaves
        // 200 - 20 = 180 samples. The rates below still count all 200 objects.
        if (status != 2 || results.size() != kObjects - kObjects / 10)
            state.SkipWithError("the volume was not read whole");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
    state.counters["objects/s"]
        = benchmark::Counter(double(state.iterations()) * kObjects, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadAkaiAll)->Unit(benchmark::kMillisecond);

} // namespace
