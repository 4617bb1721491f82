/*
 * Reads slice markers, beats, meter, length and tempo from WAV and AIFF files into a SliceInfo.
 * Each reader opens the file's form through FormReader, then seeks the chunks it needs by id and
 * decodes fields at fixed offsets, little-endian for WAV and big-endian for AIFF. Markers come
 * first and the tempo last, because the tempo needs the beat count, the frame count and the sample
 * rate together. A return on the way keeps what was stored before it, so a file can end up with
 * valid markers and no tempo.
 */
#include "engine/voices/slice_markers.h"

#include "engine/base/byte_order.h"
#include "engine/base/file.h"
#include "engine/base/file_utilities.h"

#include <algorithm>
#include <cmath>
#include <limits>

using engine_bytes::load16;
using engine_bytes::load32;
using engine_bytes::loadBig16;
using engine_bytes::loadBig32;

namespace {

// The first letter lands in the top byte, so "RIFF" becomes 0x52494646. The uint8_t casts keep a
// negative char from spreading its sign over the other letters.
constexpr uint32_t fourCc(const char (&id)[5])
{
    return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8
        | uint32_t(uint8_t(id[3]));
}

// An opened file and the range of its form's chunks.
struct FormReader {
    BFile file;
    uint32_t start = 0;
    uint32_t length = 0;
    bool bigSizes = false;

    // Must succeed before seekChunk is used, since only a found form sets the range that the chunk
    // searches run in.
    bool open(const BPath& path, const char (&form)[5], const char (&type)[5], bool big)
    {
        bigSizes = big;
        if (file.open(path, false, false) != BFile::kOk || !file.isOpen())
            return false;
        ChunkRecord record;
        record.id = fourCc(form);
        record.secondId = fourCc(type);
        if (!findForm(file, record, big, 0))
            return false;
        start = record.dataOffset;
        length = record.dataSize - 4; // the form type counts in the size
        return true;
    }
    // Positions the file at the chunk's data; its stored size in `size`.
    bool seekChunk(const char (&id)[5], uint32_t& size)
    {
        ChunkRecord record;
        record.id = fourCc(id);
        // Each search gets the whole form's range, so chunks can be asked for in any order,
        // whatever their order in the file.
        if (!findChunk(file, record, start, length, bigSizes, false, 0))
            return false;
        if (file.seek(int32_t(record.dataOffset), false) != BFile::kOk)
            return false;
        size = record.dataSize;
        return true;
    }
    bool readExactly(void* out, uint32_t count) { return file.read(out, count) == count; }
};

// Reads `count` marker records of `recordSize` bytes, the frame from each at
// `frameAt` through `load`. A record read short empties the markers: false.
template <class Load>
bool readMarkerRecords(FormReader& reader, SliceInfo& info, uint32_t count, uint32_t recordSize, uint32_t frameAt,
                       Load load)
{
    // Room for the larger of the two record layouts, 32 bytes in WAV and 24 in AIFF; recordSize
    // must not exceed it.
    uint8_t record[32];
    for (uint32_t i = 0; i < count; ++i) {
        if (!reader.readExactly(record, recordSize)) {
            info.markers.clear();
            return false;
        }
        info.addMarker(load(record + frameAt));
    }
    // Reached only when each record was read whole. A count of 0 also gets here and gives a valid,
    // empty list.
    info.sortMarkers();
    info.markersValid = true;
    return true;
}

} // namespace

void SliceInfo::sortMarkers()
{
    // Stable, so markers on the same frame keep their order from the file.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const SliceMarker& a, const SliceMarker& b) { return a.frame < b.frame; });
}

double extended80ToDouble(const uint8_t* bytes) noexcept
{
    // Sign and 15-bit exponent fill the first two bytes, the 64-bit mantissa the other eight. For
    // 44100 the exponent is 0x400E (16398) and the mantissa starts with 0xAC44.
    const int32_t exponent = int32_t(loadBig16(bytes) & 0x7FFF);
    const bool negative = (bytes[0] & 0x80) != 0;
    const uint64_t mantissa = uint64_t(loadBig32(bytes + 2)) << 32 | loadBig32(bytes + 6);
    // Infinities come out as NaN too; readAiffSlices turns both away with its rate check.
    if (exponent == 0x7FFF)
        return std::numeric_limits<double>::quiet_NaN();
    if (exponent == 0 && mantissa == 0)
        return negative ? -0.0 : 0.0;
    // The mantissa's integer bit is stored, at bit 63, hence the extra 63. For 44100 the power is
    // 16398 - 16383 - 63 = -48, which shifts 0xAC44 back down to 44100.
    const double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return negative ? -value : value;
}

void readWavSlices(const BPath& path, SliceInfo& info)
{
    info.beginRead();
    FormReader reader;
    if (!reader.open(path, "RIFF", "WAVE", false))
        return;

    uint32_t size = 0;
    if (reader.seekChunk("strc", size)) {
        uint8_t head[8];
        if (!reader.readExactly(head, sizeof head))
            return;
        // A marker list cut short ends the whole read, while a file without this chunk still goes
        // on to beats and tempo.
        if (!readMarkerRecords(reader, info, load32(head + 4), 32, 28, load32))
            return;
    }

    bool haveBeats = false;
    if (reader.seekChunk("acid", size)) {
        uint8_t acid[24];
        if (reader.readExactly(acid, sizeof acid)) {
            info.meterFirst = load16(acid + 16);
            info.meterSecond = load16(acid + 18);
            info.beats = int32_t(load32(acid + 12));
            haveBeats = true;
        }
    }

    uint32_t channels = 0, rate = 0, bits = 0;
    if (reader.seekChunk("fmt ", size)) {
        uint8_t fmt[2048] = {};
        // Longer format chunks are cut to the buffer. Fewer than 16 bytes leave channels at 0, and
        // the check before the division then returns.
        const uint32_t want = std::min<uint32_t>(size, sizeof fmt);
        if (want >= 16 && reader.file.read(fmt, want) >= 16) {
            channels = load16(fmt + 2);
            rate = load32(fmt + 4);
            bits = load16(fmt + 14);
        }
    }

    uint32_t dataBytes = 0;
    if (!reader.seekChunk("data", dataBytes) || dataBytes == 0)
        return;
    // Rounds down: 24 bits give 3 bytes, and fewer than 8 bits give 0, which the next check stops
    // before it can divide.
    const uint32_t bytesPerSample = bits / 8;
    if (channels == 0 || bytesPerSample == 0)
        return;
    const uint32_t frames = dataBytes / channels / bytesPerSample;
    if (frames > uint32_t(INT32_MAX))
        return;
    info.frames = int32_t(frames);
    // Without a beat count (no "acid", or 0 beats) there is no tempo.
    if (!haveBeats || info.beats <= 0 || frames == 0 || rate == 0)
        return;
    // 1,058,400 bytes of 24-bit stereo are 176,400 frames, or 4 seconds at 44100; 8 beats then
    // give 8 × 60 / 4 = 120.
    info.tempo = double(info.beats) * 60.0 / (double(frames) / double(rate));
    info.tempoValid = true;
}

void readAiffSlices(const BPath& path, SliceInfo& info)
{
    info.beginRead();
    FormReader reader;
    if (!reader.open(path, "FORM", "AIFF", true))
        return;

    uint32_t size = 0;
    if (reader.seekChunk("trns", size)) {
        uint8_t head[76];
        if (!reader.readExactly(head, sizeof head))
            return;
        if (!readMarkerRecords(reader, info, loadBig32(head + 72), 24, 4, loadBig32))
            return;
    }

    if (reader.seekChunk("basc", size)) {
        uint8_t basc[16];
        if (reader.readExactly(basc, sizeof basc)) {
            info.beats = int32_t(loadBig32(basc + 4));
            info.meterFirst = loadBig16(basc + 12);
            info.meterSecond = loadBig16(basc + 14);
        }
    }

    if (!reader.seekChunk("COMM", size))
        return;
    // The ten-byte sample rate starts at offset 8, so these 18 bytes just hold it.
    uint8_t comm[18];
    if (!reader.readExactly(comm, sizeof comm))
        return;
    const uint32_t frames = loadBig32(comm + 2);
    const double rate = extended80ToDouble(comm + 8);
    if (frames > uint32_t(INT32_MAX))
        return;
    info.frames = int32_t(frames);
    // Written as !(rate > 0.0) so that a NaN rate fails as well.
    if (frames == 0 || !(rate > 0.0) || !std::isfinite(rate) || info.beats <= 0)
        return;
    const double secondsPerBeat = double(frames) / rate / double(info.beats);
    // Rounded to hundredths, unlike the WAV tempo: 0.4685 seconds per beat gives 12806.83, rounded
    // to 12807, so 128.07.
    info.tempo = std::floor(6000.0 / secondsPerBeat + 0.5) * 0.01;
    info.tempoValid = std::isfinite(info.tempo);
}
