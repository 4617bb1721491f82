// The import library's SoundFont bank reader and sample extraction: the
// input (after a first byte whose low bit picks WAV or AIFF output) as a
// ".sf2" bank, listed as a bank and, for its first presets, as a preset;
// each preset checked for records a cut file lost; then every sample
// extracted into a scratch folder emptied per input.

#include "fuzz_support.h"

#include "sampleimport/formats/sf2/sf2_chunks.h"
#include "sampleimport/formats/sf2/sf2_listing.h"
#include "sampleimport/formats/sf2/sf2_samples.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/session/builtin_listings.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/source_listing.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    InstallBuiltInListings();
    return 0;
}

namespace {

SamplerObjectList listOf(const std::u16string& path, int32_t type, int32_t part, int32_t offset)
{
    SamplerObjectPtr request = NewListingEntry(u"bank", path);
    request->typeCode = type;
    request->part = part;
    request->offset = offset;
    const uint8_t instrumentsOnly = 0;
    const uint8_t stop = 0;
    return SubDirs(*request, &instrumentsOnly, &stop, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::u16string bank = Utf8ToWide(fuzz::writeScratchFile("bank.sf2", data + 1, size - 1));
    const SamplerObjectList entries = listOf(bank, kSoundFontBankType, 0, 0);
    int32_t presets = 0;
    for (const SamplerObjectPtr& entry : entries)
        if (entry->typeCode == kSoundFontPresetItem && presets++ < 4)
            listOf(bank, kSoundFontPresetItem, entry->part, entry->offset);

    {
        ByteArray image;
        int32_t sampleData = 0;
        int32_t pdta = 0;
        if (LoadFileSoundFont(bank, image, sampleData, pdta)) {
            const SoundFontBank reader(image);
            for (int32_t h = 0; reader.valid() && h < reader.presetCount(); ++h)
                (void)reader.presetLosesRecords(h);
        }
    }

    const std::string folder = fuzz::scratchFolder() + "/samples";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ByteArray image;
    CWaveMap waveMap;
    SamplerObjectList results;
    SoundFontToWAV(bank, image, Utf8ToWide(folder), {}, waveMap, (data[0] & 1) ? kSampleTypeAiff : kSampleTypeWav,
                   u"bank", {}, results);
    return 0;
}
