/*
 * Chooses the name and the target path for the samples of a batch. PrepareBatchWaves sets up the
 * one file of a container type, while MakeTargetSampleName handles a single sample; for container
 * types it settles the name and extension and leaves the path alone. The counter and the list of
 * used names belong to the caller and carry the state from one sample to the next.
 */
#include "sampleimport/samples/batch_naming.h"

#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/writer/wave_map.h"

namespace morvex {
namespace {

constexpr int32_t kVazType = 303;
constexpr int32_t kSoundFontType = 206;
constexpr int32_t kFixedCheckWord = 1408;

// The last `digits` digits of n, with leading zeros.
std::u16string batchNumber(int32_t n, std::size_t digits)
{
    // Digits are taken from the low end and put in front: 12345 with four digits gives "2345". n
    // must not be negative, or the remainder would fall below the character 0.
    std::u16string text;
    for (std::size_t i = 0; i < digits; ++i) {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    }
    return text;
}

} // namespace

void PrepareBatchWaves(const std::u16string& folder, std::u16string& targetPath, std::u16string& sourceName,
                       std::u16string& secondText, const CWaveMap& waveMap, int32_t type, int32_t& counter)
{
    if (!IsContainerSampleType(type))
        return;
    counter = 0;
    const std::u16string first = waveMap.Get(0, CWaveMap::kName);
    if (type != kSoundFontType)
        sourceName = first;
    targetPath = AddPathSeparator(folder) + SanitizeFileName(first) + GetExtensionForType(type);
    KillFile(targetPath);
    secondText = waveMap.Get(0, CWaveMap::kName2);
}

void MakeTargetSampleName(std::u16string& targetPath, std::u16string& name, const std::u16string& folder,
                          const std::u16string& baseName, int32_t type, int32_t checkWord, int32_t options,
                          int32_t namingMode, bool splitStereo, CWAVFileInfo& info, int32_t& counter,
                          std::u16string& extension, StringVector& usedNames, int32_t& result)
{
    const int32_t limit = MaxSampleNameLength(type, options, namingMode);
    if (info.channels == 2 && splitStereo) {
        // With a limit of 12, "KICK" is padded to ten characters so that "-L" fills the last two
        // places. The resize cannot cut, as the size is at most 10 here.
        if (static_cast<int32_t>(name.size()) <= limit - 2 && limit == 12) {
            name.resize(10, u' ');
        }
        name += u"-L";
    }
    FindOrAddString(usedNames, name);
    info.name = name;
    extension = GetExtensionForType(type);
    if (IsContainerSampleType(type))
        return;

    const int32_t format = options & 0xFF;
    const int32_t n = counter < 0 ? 1 : counter + 1;
    if (format == 6) {
        targetPath = AddPathSeparator(folder) + batchNumber(n, 4) + extension;
        ++counter;
    } else if (format == 11) {
        targetPath = AddPathSeparator(folder) + u"smpl" + batchNumber(n, 4) + extension;
        // A stereo sample at counter 4 is named smpl0005 and moves the counter to 6, so the next
        // one is smpl0007.
        counter += info.channels > 0 ? info.channels : 1;
    } else if (type == kVazType) {
        targetPath = AddPathSeparator(folder) + SanitizeFileName(baseName) + u"SL" + batchNumber(n, 3) + u".ebl";
        ++counter;
    } else {
        targetPath = folder + SanitizeFileName(name) + extension;
        // On the replace path result keeps its value, so another call with the same variable
        // replaces its target too.
        if (result == kBatchReplaceTarget)
            KillFile(targetPath);
        else
            result = CheckFileExist(targetPath, extension, format == 2 || format == 8 ? kFixedCheckWord : checkWord);
    }
}

} // namespace morvex
