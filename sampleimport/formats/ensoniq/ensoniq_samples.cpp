/*
 * Writes the waves of an instrument image as separate mono sample files and records each in the
 * wave map. A first pass over the slots only checks that some wave has its own data, so nothing is
 * touched when none does. The second pass builds the sample info, picks a unique name, fills the
 * map entry, copies and converts the data, and writes the file.
 */
#include "sampleimport/formats/ensoniq/ensoniq_samples.h"

#include "sampleimport/formats/ensoniq/ensoniq_disk.h"
#include "sampleimport/formats/ensoniq/ensoniq_lookups.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <vector>

namespace morvex {
namespace {

// The slot's wave, when it has data of its own.
bool ensoniqOwnWave(const ByteArray& image, int32_t slot, EnsoniqWaveInfo& info)
{
    const int64_t value = GetPacked20(image, 644 + 4 * int64_t { slot });
    if (value <= 0 || value + kEnsoniqWaveHeaderBytes > static_cast<int64_t>(image.size()))
        return false;
    // GetEnsoniqData has to come first, since it fills the layer and wave positions that the copy
    // test needs.
    return GetEnsoniqData(image, slot, info) && !IsEnsoniqWaveCopy(image, info.layerPos, info.wavePos);
}

// An unnamed wave: the bank's name, cut so that the slot number makes it
// one character longer than the name.
std::u16string ensoniqBankWaveName(const std::u16string& bankName, int32_t slot)
{
    const std::u16string bank = TrimControlChars(SanitizeFileName(bankName));
    const std::u16string number = IntToStr(slot);
    // For bank "Piano", slot 7 keeps 5 + 1 - 1 = 5 letters, slot 12 keeps 4 and slot 123 keeps 3.
    const int32_t keep = static_cast<int32_t>(bank.size()) + 1 - static_cast<int32_t>(number.size());
    return LeftStr(bank, keep) + number;
}

} // namespace

int32_t EnsoniqToWAV(const ByteArray& image, const std::u16string& folder, CWaveMap& waveMap, int32_t type,
                     const std::u16string& bankName)
{
    bool any = false;
    // Slot 0 is left out because a key-table byte of 0 means that the key plays no wave.
    for (int32_t slot = 1; slot <= 127 && !any; ++slot) {
        EnsoniqWaveInfo info;
        any = ensoniqOwnWave(image, slot, info);
    }
    if (!any)
        return 1;

    std::u16string extension;
    ChooseSampleExtension(0, type, extension);
    std::vector<std::u16string> names;
    int32_t running = 0;
    bool wrote = false;
    for (int32_t slot = 1; slot <= 127; ++slot) {
        EnsoniqWaveInfo wave;
        if (!ensoniqOwnWave(image, slot, wave))
            continue;
        const int64_t p = wave.wavePos;
        const int64_t q = wave.sourcePos;
        // The stored length counts the 288-byte header too: 1312 leaves 1024 bytes, or 512 frames.
        const int64_t length = static_cast<int64_t>(GetPacked24(image, q)) - kEnsoniqWaveHeaderBytes;
        if (length <= 32)
            continue;
        CWAVFileInfo info;
        int32_t fraction = 0;
        info.sampleStart = GetPackedWordAddress(image, p + 240, fraction);
        const int32_t rateCode = image[static_cast<uint64_t>(p) + 272];
        // Rate byte 52 picks entry 48, 12 kHz, and so 12000. Bytes above 100 give a negative
        // index, which the lookup clamps to 6.25 kHz.
        info.sampleRate = static_cast<int32_t>(LookupEmuFloat(100 - rateCode) * 1000.0f);
        info.channels = 1;
        info.bitsPerSample = 16;

        std::u16string name = GetStringFromByteArray(image, p + 10, 12);
        if (LeftStr(name, 7) == u"UNNAMED")
            name = ensoniqBankWaveName(bankName, slot);
        // The name is added to the list only after trimming, so later waves are compared with the
        // final form. The map keeps this name, while the path uses a sanitized one.
        UniquifyNameInPlace(name, names);
        name = RTrimStr(name);
        names.push_back(name);
        const std::u16string path = AddPathSeparator(folder) + SanitizeFileName(name) + extension;
        // Counts the waves that pass the length test, not slots: if only slots 3 and 9 do, they
        // get 1 and 2.
        ++running;
        waveMap.InsertOne(slot, CWaveMap::kName, path);
        waveMap.InsertOne(slot, CWaveMap::kName2, name);
        waveMap.SetValue(slot, 0, running);

        const int32_t loopMode = image[static_cast<uint64_t>(p) + 238];
        if (loopMode >= 2) {
            info.loopStart = GetPackedWordAddress(image, p + 256, fraction);
            info.loopEnd = GetPackedWordAddress(image, p + 264, fraction);
            info.loopCount = 1;
            info.loopMode = 2;
        } else {
            info.loopStart = 0;
            // Without a loop the end is the frame count, two bytes per frame.
            info.loopEnd = static_cast<int32_t>(length / 2);
            info.loopCount = 0;
        }
        info.rootKey = image[static_cast<uint64_t>(p) + 170];
        info.name = name;

        ByteArray data;
        data.Allocate(static_cast<uint64_t>(length));
        const int64_t from = q + kEnsoniqWaveHeaderBytes;
        // A start beyond the image gives a negative remainder, clamped to 0. With 5000 image
        // bytes, a start at 4800 and a length of 1024, only 200 bytes are copied, yet the buffer
        // keeps its full length.
        const int64_t present = std::clamp<int64_t>(static_cast<int64_t>(image.size()) - from, 0, length);
        if (present > 0)
            data.CopyMem(0, image, static_cast<uint64_t>(from), static_cast<uint64_t>(present));
        // Comes before dataBytes is taken, because unrolling can lengthen the data.
        if (loopMode == 3)
            UnrollAlternatingLoop(data, info.loopStart, info.loopEnd, 1);
        // The image holds big-endian samples; WAV needs little-endian ones, while AIFF takes them
        // as they are.
        if (type == kSampleTypeWav)
            SwapArray16(data);
        info.dataBytes = static_cast<int32_t>(data.size());
        ByteArray header;
        ByteArray trailer;
        WriteSampleHeader(header, trailer, 2, info, type, 0);
        // A failed write does not stop the loop; one written file is enough for the result 2.
        if (WriteSampleFile(path, header, data, trailer, type) == 2)
            wrote = true;
    }
    return wrote ? 2 : 1;
}

} // namespace morvex
