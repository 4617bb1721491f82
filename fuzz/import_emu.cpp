// The import library's E-mu readers. The first input byte picks the reader,
// the rest is its input:
//   0 a disk image, read by ReadEmu in every type code: the banks at the
//     first data block, the presets of the bank there (the first EOS preset
//     its TOC names, the first Emulator 3X preset), and an unknown code. The
//     block size exponent is held at 0 or 1 so that a chain of 1,000 blocks
//     stays inside the fuzzer's memory limit;
//   1 a bank file (with or without its EFE header): GetEOSPtr, BuildEOSTOC
//     from the file, ConvertEmaxBank and the bank and voice lookups.
// Both are listed too: the disk level by level (its folders, the banks of
// the first ones as every bank kind, the presets those list), the bank file
// as an ".esi", ".e3b", ".em1", ".eos" and ".e4b" file.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/emax_bank.h"
#include "sampleimport/formats/emu/emu_disk.h"
#include "sampleimport/formats/emu/emu_listing.h"
#include "sampleimport/formats/emu/emu_lookups.h"
#include "sampleimport/formats/emu/eos_bank.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using namespace morvex;

namespace {

SamplerObjectList listEmu(const std::u16string& path, int32_t type, int32_t part = 0, int32_t offset = 0,
    int32_t size = 0, bool bankFile = false)
{
    CSamplerObject request {};
    request.path = const_cast<char16_t*>(path.c_str());
    request.typeCode = type;
    request.part = part;
    request.offset = offset;
    request.size = size;
    const ListingCall call { request, {}, type, false, false };
    return bankFile ? ListEmuBank(call) : ListEmu(call);
}

// A few entries of each level below the disk: every walk stays short.
void listDisk(const std::u16string& image)
{
    constexpr std::size_t kFew = 3;
    std::vector<SamplerObjectPtr> banks;
    SamplerObjectList root = listEmu(image, 0);
    for (std::size_t i = 0; i < root.size() && i < kFew; ++i) {
        if (root[i]->typeCode != 43) {
            banks.push_back(std::move(root[i]));
            continue;
        }
        SamplerObjectList folder = listEmu(image, 43, root[i]->part, root[i]->offset, root[i]->size);
        for (std::size_t k = 0; k < folder.size() && k < kFew; ++k)
            banks.push_back(std::move(folder[k]));
    }
    for (const SamplerObjectPtr& bank : banks)
        for (int32_t kind : { kEmuEOSBank, kEmuE3Bank, kEmuEmaxBank }) {
            const SamplerObjectList objects = listEmu(image, kind, 0, bank->offset);
            for (std::size_t k = 0; k < objects.size() && k < kFew; ++k) {
                const SamplerObjectPtr& o = objects[k];
                if (o->typeCode == kEmuEOSPreset || o->typeCode == kEmuE3Preset || o->typeCode == kEmuEmaxPreset)
                    listEmu(image, o->typeCode, o->part, o->offset, o->size);
            }
        }
}

void readDisk(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() > 40)
        bytes[40] &= 1;
    ResetOffsetImagesForTests();
    const std::u16string image
        = u"{" + Utf8ToWide(fuzz::writeScratchFile("emu.img", bytes.data(), bytes.size())) + u"}";
    EmuDiskData disk;
    ByteArray fat;
    ByteArray folders;
    if (ReadEmuDiskInfo(image, disk, fat, folders) != 2)
        return;
    const int32_t bankSector = disk.DataStart;
    ByteArray bank;
    const std::initializer_list<int32_t> banks = { kEmuE3Bank, kEmuEOSBank, kEmuEmaxBank, kEmuEmaxPreset, 'Z' };
    for (int32_t code : banks) {
        ByteArray out;
        ReadEmu(image, out, bankSector, 0, code);
        if (code == kEmuEOSBank)
            bank = std::move(out);
    }
    const int32_t eosPreset = GetEOSPtr(bank, 0, u"E4P1");
    for (int32_t code : { kEmuEOSPreset, kEmuE3Preset }) {
        ByteArray out;
        ReadEmu(image, out, eosPreset > 512 ? eosPreset - 512 : 0, bankSector, code);
        ReadEmu(image, out, 11122, bankSector, code);
    }
    int32_t sector = bankSector;
    int32_t code = 0;
    IdentifyEmuObject(image, sector, code);
    std::vector<int32_t> sectors;
    GetEmuChainSectors(fat, disk, 1, sectors);
    IsEmuChainFragmented(bankSector, disk, fat);
    listDisk(image);
}

void listBankFiles(const uint8_t* data, size_t size)
{
    listEmu(Utf8ToWide(fuzz::writeScratchFile("bank.esi", data, size)), 209, 0, 0, 0, true);
    listEmu(Utf8ToWide(fuzz::writeScratchFile("bank.e3b", data, size)), 276, 0, 0, 0, true);
    listEmu(Utf8ToWide(fuzz::writeScratchFile("bank.em1", data, size)), kEmaxBankFileType);
    for (const auto& [leaf, type] : { std::pair { "bank.eos", 210 }, std::pair { "bank.e4b", 222 } }) {
        const std::u16string path = Utf8ToWide(fuzz::writeScratchFile(leaf, data, size));
        CSamplerObject request {};
        request.path = const_cast<char16_t*>(path.c_str());
        request.typeCode = type;
        ListEosBank(ListingCall { request, {}, type, false, false });
    }
}

void lookups(const ByteArray& bank)
{
    for (int16_t n : { 0, 1, 2 }) {
        GetEOSPtr(bank, n, u"E4P1");
        GetEOSPtr(bank, n, u"E3S1");
    }
    ByteArray header;
    header.Allocate(512);
    header.CopyMem(0, bank, 0, bank.size() < 512 ? bank.size() : 512);
    int32_t start = 0;
    BuildEOSTOC(u"FILE", start, header, bank);

    E3BankLayout layout;
    GetE3BankLayout(bank, layout);
    const int32_t type = GetEmuBankType(bank);
    for (int32_t n = 0; n < 4; ++n) {
        const int32_t preset = GetE3ObjectPos(bank, n, 0, layout);
        const int32_t sample = GetE3ObjectPos(bank, n + 1, 1, layout);
        int32_t a = 0;
        int32_t b = 0;
        int32_t c = 0;
        int32_t d = 0;
        if (preset > 0) {
            const int64_t zone = preset + 142;
            GetE3VelocityRange(bank, preset, zone, 0, a, b);
            GetE3VelocityRange(bank, preset, zone, 1, a, b);
            const int64_t voice = zone + 4 * int64_t { bank[static_cast<uint64_t>(preset) + 53] };
            if (type >= 1 && type <= 3)
                GetESiSampleNum(bank, voice, type);
            GetEOSTuning(bank, voice, voice + 284);
            GetEOSZoneRanges(bank, voice, 0, a, b, c, d, 256);
            GetEOSZoneRanges(bank, voice, 1, a, b, c, d, 0);
        }
        if (sample > 0) {
            GetE3SamplePoints(bank, sample, a, b, c, d);
            GetE3SampleTuning(bank, sample + 57);
        }
        const int32_t eos = GetEOSPtr(bank, static_cast<int16_t>(n), u"E3S1");
        if (eos > 0)
            GetE3SamplePoints(bank, eos, a, b, c, d);
    }
    ByteArray emax = bank;
    ConvertEmaxBank(emax, u"FUZZ");
    GetE3BankLayout(emax, layout);
    for (int32_t n = 1; n < 4; ++n) {
        const int32_t sample = GetE3ObjectPos(emax, n, 1, layout);
        int32_t a = 0;
        int32_t b = 0;
        int32_t c = 0;
        int32_t d = 0;
        if (sample > 0)
            GetE3SamplePoints(emax, sample, a, b, c, d);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        readDisk(data + 1, size - 1);
    else {
        lookups(fuzz::importBytes(data + 1, size - 1));
        listBankFiles(data + 1, size - 1);
    }
    return 0;
}
