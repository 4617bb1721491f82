// The E-mu disk reader: ReadEmu copying a 64 MB EOS bank whose 512 blocks
// of 128 KB lie in runs of two in swapped order (2, 1, 4, 3, ...) from a
// disk-image file into an EFE image.

#include "sampleimport/formats/emu/emu_disk.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using morvex::ByteArray;

constexpr int kExponent = 2;          // blocks of 2^(2+6) = 256 sectors, 128 KB
constexpr int kBlockSectors = 256;
constexpr int kBlocks = 512;
constexpr int kDataStart = 16;
constexpr int64_t kBlockBytes = int64_t { kBlockSectors } * 512;
constexpr int64_t kBankBytes = kBlocks * kBlockBytes;

std::u16string diskImage()
{
    ByteArray disk;
    disk.Allocate(uint64_t { kDataStart * 512 } + uint64_t(kBankBytes) + uint64_t(kBlockBytes));
    disk[8] = 1;  // folder table at sector 1, one sector
    disk[12] = 1;
    morvex::SetFourIntel(disk, 16, 2); // bank directory at sector 2, one sector
    morvex::SetFourIntel(disk, 20, 1);
    disk[24] = 3; // FAT at sector 3, 8 sectors
    disk[28] = 8;
    morvex::SetFourIntel(disk, 32, kDataStart);
    disk[40] = kExponent;

    // The bank's chain: 2, 1, 4, 3, ..., each pair in swapped order.
    std::vector<int> chain;
    for (int b = 1; b <= kBlocks; b += 2) {
        chain.push_back(b + 1);
        chain.push_back(b);
    }
    for (size_t i = 0; i < chain.size(); ++i)
        morvex::SetTwoIntel(disk, 3 * 512 + 2 * chain[i], i + 1 < chain.size() ? chain[i + 1] : 0x7FFF);

    // The EOS bank: a TOC of one sample chunk that fills the rest.
    ByteArray bank;
    bank.Allocate(uint64_t(kBankBytes));
    bank.CopyString(0, "FORM", 4);
    morvex::SetFourMotorola(bank, 4, static_cast<int32_t>(kBankBytes - 8));
    bank.CopyString(8, "E4B0TOC1", 8);
    morvex::SetFourMotorola(bank, 16, 32);
    bank.CopyString(20, "E3S1", 4);
    morvex::SetFourMotorola(bank, 24, static_cast<int32_t>(kBankBytes - 60));
    morvex::SetFourMotorola(bank, 28, 52);
    bank.CopyString(52, "E3S1", 4);
    morvex::SetFourMotorola(bank, 56, static_cast<int32_t>(kBankBytes - 60));
    for (int64_t i = 60; i < kBankBytes; ++i)
        bank[uint64_t(i)] = static_cast<unsigned char>(i * 7);
    for (size_t i = 0; i < chain.size(); ++i)
        disk.CopyMem(uint64_t(kDataStart * 512 + (chain[i] - 1) * kBlockBytes), bank, uint64_t(i * kBlockBytes),
            uint64_t(kBlockBytes));

    // Its directory entry: first block 2, 512 blocks, the last one full.
    const uint64_t entry = 2 * 512;
    disk.CopyString(entry, "BIG BANK", 8);
    morvex::SetTwoIntel(disk, int64_t(entry) + 18, chain[0]);
    morvex::SetTwoIntel(disk, int64_t(entry) + 20, kBlocks);
    morvex::SetTwoIntel(disk, int64_t(entry) + 22, kBlockSectors);
    morvex::SetTwoIntel(disk, int64_t(entry) + 24, 512);
    disk[entry + 26] = 0x80;
    disk.CopyString(entry + 28, "E4B0", 4);

    const std::u16string path = morvex::Utf8ToWide((bench::workFolder() / "emu.img").string());
    morvex::SaveFileReplace(path, disk);
    return path;
}

void BM_ReadEmu(benchmark::State& state)
{
    const std::u16string image = u"{" + diskImage() + u"}";
    const int32_t first = kDataStart + kBlockSectors; // block 2
    for (auto _ : state) {
        ByteArray out;
        const int32_t status = morvex::ReadEmu(image, out, first, 0, morvex::kEmuEOSBank);
        if (status != 2 || out.size() != uint64_t(kBankBytes) + 512)
            state.SkipWithError("the bank was not read whole");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBankBytes);
}
BENCHMARK(BM_ReadEmu)->Unit(benchmark::kMillisecond);

} // namespace
