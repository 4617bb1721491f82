/*
 * Walks the objects of a Kurzweil image, writes one 16-bit file per usable sample object and
 * records it in the wave map, from which GetKurzweilParams2 takes paths and names. The loop in
 * KurzweilToWAV first tests that headers and data lie inside the image, then settles the rate and
 * the second channel, then names the file, and builds tuning, loop and audio last. An object that
 * fails a test is passed over before it takes a name, a counter value or a map entry. The name
 * list, the partner list and the counter carry over between objects, so their order in the image
 * affects the result.
 */
#include "sampleimport/formats/kurzweil/kurzweil_samples.h"

#include "sampleimport/formats/kurzweil/kurzweil_disk.h"
#include "sampleimport/formats/kurzweil/kurzweil_objects.h"
#include "sampleimport/formats/kurzweil/kurzweil_values.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/stereo_pairing.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/byte_ranges.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvex {
namespace {

// Also the step between two channel headers: the first lies 12 bytes into the sample header, so
// the second starts at 12 + 32 = 44.
constexpr int64_t kKurzweilChannelHeaderBytes = 32;

// The word addresses of one channel header.
struct KurzweilChannel {
    // Addresses count 16-bit words; they are doubled and added to the data area's offset to get a
    // byte position in the image.
    int64_t start = 0;
    // May lie on either side of start, so callers take the lower of the two as the beginning of
    // the data.
    int64_t alternative = 0;
    int64_t loopStart = 0;
    int64_t end = 0;
};

// Makes no range check itself: the caller must have tested the channel header at c first.
KurzweilChannel kurzweilChannelAt(const ByteArray& image, int64_t c)
{
    return { GetFourMotorola(image, c + 8), GetFourMotorola(image, c + 12), GetFourMotorola(image, c + 16),
             GetFourMotorola(image, c + 20) };
}

// The first channel header of the sample object at `object`; 0 when its
// sample header or that channel header leaves the image.
int64_t kurzweilFirstChannel(const ByteArray& image, int32_t object)
{
    const int64_t h = KurzweilObjectData(image, object);
    // A non-zero result vouches for h + 12 to h + 43, which includes the period that
    // GetKurzweilSampleRate reads at h + 40.
    if (h == 0 || !BytesInside(image, h + 12, kKurzweilChannelHeaderBytes))
        return 0;
    return h + 12;
}

// Octaves between 48 kHz and the rate, as the source's tuning counts them.
int32_t kurzweilOctaves(int32_t rate)
{
    // The rate must be above 0, which the caller ensures. The quotient is cut toward zero: 24,000
    // Hz gives 1, 44,100 Hz gives 0.12 and so 0, 96,000 Hz gives -1.
    const auto ratio = static_cast<float>(std::log(48000.0 / static_cast<double>(rate)));
    return FloatToInt(ratio / static_cast<float>(std::log(2.0)));
}

} // namespace

int32_t KurzweilToWAV(ByteArray& image, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap, int32_t type,
                      int32_t options)
{
    std::u16string extension;
    ChooseSampleExtension(options, type, extension);
    const bool pram = image.size() >= 4 && image[0] == 'P' && image[1] == 'R' && image[2] == 'A' && image[3] == 'M';
    if (!pram)
        StripKurzweilHeader(image);
    // Cleared ahead of the size test, so a return of 1 for a short image leaves no old entries
    // behind.
    waveMap.Clear();
    // The offset of the data area sits in bytes 4 to 7.
    if (image.size() < 8)
        return 1;
    const int64_t size = static_cast<int64_t>(image.size());
    const int64_t dataArea = GetFourMotorola(image, 4);

    CWAVFileInfo info;
    info.bitsPerSample = 16;
    StringVector names;
    StereoUsedList partners;
    // Stepped before it is stored, so the first file gets 0.
    int32_t counter = -1;
    bool written = false;
    for (int32_t p = FirstKurzweilObject(image, 0); p != 0; p = NextKurzweilObject(image, 0, p)) {
        // The upper six bits of this byte are the object's type; the lower two belong to its
        // 10-bit number, which is read below with the mask 0x3FF.
        if ((image[static_cast<uint64_t>(p) + 4] & 0xFC) != kKurzweilSampleObject)
            continue;
        const int64_t c = kurzweilFirstChannel(image, p);
        if (c == 0)
            continue;
        const int64_t h = c - 12;
        const KurzweilChannel first = kurzweilChannelAt(image, c);
        const int64_t lowest = std::min({ first.start, first.alternative, first.end });
        const int64_t last = std::max(first.alternative, first.end);
        const int64_t base = GetKurzweilSampleStart(image, static_cast<int32_t>(lowest));
        // Words to bytes: a base of 1000 and a last address of 2001 give 2002 bytes, found 2000
        // bytes into the data area.
        int64_t dataSize = (last - base) * 2;
        const int64_t dataPosition = dataArea + 2 * base;
        // The header stores one less than the channel count: 0 gives mono, 1 or more gives two,
        // and a negative value is held at mono.
        int32_t channels = std::clamp(GetTwoMotorolaSigned(image, h + 2) + 1, 1, 2);
        // A channel whose end lies before its start describes no sample.
        if (first.end < first.start || dataPosition < 0 || dataPosition >= size || dataSize <= 0 ||
            dataPosition + dataSize >= size || dataSize > INT32_MAX / 2)
            continue;

        std::u16string name = RTrimStr(GetStringFromByteArray(image, int64_t { p } + 10, 18));
        const int32_t number = GetTwoMotorola(image, int64_t { p } + 4) & 0x3FF;

        // The rate is taken once, here. A period beyond a second gives no
        // rate at all: take the default. One too short for the engine to
        // play is this sample's error, and the rest of the image converts.
        int32_t rate = GetKurzweilSampleRate(image, h);
        if (rate <= 0)
            rate = 44100;
        if (rate > kLargestSampleRate) {
            WriteLog(QuoteStr(name) + u" states a sample rate of " + IntToStr(rate) + u" Hz, outside 1 to " +
                     IntToStr(kLargestSampleRate) + u": skipped");
            continue;
        }

        int64_t second = 0;
        if (channels == 1) {
            std::u16string partnerName;
            int64_t partner = 0;
            int64_t partnerEntry = 0;
            // A mono object may be half of a pair. If channels comes back as 2, partner is the
            // object whose first channel supplies the other side; a false result leaves this
            // object without a file of its own.
            if (!CombineStereo(image, name, {}, p, h, partners, partnerName, partner, channels, kStereoKindKurzweil,
                               partnerEntry))
                continue;
            if (channels == 2)
                second = kurzweilFirstChannel(image, static_cast<int32_t>(partner));
        } else if (BytesInside(image, h + 44, kKurzweilChannelHeaderBytes)) {
            second = h + 44;
        }
        if (channels == 2) {
            // The second channel must lie inside the image as the first does.
            if (second == 0)
                continue;
            const KurzweilChannel right = kurzweilChannelAt(image, second);
            const int64_t rightBase =
                GetKurzweilSampleStart(image, static_cast<int32_t>(std::min(right.start, right.alternative)));
            const int64_t rightPosition = dataArea + 2 * rightBase;
            // The right side is copied with the left side's length, so it is that length that must
            // fit from the right side's own position.
            if (!BytesInside(image, rightPosition, dataSize))
                continue;
            const std::u16string suffix = RightStr(name, 2);
            // GetKurzweilParams2 recognises a joined pair by this shortening: the map holds
            // "Piano" while the object is still called "Piano-L".
            if (suffix == u"-L" || suffix == u"-R")
                name = RTrimStr(LeftStr(name, StrLen(name) - 2));
            // From here on dataSize covers both channels. The earlier limit of INT32_MAX / 2 keeps
            // the doubled value within 32 bits.
            dataSize *= 2;
        }

        name = MakeUniqueName(name, names, -1);
        FindOrAddString(names, name);
        ++counter;
        std::u16string path = folder + TrimControlChars(SanitizeFileName(name)) + extension;
        CheckFileExist(path, extension, kNameNumberWhenTaken);
        waveMap.InsertOne(number, CWaveMap::kName, path);
        waveMap.InsertOne(number, CWaveMap::kName2, name);
        waveMap.SetValue(number, 0, counter);
        info.name = name;
        written = true;

        info.sampleRate = rate;
        info.channels = channels;
        info.bitsPerSample = 16;

        const int32_t key = image[static_cast<uint64_t>(c)];
        const int32_t pitch = GetTwoMotorolaSigned(image, c + 4);
        // Cents between the header key and the pitch, corrected by whole octaves for lower rates.
        // Key 60, 44,100 Hz and pitch 5850 give 6000 + 0 - 5850 = 150, so the root key becomes 59
        // and the fine tune 50. Both parts are cut toward zero and keep the same sign: t = -150
        // gives 61 and -50.
        const int32_t t = key * 100 + kurzweilOctaves(rate) * 1200 - pitch;
        info.rootKey = key - FloatToInt(static_cast<float>(t) * 0.01f);
        info.SetTuneCents(t % 100);

        const int32_t flags = image[static_cast<uint64_t>(c) + 1];
        const auto frames = static_cast<int32_t>((dataSize / 2) / channels);
        // Turns word addresses into frame positions: start 1000, loop start 1201 and end 2001 give
        // a loop from 200 to 1000.
        const int64_t loopStart = first.loopStart - first.start - 1;
        const int64_t loopEnd = first.end - first.start - 1;
        if ((flags & 0x80) == 0 && loopStart < frames && loopEnd <= frames && loopStart != loopEnd) {
            info.loopCount = 1;
            // The test above limits the values only upward, so the lower bound is applied before
            // the narrowing cast. A loop that begins at the sample's first word gives -1 here and
            // is clamped to 0.
            info.loopStart = ClampInt(static_cast<int32_t>(std::max<int64_t>(loopStart, INT32_MIN)), 0, frames - 1);
            info.loopEnd = ClampInt(static_cast<int32_t>(std::max<int64_t>(loopEnd, INT32_MIN)), 0, frames - 1);
        } else {
            info.loopCount = 0;
            info.loopStart = 0;
            info.loopEnd = frames - 1;
        }
        // The file holds the data from base on, so playback has to begin this many words later to
        // reach the lowest header address.
        info.sampleStart = static_cast<int32_t>(std::clamp<int64_t>(lowest - base, 0, INT32_MAX));

        ByteArray data;
        data.Allocate(static_cast<uint64_t>(dataSize));
        data.CopyMem(0, image, static_cast<uint64_t>(dataPosition), static_cast<uint64_t>(dataSize / channels));
        if (channels == 2) {
            const KurzweilChannel right = kurzweilChannelAt(image, second);
            const int64_t rightBase =
                GetKurzweilSampleStart(image, static_cast<int32_t>(std::min(right.start, right.alternative)));
            ByteArray rightData;
            rightData.Allocate(static_cast<uint64_t>(dataSize / 2));
            rightData.CopyMem(0, image, static_cast<uint64_t>(dataArea + 2 * rightBase),
                              static_cast<uint64_t>(dataSize / 2));
            // The buffer was allocated for both sides; it is cut back to the left one so that
            // Interleave gets two inputs of equal length.
            data.ResizePreserve(static_cast<uint64_t>(dataSize / 2));
            Interleave(data, rightData, 16, type == kSampleTypeWav ? 3 : 0);
            // A stereo file uses up two numbers; its map entry already holds the first of them.
            ++counter;
        } else if (type == kSampleTypeWav) {
            SwapArray16(data);
        }
        if ((flags & 0x02) != 0)
            UnrollAlternatingLoop(data, info.loopStart, info.loopEnd, channels);

        // Taken from the finished buffer, after interleaving and unrolling, so that the header
        // states the length that is really written.
        info.dataBytes = static_cast<int32_t>(data.size());
        ByteArray header;
        ByteArray trailer;
        header.Allocate(12);
        trailer.Allocate(12);
        WriteSampleHeader(header, trailer, tagMode, info, type, 0);
        WriteSampleFile(path, header, data, trailer, type);
    }
    return written ? 2 : 1;
}

} // namespace morvex
