/*
 * Reads slice points, beat count, meter, length and tempo from WAV and AIFF files into a
 * SliceInfo. Both readers first run openAndReadMarkers, which is driven by a MarkerLayout for the
 * file kind, and go on to the other chunks only if it returns true. Each chunk is looked up by its
 * id within the form, so the readers do not depend on the order of chunks in the file. The result
 * is filled step by step: a reader that stops early leaves what it has stored so far, and
 * markersValid and tempoValid tell which parts hold.
 */
#include "slice_markers.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/files/file_utilities.h"

#include <algorithm>
#include <cmath>
#include <limits>

using engine_bytes::load16;
using engine_bytes::load32;
using engine_bytes::loadBig16;
using engine_bytes::loadBig32;

namespace {

// The first character goes into the highest byte, so "RIFF" becomes 0x52494646. The uint8_t casts
// keep a negative char from spreading its sign over the other bytes.
constexpr uint32_t chunkIdOf(const char* id)
{
    return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8
        | uint32_t(uint8_t(id[3]));
}

// An opened file and the range of its form's chunks.
struct FormReader {
    BFile file;
    uint32_t start = 0;
    uint32_t length = 0;
    // The byte order of the chunk sizes, kept from open for each later seekChunk.
    bool bigSizes = false;

    bool open(const BPath& path, const char* form, const char* type, bool big)
    {
        bigSizes = big;
        if (file.open(path, false, false) != BFile::kOk || !file.isOpen())
            return false;
        ChunkRecord record;
        record.id = chunkIdOf(form);
        record.secondId = chunkIdOf(type);
        if (!findForm(file, record, big, 0))
            return false;
        start = record.dataOffset;
        length = record.dataSize - 4; // the form type counts in the size
        return true;
    }
    // Positions the file at the chunk's data; its stored size in `size`.
    bool seekChunk(const char* id, uint32_t& size)
    {
        ChunkRecord record;
        record.id = chunkIdOf(id);
        if (!findChunk(file, record, start, length, bigSizes, false, 0))
            return false;
        if (file.seek(int32_t(record.dataOffset), false) != BFile::kOk)
            return false;
        size = record.dataSize;
        return true;
    }
    // A short read counts as a failure, so callers never decode a partly filled buffer.
    bool readExactly(void* out, uint32_t count) { return file.read(out, count) == count; }
};

// Where a file kind keeps its slice points: the form, and the marker chunk
// with its header (holding the count) and fixed-size records.
struct MarkerLayout {
    const char* form;
    const char* formType;
    bool bigEndian;
    const char* chunk;
    // The records follow directly after these bytes; countAt is an offset within them, while
    // frameAt is an offset within a record.
    uint32_t headBytes;
    uint32_t countAt;
    uint32_t recordBytes;
    uint32_t frameAt;
};

// The frame of the third WAV record lies at 8 + 2 * 32 + 28 = 100 bytes into the chunk's data,
// that of the third AIFF record at 76 + 2 * 24 + 4 = 128.
constexpr MarkerLayout kWavMarkers{"RIFF", "WAVE", false, "strc", 8, 4, 32, 28};
constexpr MarkerLayout kAiffMarkers{"FORM", "AIFF", true, "trns", 76, 72, 24, 4};

uint32_t loadMarkerWord(const uint8_t* bytes, bool bigEndian) { return bigEndian ? loadBig32(bytes) : load32(bytes); }

// Opens the form and reads the markers: false when the reader ends there (no
// form, or a marker header or record read short, which empties the markers).
bool openAndReadMarkers(FormReader& reader, const BPath& path, SliceInfo& info, const MarkerLayout& layout)
{
    info.beginRead();
    if (!reader.open(path, layout.form, layout.formType, layout.bigEndian))
        return false;
    uint32_t size = 0;
    // A file without a marker chunk is no failure: the caller still reads its length and tempo,
    // and markersValid is not set here.
    if (!reader.seekChunk(layout.chunk, size))
        return true;
    // Holds either a header or one record, so it must be at least as large as the largest
    // headBytes (76) and recordBytes (32) of the layouts.
    uint8_t buffer[80];
    if (!reader.readExactly(buffer, layout.headBytes))
        return false;
    const uint32_t count = loadMarkerWord(buffer + layout.countAt, layout.bigEndian);
    // A count that runs past the end of the file ends in a short read, which drops the markers
    // added so far. A count of 0 gives a valid, empty list.
    for (uint32_t i = 0; i < count; ++i) {
        if (!reader.readExactly(buffer, layout.recordBytes)) {
            info.markers.clear();
            return false;
        }
        info.addMarker(loadMarkerWord(buffer + layout.frameAt, layout.bigEndian));
    }
    info.sortMarkers();
    info.markersValid = true;
    return true;
}

} // namespace

void SliceInfo::sortMarkers()
{
    // Stable, so markers on the same frame keep their order in the file.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const SliceMarker& a, const SliceMarker& b) { return a.frame < b.frame; });
}

double extended80ToDouble(const uint8_t* bytes) noexcept
{
    const int32_t exponent = int32_t(loadBig16(bytes) & 0x7FFF);
    const bool negative = (bytes[0] & 0x80) != 0;
    const uint64_t mantissa = uint64_t(loadBig32(bytes + 2)) << 32 | loadBig32(bytes + 6);
    // Infinity and NaN share this exponent and both become NaN, which readAiffSlices turns down as
    // a rate.
    if (exponent == 0x7FFF)
        return std::numeric_limits<double>::quiet_NaN();
    if (exponent == 0 && mantissa == 0)
        return negative ? -0.0 : 0.0;
    // The mantissa holds its leading 1 explicitly in bit 63, hence the further 63. For 44,100 the
    // exponent is 16,398 and the mantissa 0xAC44 << 48, so the result is 0xAC44 * 2^48 * 2^(15 -
    // 63) = 44,100.
    const double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return negative ? -value : value;
}

void readWavSlices(const BPath& path, SliceInfo& info)
{
    FormReader reader;
    if (!openAndReadMarkers(reader, path, info, kWavMarkers))
        return;

    uint32_t size = 0;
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
        // The chunk may be longer than the buffer, but only its first 16 bytes are used. With
        // fewer than that, channels and bits stay 0 and the reader stops before the frame count.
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
    const uint32_t bytesPerSample = bits / 8;
    // Both are divisors below; a depth under 8 bits also gives 0 bytes.
    if (channels == 0 || bytesPerSample == 0)
        return;
    // 352,800 bytes of 16-bit stereo are 352,800 / 2 / 2 = 88,200 frames.
    const uint32_t frames = dataBytes / channels / bytesPerSample;
    if (frames > uint32_t(INT32_MAX))
        return;
    // Stored before the tempo checks, so the length is known even for a file without a tempo.
    info.frames = int32_t(frames);
    // Without a beat count (no "acid", or 0 beats) there is no tempo.
    if (!haveBeats || info.beats <= 0 || frames == 0 || rate == 0)
        return;
    // 4 beats over 88,200 frames at 44,100 Hz last 2 seconds: 4 * 60 / 2 = 120 beats per minute.
    info.tempo = double(info.beats) * 60.0 / (double(frames) / double(rate));
    info.tempoValid = true;
}

void readAiffSlices(const BPath& path, SliceInfo& info)
{
    FormReader reader;
    if (!openAndReadMarkers(reader, path, info, kAiffMarkers))
        return;

    uint32_t size = 0;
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
    uint8_t comm[18];
    if (!reader.readExactly(comm, sizeof comm))
        return;
    const uint32_t frames = loadBig32(comm + 2);
    const double rate = extended80ToDouble(comm + 8);
    if (frames > uint32_t(INT32_MAX))
        return;
    info.frames = int32_t(frames);
    // Written as !(rate > 0.0) so that a NaN rate is refused too.
    if (frames == 0 || !(rate > 0.0) || !std::isfinite(rate) || info.beats <= 0)
        return;
    const double secondsPerBeat = double(frames) / rate / double(info.beats);
    // Rounds to hundredths, unlike the WAV tempo: 4 beats over 95,000 frames at 44,100 Hz give
    // 11,141.05, which becomes 11,141 and then 111.41.
    info.tempo = std::floor(6000.0 / secondsPerBeat + 0.5) * 0.01;
    // An extremely high rate makes secondsPerBeat so small that the division overflows to
    // infinity.
    info.tempoValid = std::isfinite(info.tempo);
}
