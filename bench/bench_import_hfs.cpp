// The HFS volume index: IndexHFSVolume walking a catalog of 20,000 sample
// files in 512-byte leaf nodes (three file records each) of a disk image,
// the cache removed before each walk. Reports files per second.

#include "sampleimport/formats/hfs/hfs_volume.h"
#include "sampleimport/samples/sampler_index.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

namespace abi = super_private_interface_to_sample_import_lib;
using morvex::ByteArray;

// Files are numbered 0 to 19999, and the closing check looks for the last of these names, so a
// changed count needs a changed check.
constexpr int kFiles = 20000;
constexpr int kPerNode = 3;
constexpr int kCatalogSector = 16;

// Writes v with its high byte first, so 0x1234 is stored as 12 34. Bits above the low 16 are
// dropped by the casts, which lets put32 pass its whole value for the second half.
void put16(ByteArray& b, int64_t at, uint32_t v)
{
    b[static_cast<uint64_t>(at)] = static_cast<unsigned char>(v >> 8);
    b[static_cast<uint64_t>(at + 1)] = static_cast<unsigned char>(v);
}

void put32(ByteArray& b, int64_t at, uint32_t v)
{
    put16(b, at, v >> 16);
    put16(b, at + 2, v);
}

std::u16string volumeImage()
{
    // Rounds up to 6667 leaves; the last one holds two files, since 6666 * 3 = 19998.
    const int leaves = (kFiles + kPerNode - 1) / kPerNode;
    ByteArray disk;
    disk.Allocate(uint64_t(kCatalogSector + 1 + leaves) * 512);
    // The master directory block: 512-byte allocation blocks from sector 0,
    // the catalog at block 16.
    disk[1024] = 'B';
    disk[1025] = 'D';
    // With 512-byte blocks counted from sector 0, a block number equals a sector number, so
    // kCatalogSector can serve below as the catalog's start block.
    put32(disk, 1024 + 20, 512);
    put16(disk, 1024 + 28, 0);
    disk[1024 + 36] = 5;
    for (int i = 0; i < 5; ++i)
        disk[uint64_t(1024 + 37 + i)] = static_cast<unsigned char>("Bench"[i]);
    put32(disk, 1024 + 146, static_cast<uint32_t>(leaves + 1) * 512); // the catalog file's size
    put16(disk, 1024 + 150, kCatalogSector);
    const int64_t catalog = int64_t { kCatalogSector } * 512;
    // Node 0 is the tree's header node: its first leaf is node 1, and its node count is 6668 with
    // itself included.
    put32(disk, catalog + 24, 1);
    put32(disk, catalog + 36, static_cast<uint32_t>(leaves + 1));
    int file = 0;
    for (int node = 1; node <= leaves; ++node) {
        const int64_t at = catalog + int64_t { node } * 512;
        // Leaves are chained by node number, and 0 ends the chain.
        put32(disk, at, node < leaves ? static_cast<uint32_t>(node + 1) : 0);
        disk[uint64_t(at + 8)] = 0xFF;
        // The first record starts behind the 14-byte node descriptor.
        int64_t r = 14;
        int records = 0;
        for (; records < kPerNode && file < kFiles; ++records, ++file) {
            const std::string name = "Sample " + std::to_string(file);
            // The key length leaves out its own byte: one reserved byte, four of parent id and the
            // name's length byte, then the name. "Sample 0" gives 14.
            const int64_t keyLength = 6 + static_cast<int64_t>(name.size());
            disk[uint64_t(at + r)] = static_cast<unsigned char>(keyLength);
            put32(disk, at + r + 2, 16 + static_cast<uint32_t>(file % 40));
            disk[uint64_t(at + r + 6)] = static_cast<unsigned char>(name.size());
            for (size_t c = 0; c < name.size(); ++c)
                disk[uint64_t(at + r + 7) + c] = static_cast<unsigned char>(name[c]);
            // The record data must start at an even offset. Key lengths 14 and 15 both give r +
            // 16, the first with one pad byte.
            const int64_t d = r + 2 + 2 * (keyLength / 2);
            disk[uint64_t(at + d)] = 2;
            for (int c = 0; c < 4; ++c)
                disk[uint64_t(at + d + 4 + c)] = static_cast<unsigned char>((file % 2 ? "AIFF" : "SCin")[c]);
            put32(disk, at + d + 26, 1000);
            put16(disk, at + d + 74, 100);
            // Record offsets grow backwards from the node's end: 510, 508, 506.
            put16(disk, at + 510 - 2 * records, static_cast<uint32_t>(r));
            r = d + 102;
        }
        put16(disk, at + 10, static_cast<uint32_t>(records));
    }
    const std::filesystem::path path = bench::workFolder() / "volume.img";
    morvex::SaveFileReplace(morvex::Utf8ToWide(path.string()), disk);
    return u"{" + morvex::Utf8ToWide(path.string()) + u"}";
}

void BM_IndexHFSVolume(benchmark::State& state)
{
    const std::u16string device = volumeImage();
    std::u16string install = morvex::Utf8ToWide((bench::workFolder() / "install").string());
    abi::CImportOptions options {};
    options.installFolder = install.data();
    const std::string cache = morvex::WideToUtf8(morvex::SamplerIndexFilePath(morvex::kMacintoshIndexKind, options));
    for (auto _ : state) {
        // Removing a file that does not exist is no error, so the first pass needs no special
        // case.
        std::filesystem::remove(cache);
        int32_t start = 0;
        int32_t blockSectors = 0;
        benchmark::DoNotOptimize(morvex::IndexHFSVolume(device, start, blockSectors, options));
    }
    // This name stands in the last record of the last leaf, so finding it shows that the walk
    // followed the chain to its end.
    if (morvex::LoadRodaZizevIndex(u"Bench", morvex::kMacintoshIndexKind, options).find(u"SAMPLE 19999")
        == std::u16string::npos)
        state.SkipWithError("the index misses files");
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["files_per_second"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_IndexHFSVolume)->Unit(benchmark::kMillisecond);

} // namespace
