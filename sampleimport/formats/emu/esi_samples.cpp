/*
 * Walks the sample table of an Emulator III family image and writes each usable sample as a sound
 * file, recording it in the wave map under its table slot. For each slot the record is found and
 * checked, the names and the path are settled, the header values are gathered, and the data are
 * copied, interleaved for stereo and byte-swapped for AIFF before the write. One CWAVFileInfo and
 * the two name lists live across the whole walk.
 */
#include "sampleimport/formats/emu/esi_samples.h"

#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/emu_sample_data.h"
#include "sampleimport/samples/batch_naming.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"

namespace morvex {
namespace {

// The record of a table value that marks a sample, when the sample's
// header and data lie in the image and its size is not negative.
bool esiUsableSample(const ByteArray& image, int64_t record, EmuSampleData& sample)
{
    if (!ReadEmuSampleData(image, record, sample) || sample.size < 0)
        return false;
    // Stereo data are two equal halves, so an odd size loses its last byte: 1001 bytes need a span
    // of 1000. The copy below uses the same halves, so this check covers what it reads.
    const int64_t span = sample.channels == 2 ? 2 * (sample.size / 2) : sample.size;
    return emu::fits(image, sample.position, span);
}

} // namespace

int32_t ESiToWAV(const ByteArray& image, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap,
                 int32_t type, std::u16string& bankName, int32_t options)
{
    E3BankLayout layout;
    GetE3BankLayout(image, layout);
    bankName = GetStringFromByteArray(image, 0, 16);
    std::u16string extension; // the file type's, set by the naming step
    waveMap.Clear();

    const std::u16string destination = AddPathSeparator(folder);
    const int32_t checkFlags = DefaultFileCheckFlags(type);
    StringVector names;
    StringVector fileNames;
    // Reused for every sample, so whatever differs between samples must be set again in each pass;
    // that is why the branch without a loop also writes its loop fields.
    CWAVFileInfo info;
    info.bitsPerSample = 16;
    int32_t value = -1;
    int32_t fileCounter = 0;
    for (int32_t slot = 0; slot < layout.sampleCount; ++slot) {
        const int64_t entry = int64_t { layout.sampleTable } + 4 * int64_t { slot };
        if (!emu::fits(image, entry, 4))
            break;
        const int64_t m = emu::u32le(image, entry);
        if (m < kEmuSampleTableBias)
            continue;
        // A table value of 0x400200 means the record lies 512 bytes into the sample area.
        const int64_t record = int64_t { layout.sampleArea } + m - kEmuSampleTableBias;
        EmuSampleData sample;
        if (!esiUsableSample(image, record, sample))
            continue;

        const std::u16string name = MakeUniqueName(GetStringFromByteArray(image, record + 1, 16), names, -1);
        FindOrAddString(names, name);
        std::u16string fileName = GetStringFromByteArray(image, record + 1, 16, 1, true, false);
        std::u16string path;
        int32_t nameResult = 0;
        info.channels = sample.channels;
        MakeTargetSampleName(path, fileName, destination, bankName, type, checkFlags, options, 0, false, info,
                             fileCounter, extension, fileNames, nameResult);
        // Counts accepted samples, not slots: with slots 0, 2 and 5 in use the values are 0, 1 and
        // 2. GetESiParams arrives at the same index by counting filled entries.
        ++value;
        waveMap.InsertOne(slot, CWaveMap::kName, path);
        waveMap.InsertOne(slot, CWaveMap::kName2, name);
        waveMap.SetValue(slot, 0, value);
        info.name = name;
        info.sampleRate = sample.rate;
        info.SetTuneCents(0);
        // Every sample takes its own start and end, one without a loop too.
        int32_t loopStart = 0;
        int32_t loopEnd = 0;
        GetEmuLoopPoints(image, record, info.sampleStart, info.sampleEnd, loopStart, loopEnd);
        if (sample.loops) {
            info.loopCount = 1;
            info.loopStart = loopStart;
            info.loopEnd = loopEnd;
        } else {
            info.loopCount = 0;
            info.loopStart = 0;
            // The last frame of the sample: 4000 stereo bytes give 4000 / 2 / 2 - 1 = 999.
            info.loopEnd = static_cast<int32_t>(sample.size / 2 / sample.channels - 1);
        }

        ByteArray data;
        if (sample.channels == 2) {
            // The bank stores the whole left channel and then the whole right one, while the file
            // needs alternating words.
            const int64_t half = sample.size / 2;
            ByteArray right;
            CopyEmuSampleBytes(image, sample.position, half, data);
            CopyEmuSampleBytes(image, sample.position + half, half, right);
            Interleave(data, right, 16, 0);
        } else {
            CopyEmuSampleBytes(image, sample.position, sample.size, data);
        }
        // The bank's words are little-endian, which suits WAV; AIFF wants big-endian words.
        if (type == kSampleTypeAiff)
            SwapArray16(data);
        info.dataBytes = static_cast<int32_t>(data.size());
        ByteArray header;
        ByteArray trailer;
        WriteSampleHeader(header, trailer, tagMode, info, type, 0);
        if (WriteSampleFile(path, header, data, trailer, type) != 2)
            return 1;
    }
    return 2;
}

} // namespace morvex
