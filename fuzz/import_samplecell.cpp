// The import library's SampleCell readers. The first input byte picks the
// reader, the rest is its input:
//   0 a first-generation instrument: ConvertSC1ToSC2, then the result read
//     as a bank image would be (its dfID search and sample files);
//   1 an instrument or bank file in a folder: MakeSCBankFromInst, GetSCInsts
//     (the volume being the scratch folder), FindSCEmbeddedFile,
//     ReadDfIDChunk and GetSCSampleFiles;
//   2 an HFS disk image: GetSCDiskBank of every file its index names.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/hfs/hfs_volume.h"
#include "sampleimport/formats/samplecell/sc_bank.h"
#include "sampleimport/formats/samplecell/sc_disk_bank.h"
#include "sampleimport/formats/samplecell/sc_instrument.h"
#include "sampleimport/samples/sampler_index.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/text_lists.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace morvex;

namespace {

namespace abi = super_private_interface_to_sample_import_lib;

// Builds the options once and shares them between all inputs. installFolder points into the buffer
// of `install`, so that string must be static too, be initialised first and never be changed
// afterwards.
abi::CImportOptions& cellOptions()
{
    static std::u16string install = Utf8ToWide(fuzz::scratchFolder() + "/install");
    static abi::CImportOptions options = [] {
        abi::CImportOptions o {};
        o.installFolder = install.data();
        return o;
    }();
    return options;
}

// Takes its own copy of the image. MakeSCBankFromInst has to run first, because its wasBank answer
// decides whether GetSCInsts is called; the later readers run on the resulting image in either
// case.
void readBank(const std::u16string& path, ByteArray image)
{
    const std::string folder = fuzz::scratchFolder() + "/out";
    std::filesystem::create_directories(folder);
    int32_t wasBank = 0;
    MakeSCBankFromInst(path, image, wasBank);
    if (wasBank == 1)
        GetSCInsts(image, path);
    FindSCEmbeddedFile(image, u"SCin", kWrappedInstrumentId, u"bank");
    std::u16string type;
    std::u16string name;
    int32_t id = 0;
    ReadDfIDChunk(image, 708, type, id, name);
    CWaveMap waves;
    std::vector<std::u16string> search = { Utf8ToWide(fuzz::scratchFolder()) };
    SamplerObjectList results;
    GetSCSampleFiles(path, image, waves, 4, search, Utf8ToWide(folder), results);
}

void disk(const uint8_t* data, size_t size)
{
    const abi::CImportOptions& options = cellOptions();
    // Each input is written under the same image name, so an index file or cached offsets kept
    // from the previous input would describe another disk. Removing an index file that is not
    // there is no error.
    std::filesystem::remove(WideToUtf8(SamplerIndexFilePath(kMacintoshIndexKind, options)));
    ResetOffsetImagesForTests();
    const std::u16string image = u"{" + Utf8ToWide(fuzz::writeScratchFile("cell.img", data, size)) + u"}";
    int32_t start = 0;
    int32_t blockSectors = 0;
    // Comes before the index is loaded, since the volume name it returns is the key for that
    // lookup and for each file search below. An empty name ends the run.
    const std::u16string volume = IndexHFSVolume(image, start, blockSectors, options);
    if (volume.empty())
        return;
    std::vector<std::u16string> entries;
    // Entries are parted by "|||" and their fields by "|", so the longer separator is split first:
    // "a|b|c|d|||e|f|g|h" gives two entries of four fields.
    SplitStr(LoadRodaZizevIndex(volume, kMacintoshIndexKind, options), u"|||", entries);
    HFSIndexLists lists;
    size_t gathered = 0;
    for (const std::u16string& entry : entries) {
        std::vector<std::u16string> pieces;
        SplitStr(entry, u"|", pieces);
        // Only entries with at least four fields count towards the limit of eight; of twelve such
        // entries, the last four are split and then skipped.
        if (pieces.size() < 4 || ++gathered > 8)
            continue;
        std::u16string type = pieces[0];
        int32_t length = 0;
        int32_t resource = 0;
        // The answer goes straight to GetSCDiskBank, so that reader also meets whatever a failed
        // lookup gives.
        const int32_t first = FindFileIDLoc2(image, u"", u"", volume, start, blockSectors, pieces[3], type, 2,
            length, resource, lists, options);
        ByteArray bank;
        GetSCDiskBank(nullptr, image, bank, volume + u":" + pieces[3], first, options, ProgressLink {}, nullptr,
            nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    SetSCVolumeRootForTests(Utf8ToWide(fuzz::scratchFolder()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0: {
        ByteArray converted;
        ConvertSC1ToSC2(fuzz::importBytes(data + 1, size - 1), converted);
        // Nothing here writes converted.ins: the path only accompanies the bytes, which are moved
        // in. They are read whatever the conversion left in them, even nothing.
        readBank(Utf8ToWide(fuzz::scratchFolder() + "/converted.ins"), std::move(converted));
        break;
    }
    case 1:
        // The file on disk and the image in memory hold the same bytes, so path and image agree.
        readBank(Utf8ToWide(fuzz::writeScratchFile("bank.ins", data + 1, size - 1)),
            fuzz::importBytes(data + 1, size - 1));
        break;
    default:
        disk(data + 1, size - 1);
        break;
    }
    return 0;
}
