/*
 * Writes the samples of an EOS bank held in memory, behind a 512-byte header, to sample files of
 * the requested type. It goes through the table of contents once, and for each entry whose chunk,
 * header and data lie in the bank it makes a file name, records the sample in the wave map, fills
 * the sample info, gathers the 16-bit data and writes the file. Unusable entries are skipped
 * without ending the run.
 */
#include "sampleimport/formats/emu/eos_samples.h"

#include "sampleimport/formats/emu/emu_sample_data.h"
#include "sampleimport/samples/batch_naming.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"

namespace morvex {
namespace {

// These are the bank's own positions 16 and 20, moved by the 512 bytes of the header in front.
constexpr int64_t kEosTocLength = 528;
constexpr int64_t kEosTocFirst = 532;
constexpr int64_t kEosTocEntry = 32;
constexpr int64_t kEosBankHeader = 512;
// An "E3S1" chunk's sample header starts this far into the chunk.
constexpr int64_t kEosHeaderInChunk = 9;

bool eosTagAt(const ByteArray& bank, int64_t at)
{
    return emu::fits(bank, at, 4) && GetStringFromByteArray(bank, at, 4) == u"E3S1";
}

// The sample chunk of the table entry at `entry`, when the entry, its
// chunk, header and data lie in the bank and its size is not negative.
bool eosUsableSample(const ByteArray& bank, int64_t entry, int64_t& chunk, EmuSampleData& sample)
{
    if (!emu::fits(bank, entry, kEosTocEntry) || !eosTagAt(bank, entry))
        return false;
    // The position is rounded down to an even byte: an offset of 1001 gives 1513 and so 1512. The
    // tag has to be found at the rounded place.
    chunk = (int64_t { emu::u32be(bank, entry + 8) } + kEosBankHeader) & ~int64_t { 1 };
    if (!eosTagAt(bank, chunk) || !ReadEmuSampleData(bank, chunk + kEosHeaderInChunk, sample) || sample.size < 0)
        return false;
    if (sample.channels != 2)
        return emu::fits(bank, sample.position, sample.size);
    // The two channels are separate runs of half the size each, so each is checked from its own
    // start.
    const int64_t half = sample.size / 2;
    return emu::fits(bank, sample.position, half) && emu::fits(bank, sample.rightPosition, half);
}

} // namespace

int32_t EmuToWAV(const ByteArray& bank, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap,
                 int32_t type, int32_t options)
{
    std::u16string extension; // the file type's, set by the naming step
    waveMap.Clear();
    // A stated length of 2^31 or more turns negative in the cast and is refused below, just like
    // zero.
    const int64_t tocLength = emu::fits(bank, kEosTocLength, 4) ? static_cast<int32_t>(emu::u32be(bank, kEosTocLength)) : 0;
    if (tocLength <= 0)
        return 1;

    const int32_t checkFlags = DefaultFileCheckFlags(type);
    StringVector names;
    StringVector fileNames;
    CWAVFileInfo info;
    info.bitsPerSample = 16;
    int32_t counter = 0;
    int32_t fileCounter = 0;
    bool reachedWrite = false;
    for (int64_t t = 0; t < tocLength; t += kEosTocEntry) {
        const int64_t entry = kEosTocFirst + t;
        if (!emu::fits(bank, entry, kEosTocEntry))
            break;
        int64_t chunk = 0;
        EmuSampleData sample;
        if (!eosUsableSample(bank, entry, chunk, sample))
            continue;

        const int32_t number = GetTwoMotorolaSigned(bank, entry + 12);
        std::u16string fileName = GetStringFromByteArray(bank, entry + 14, 16);
        std::u16string path;
        int32_t nameResult = 0;
        info.channels = sample.channels;
        MakeTargetSampleName(path, fileName, folder, u"", type, checkFlags, options, 0, false, info, fileCounter,
                             extension, fileNames, nameResult);
        WriteLog(u"After " + path);
        // The name is made unique against the names used so far, so it must be added to the list
        // before the next sample is named.
        const std::u16string name = MakeUniqueName(GetStringFromByteArray(bank, entry + 14, 16), names, -1);
        FindOrAddString(names, name);
        ++counter;
        waveMap.InsertOne(number, CWaveMap::kName, path);
        waveMap.InsertOne(number, CWaveMap::kName2, name);
        // The wave map is keyed by the sample's number in the bank, while the value stored here
        // counts the usable samples from 1.
        waveMap.SetValue(number, 0, counter);
        waveMap.InsertOne(number, CWaveMap::kPath, u"1");
        info.name = name;
        info.sampleRate = sample.rate;
        info.rootKey = 60;
        // Every sample takes its own start and end, one without a loop too.
        int32_t loopStart = 0;
        int32_t loopEnd = 0;
        GetEmuLoopPoints(bank, chunk, info.sampleStart, info.sampleEnd, loopStart, loopEnd);
        if (sample.loops) {
            info.loopCount = 1;
            info.loopStart = loopStart;
            // A WAV loop end names the last sample played, so an end of 1000 is stored as 999; the
            // other types take the value unchanged.
            info.loopEnd = loopEnd - (type == kSampleTypeWav ? 1 : 0);
        } else {
            // `info` is shared by all passes of the loop, so without this reset a sample without a
            // loop would inherit the loop of the one before.
            info.loopCount = 0;
            info.loopStart = 0;
            info.loopEnd = 0;
        }

        ByteArray data;
        if (sample.channels == 2) {
            const int64_t half = sample.size / 2;
            ByteArray right;
            CopyEmuSampleBytes(bank, sample.position, half, data);
            CopyEmuSampleBytes(bank, sample.rightPosition, half, right);
            Interleave(data, right, info.bitsPerSample, 0);
        } else {
            CopyEmuSampleBytes(bank, sample.position, sample.size, data);
        }
        // Taken after interleaving, so that the size covers both channels. It must be set before
        // the header is written, which is given `info`.
        info.dataBytes = static_cast<int32_t>(data.size());
        ByteArray header;
        ByteArray trailer;
        WriteSampleHeader(header, trailer, tagMode, info, type, 0);
        WriteLog(u"After data " + IntToStr(static_cast<int32_t>(sample.size)));
        // AIFF stores its samples big-endian, so the bytes of each 16-bit value are swapped; the
        // size in the header stays valid.
        if (type == kSampleTypeAiff)
            SwapArray16(data);
        // Set before the write, so a result of 2 means that at least one sample got this far; a
        // file that could not be written shows only in the log.
        reachedWrite = true;
        if (WriteSampleFile(path, header, data, trailer, type) != 2)
            WriteLog(u"Could not write " + path);
    }
    return reachedWrite ? 2 : 1;
}

} // namespace morvex
