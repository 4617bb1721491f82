/*
 * Extracts the selected samples of a Unity bank into sample files of the requested type. The bank
 * is listed through SubDirs, then each wanted record is read, checked against the file size and
 * written out as header, data and trailer. The wave map ties the 0-based sample number to the
 * written path, which is where GetUnityParams looks up a zone's sample, so extraction has to come
 * before the zones are translated. A record that fails a check is passed over and the walk goes
 * on.
 */
#include "sampleimport/formats/unity/unity_samples.h"

#include "sampleimport/formats/unity/unity_locator.h"
#include "sampleimport/samples/batch_naming.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace morvex {
namespace {

constexpr int64_t kUnityRecordHead = 512;
// Behind B: the last header field ends at B + 40, the data start at B + 70.
constexpr int64_t kUnityHeaderFields = 40;
// The data start behind B: 58 in the first file version, 70 after it.
constexpr int64_t kUnityDataOffset = 70;
constexpr int64_t kUnityFirstVersionDataOffset = 58;

// The rate field truncated; 0 (refused by the writer) when it is no rate.
int32_t unityRate(double rate)
{
    // The range is tested before the cast because converting a NaN or an out-of-range double to an
    // integer is undefined in C++.
    if (!std::isfinite(rate) || rate < 0.0 || rate >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(rate);
}

} // namespace

// Returns 2 even when the bank cannot be opened; baseName is already set by then, and results
// gains one entry per extracted sample.
int32_t UnityToWAV(const std::u16string& path, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap,
                   const std::vector<int32_t>& selection, int32_t type, std::u16string& baseName,
                   SamplerObjectList& results, int32_t options)
{
    SamplerObjectPtr source = NewListingEntry(u"", path);
    source->typeCode = kUnityBankType;
    const uint8_t none = 0;
    SamplerObjectList items = SubDirs(*source, &none, &none, nullptr);
    baseName = GetFileNamePart(StripExtension(path));
    std::u16string extension;
    ChooseSampleExtension(options, type, extension);
    std::FILE* file = OpenFileXKW(path);
    if (file == nullptr)
        return 2;
    const int64_t fileSize = FileLen(path);
    int32_t firstProgram = 0, version = 0, ignoredType = 0;
    GetUnityNumInst(path, firstProgram, version, ignoredType);
    const int64_t dataOffset = version == 1 ? kUnityFirstVersionDataOffset : kUnityDataOffset;

    CWAVFileInfo info;
    StringVector usedNames;
    int32_t counter = 0;
    int32_t nameResult = 0;
    int32_t index = -1;
    for (const SamplerObjectPtr& item : items) {
        if (item->typeCode != kUnitySampleItemType)
            continue;
        // Counts every listed sample, before any check can skip it, so that index stays equal to a
        // zone's sample number minus 1.
        ++index;
        // A 0 in selection means wanted, the cleared skip flag of GetUnitySampleList; a sample
        // beyond the end of selection counts as not wanted.
        const bool needed = static_cast<std::size_t>(index) < selection.size() &&
                            selection[static_cast<std::size_t>(index)] == 0;
        if (!needed) {
            waveMap.Set(index, u"", u"", 0, u"");
            continue;
        }
        const int64_t p = item->offset;
        // The name length at p + 4 must lie inside the file before it is used.
        if (p < 0 || p + 8 > fileSize)
            continue;
        ByteArray record;
        record.Allocate(static_cast<uint64_t>(kUnityRecordHead));
        ReadBytesAt(file, static_cast<int32_t>(p), record);
        const auto n = static_cast<uint32_t>(GetFourMotorola(record, 4));
        // Position behind the padded name, relative to the record: a 5-character name gives 14 / 2
        // * 2 = 14, a 4-character one 13 / 2 * 2 = 12. The 64-bit sum keeps a huge length from
        // wrapping, and the next check then refuses it.
        const int64_t b = (8 + int64_t { n } + 1) / 2 * 2;
        if (p + b + kUnityHeaderFields > fileSize)
            continue;
        // Reached from a name length of 465 on, where b is 474 and the fields end at 514.
        if (b + kUnityHeaderFields > kUnityRecordHead) {
            // A long name pushes the fields past the first block: read them
            // from the record itself.
            record.Allocate(static_cast<uint64_t>(b + kUnityHeaderFields));
            ReadBytesAt(file, static_cast<int32_t>(p), record);
        }
        const int32_t channels = GetFourMotorola(record, b + 20);
        const int32_t bits = GetFourMotorola(record, b + 24);
        const int32_t frames = GetFourMotorola(record, b + 28);
        if (channels <= 0 || bits < 8 || frames <= 0)
            continue;
        // Each factor is bounded by the file before the product is taken.
        const int64_t frameBytes = int64_t { bits / 8 } * channels;
        const int64_t dataAt = p + b + dataOffset;
        if (frameBytes > fileSize || dataAt > std::numeric_limits<int32_t>::max())
            continue;
        // 1000 frames of 24-bit stereo take 1000 * 6 = 6000 bytes. The size must also fit the
        // 32-bit info.dataBytes.
        const int64_t dataSize = int64_t { frames } * frameBytes;
        if (dataSize > std::numeric_limits<int32_t>::max() || dataAt + dataSize > fileSize)
            continue;

        std::u16string name = GetStringFromByteArray(record, 8, static_cast<int32_t>(n));
        std::u16string target;
        MakeTargetSampleName(target, name, folder, baseName, type, kNameNumberWhenTaken, 0, 0, false, info, counter,
                             extension, usedNames, nameResult);
        waveMap.Set(index, target, name, index, target);

        info.rootKey = record[static_cast<uint64_t>(b) + 10];
        info.sampleRate = unityRate(GetDoubleMotorola(record, b));
        info.channels = channels;
        info.bitsPerSample = bits;
        info.dataBytes = static_cast<int32_t>(dataSize);
        info.sampleStart = 0;
        info.sampleEnd = frames - 1;
        info.loopStart = GetFourMotorola(record, b + 32);
        info.loopEnd = GetFourMotorola(record, b + 36);
        // A stored loop end of 0 marks a sample without a loop.
        if (info.loopEnd == 0) {
            info.loopCount = 0;
            info.loopEnd = info.sampleEnd - 1;
        } else {
            info.loopCount = 1;
        }

        SamplerObjectPtr result = NewSamplerObject();
        SetItemNameAndPath(*result, name, target);
        result->offset = static_cast<int32_t>(p);
        result->typeCode = kUnitySampleItemType;
        results.push_back(std::move(result));

        ByteArray data;
        data.Allocate(static_cast<uint64_t>(dataSize));
        ReadBytesAt(file, static_cast<int32_t>(dataAt), data);
        // The bank stores big-endian words while WAV data is little-endian; 8-bit data has no byte
        // order to change.
        if (type == kSampleTypeWav && (bits == 16 || bits == 24 || bits == 32))
            SwapArray(data, bits);
        ByteArray header;
        ByteArray trailer;
        WriteSampleHeader(header, trailer, tagMode, info, type, 0);
        WriteSampleFile(target, header, data, trailer, type);
    }
    std::fclose(file);
    return 2;
}

} // namespace morvex
