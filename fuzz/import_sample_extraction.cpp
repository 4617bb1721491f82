// The import library's sample extractions: the input (after its first
// byte) as a source whose samples are written into a folder of the
// target's scratch folder. The first byte picks the extraction by its
// value modulo 6, and (byte / 6) & 1 picks AIFF over WAV:
//   0 an Emulator III / ESi-32 bank (ESiToWAV)
//   1 an EOS bank behind its EFE header (EmuToWAV)
//   2 an MPC bundle (MPCToWAV)
//   3 a Unity file: UnityToWAV over a listing of the target's own (the
//     Unity listing comes with the Unity module) that lists every "samp"
//     tag of the file as a sample, every sample selected
//   4 a SampleCell object (SampleCellToWAV)
//   5 a Kurzweil object file, with or without the leading block as the
//     input has it (KurzweilToWAV)

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/emu/eos_samples.h"
#include "sampleimport/formats/emu/esi_samples.h"
#include "sampleimport/formats/kurzweil/kurzweil_samples.h"
#include "sampleimport/formats/mpc/mpc_samples.h"
#include "sampleimport/formats/samplecell/samplecell_samples.h"
#include "sampleimport/formats/unity/unity_samples.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/writer/wave_map.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace morvex;

namespace {

// Every "samp" tag of the request's file, as a sample item at its position.
SamplerObjectList unitySampleTags(const ListingCall& call)
{
    SamplerObjectList list;
    const std::u16string path = WCharToStr(call.request.path);
    ByteArray bytes;
    if (!LoadFile(path, bytes))
        return list;
    for (std::size_t p = 0; p + 4 <= bytes.size(); ++p) {
        if (std::memcmp(bytes.data() + p, "samp", 4) != 0)
            continue;
        SamplerObjectPtr item = NewListingEntry(u"sample", path);
        item->typeCode = kUnitySampleItemType;
        item->offset = static_cast<int32_t>(p);
        list.push_back(std::move(item));
    }
    return list;
}

// The folder one extraction writes into, emptied first: numbered names
// would otherwise pile up over the run.
std::u16string extractionFolder(const char* leaf)
{
    const std::string folder = fuzz::scratchFolder() + "/" + leaf;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
    return Utf8ToWide(fuzz::scratchFolder()) + u"/" + Utf8ToWide(leaf) + u"/";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    SetListing(ListingRoute::unity, unitySampleTags);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int32_t type = ((data[0] / 6) & 1) != 0 ? kSampleTypeAiff : kSampleTypeWav;
    CWaveMap map;
    switch (data[0] % 6) {
    case 0: {
        const ByteArray input = fuzz::importBytes(data + 1, size - 1);
        std::u16string bankName;
        ESiToWAV(input, 2, extractionFolder("esi"), map, type, bankName, 3);
        break;
    }
    case 1: {
        const ByteArray input = fuzz::importBytes(data + 1, size - 1);
        EmuToWAV(input, 2, extractionFolder("eos"), map, type, 3);
        break;
    }
    case 2: {
        const ByteArray input = fuzz::importBytes(data + 1, size - 1);
        SamplerObjectList results;
        MPCToWAV(input, 2, extractionFolder("mpc"), map, type, results, 0);
        break;
    }
    case 3: {
        const std::string file = fuzz::writeScratchFile("bank.uds", data + 1, size - 1);
        std::u16string base;
        SamplerObjectList results;
        const std::vector<int32_t> selection(1024, 0);
        UnityToWAV(Utf8ToWide(file), 2, extractionFolder("unity"), map, selection, type, base, results, 3);
        break;
    }
    case 4: {
        const ByteArray object = fuzz::importBytes(data + 1, size - 1);
        std::u16string name;
        SampleCellToWAV(object, 2, extractionFolder("samplecell"), map, type, name, 0);
        break;
    }
    default: {
        ByteArray image = fuzz::importBytes(data + 1, size - 1);
        KurzweilToWAV(image, 2, extractionFolder("kurzweil"), map, type, 0);
        break;
    }
    }
    return 0;
}
