#include "sampleimport/formats/fusion/fusion_listing.h"

#include "sampleimport/formats/fusion/fusion_program.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/source_listing.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace morvex {

namespace {

// One file the listing found, with its locating numbers.
struct FusionNoted {
    std::u16string path;
    int32_t volume = 0;
    int32_t offset = 0;
};

// The folders of the volume that holds a listed file, and its bank.
struct FusionVolume {
    std::u16string multisamples;
    std::u16string samples;
    std::u16string bank;

    explicit FusionVolume(const std::u16string& file)
    {
        std::u16string programs, mixes, songs, patterns;
        GetFusionPaths(file, programs, multisamples, samples, mixes, songs, patterns);
        bank = GetFileNamePart(RemovePathSeparator(GetFolderPart(file)));
    }
    std::u16string join(const std::u16string& folder, const std::u16string& name, const char16_t* extension) const
    {
        const std::u16string separator = GetPathSeparator(folder);
        return RemovePathSeparator(folder) + separator + bank + separator + name + extension;
    }
};

bool fusionInside(const ByteArray& image, int64_t at, int64_t width)
{
    return at >= 0 && width > 0 && at <= static_cast<int64_t>(image.size()) - width;
}

// The samples of one multisample, noted after its own path.
void noteMultisample(const FusionVolume& volume, const std::u16string& name, int32_t oscillator,
                     std::vector<FusionNoted>& multisamples, std::vector<FusionNoted>& samples)
{
    const std::u16string path = volume.join(volume.multisamples, name, u".afi");
    multisamples.push_back({ path, 0, oscillator });
    ByteArray image;
    if (!FileExists(path) || !LoadFusionImage(path, image))
        return;
    const int64_t count = FusionLong(image, 16);
    for (int64_t k = 0; k < count; ++k) {
        const int64_t entry = 20 + int64_t{ kFusionEntryBytes } * k;
        // Entries past the image are empty; none can follow them.
        if (entry >= static_cast<int64_t>(image.size()))
            break;
        const std::u16string sample = FusionName(image, entry + 40);
        if (!sample.empty())
            samples.push_back({ volume.join(volume.samples, sample, u".afs"), static_cast<int32_t>(entry), oscillator });
    }
}

SamplerObjectPtr fusionEntry(const std::u16string& name, const FusionNoted& noted, int32_t type,
                             const std::u16string& reference)
{
    SamplerObjectPtr entry = NewListingEntry(name, noted.path);
    entry->volume = noted.volume;
    entry->offset = noted.offset;
    const int64_t length = FileExists(noted.path) ? FileLen(noted.path) : 0;
    entry->size = static_cast<int32_t>(std::clamp<int64_t>(length, 0, INT32_MAX));
    entry->typeCode = type;
    free(entry->reference);
    entry->reference = DupWStr(reference);
    entry->hasContent = 0;
    entry->isContainer = 0;
    return entry;
}

} // namespace

bool LoadFusionImage(const std::u16string& path, ByteArray& image)
{
    image.Clear();
    if (!LoadFile(path, image)) {
        image.Clear();
        return false;
    }
    SwapChunkBody16(image);
    return true;
}

int32_t FusionByte(const ByteArray& image, int64_t at)
{
    return fusionInside(image, at, 1) ? image[static_cast<uint64_t>(at)] : 0;
}

int32_t FusionSignedByte(const ByteArray& image, int64_t at)
{
    return static_cast<int8_t>(static_cast<uint8_t>(FusionByte(image, at)));
}

int32_t FusionWord(const ByteArray& image, int64_t at)
{
    return fusionInside(image, at, 2) ? GetTwoIntelSigned(image, at) : 0;
}

int32_t FusionLong(const ByteArray& image, int64_t at)
{
    return fusionInside(image, at, 4) ? GetFourIntel(image, at) : 0;
}

float FusionFloat(const ByteArray& image, int64_t at)
{
    return fusionInside(image, at, 4) ? GetFloatIntel(image, at) : 0.0f;
}

std::u16string FusionName(const ByteArray& image, int64_t at)
{
    if (!fusionInside(image, at, 1))
        return u"";
    return GetStringFromByteArray(image, at, 32);
}

bool IsFusionDrumProgram(const ByteArray& image)
{
    return fusionInside(image, 12, 4) && std::memcmp(image.data() + 12, "murd", 4) == 0;
}

SamplerObjectList SubDirs_Fusion(const CSamplerObject& request, const uint8_t* stopFlag)
{
    SamplerObjectList list;
    const bool stop = stopFlag != nullptr && *stopFlag != 0;
    const std::u16string path = request.path != nullptr ? std::u16string(request.path) : std::u16string();
    if (path.empty())
        return list;

    if (request.typeCode == kFusionFolderType) {
        std::vector<std::u16string> files;
        ScanFolder(path, { u".afp" }, files, 0);
        for (const std::u16string& file : files) {
            if (AppendListingEntry(list, fusionEntry(GetFileNamePart(file), { file, 0, 0 }, kFusionProgramType, path),
                                   stop))
                return list;
        }
        return list;
    }
    if (request.typeCode != kFusionProgramType && request.typeCode != kFusionMultisampleType)
        return list;

    const FusionVolume volume(path);
    std::vector<FusionNoted> multisamples;
    std::vector<FusionNoted> samples;
    if (request.typeCode == kFusionMultisampleType) {
        noteMultisample(volume, StripExtension(GetFileNamePart(path)), 0, multisamples, samples);
        multisamples.clear();
    } else {
        ByteArray image;
        if (!LoadFusionImage(path, image))
            return list;
        const std::u16string kind = GetStringFromByteArray(image, 12, 4);
        if (kind == u"pmas") {
            const int32_t oscillators = FusionWord(image, 8) < 2 ? 2 : 4;
            for (int32_t i = 0; i < oscillators; ++i) {
                const int64_t at = FindFusionOscLoc(image, i);
                const std::u16string name = FusionName(image, at + 36);
                if (FusionByte(image, at) == 1 && !name.empty())
                    noteMultisample(volume, name, i, multisamples, samples);
            }
        } else if (kind == u"murd") {
            const int64_t first = static_cast<int64_t>(FindFusionOscLoc(image, 0)) + 8;
            for (int32_t j = 0; j < kFusionDrumEntries; ++j) {
                for (int32_t l = 0; l < kFusionDrumLayers; ++l) {
                    const int64_t layer = first + int64_t{ kFusionDrumEntryBytes } * j + int64_t{ kFusionLayerBytes } * l;
                    const std::u16string name = FusionName(image, layer + 36);
                    if (!name.empty() && layer <= INT32_MAX)
                        samples.push_back({ volume.join(volume.samples, name, u".afs"), static_cast<int32_t>(layer), j });
                }
            }
        }
    }
    for (const FusionNoted& noted : multisamples) {
        if (AppendListingEntry(list,
                               fusionEntry(StripExtension(GetFileNamePart(noted.path)), noted, kFusionMultisampleType,
                                           path),
                               stop))
            return list;
    }
    for (const FusionNoted& noted : samples) {
        if (AppendListingEntry(
                list, fusionEntry(StripExtension(GetFileNamePart(noted.path)), noted, kFusionSampleType, path), stop))
            return list;
    }
    return list;
}

} // namespace morvex
