// The reader of sample overview caches (sample_overview_cache.h).

#include "sample_overview_cache.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/model/sample.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

using namespace SampleOverviewCache;
using engine_bytes::load32;

bool sameTextIgnoringCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal walks b for as many characters as a has. The
    // casts matter too: tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The last-write time as one number; false when it cannot be had.
bool writeTimeOf(const BPath& path, uint64_t& time)
{
    uint32_t high = 0, low = 0;
    if (!path.getFileTime(high, low, 2))
        return false;
    // The high half goes on top, so two times can be ordered with a plain comparison.
    time = uint64_t(high) << 32 | low;
    return true;
}

} // namespace

bool readSampleOverview(BSampleOverview& overview, const BPath& samplePath, int64_t offset,
    int64_t sampleFrames, SampleOverviewFileInfo* info)
{
    // Emptied before the first check, so that each false return below leaves no values behind.
    overview.minMax.clear();
    overview.minMax.shrink_to_fit();
    if (samplePath.kind() != BPath::kOrdinary)
        return false;

    const bool standalone = offset <= 0;
    BPath file = samplePath;
    if (standalone) {
        file.shortenLeaf("qov", 0);
        uint64_t cacheTime = 0, sampleTime = 0;
        // A cache with the same write time as the sample is accepted; only an older one is
        // refused.
        if (!file.exists() || !writeTimeOf(file, cacheTime) || !writeTimeOf(samplePath, sampleTime)
            || cacheTime < sampleTime)
            return false;
    }
    // The position is kept in 32 bits, so a larger offset would wrap and read from the wrong
    // place.
    if (!standalone && offset > int64_t(UINT32_MAX))
        return false;

    BFile stream;
    if (stream.openFile(file, false, false) != BFile::kOk)
        return false;
    const uint64_t size = stream.size();
    uint32_t position = standalone ? 0 : uint32_t(offset);

    uint8_t header[kHeaderBytes];
    if (stream.readAt(position, header, kHeaderBytes) != kHeaderBytes)
        return false;
    position += kHeaderBytes;
    bool swapped = false;
    if (load32(header) != kMagic) {
        // Swaps the header words in place, so the fields below load the same way in either byte
        // order. The flag is kept for the 16-bit values, which are read later and need their own
        // swap.
        for (uint32_t at = 0; at < kHeaderBytes; at += 4)
            engine_bytes::swap32At(header, at);
        if (load32(header) != kMagic)
            return false;
        swapped = true;
    }
    const uint32_t version = load32(header + 4);
    if (version != kVersionPlain && version != kVersionWithExtension)
        return false;

    std::string extension;
    if (version == kVersionWithExtension) {
        char stored[kExtensionBytes] = {};
        if (stream.readAt(position, stored, kExtensionBytes) != kExtensionBytes)
            return false;
        position += kExtensionBytes;
        // At most 7 characters are taken, whatever the eighth byte holds. This is text, so the
        // byte order does not touch it.
        extension.assign(stored, strnlen(stored, kExtensionBytes - 1));
    }

    const int32_t bits = int32_t(load32(header + 8));
    const int32_t channels = int32_t(load32(header + 12));
    const int32_t points = int32_t(load32(header + 16));
    const int32_t sampleRate = int32_t(load32(header + 20));
    const int32_t framesPerPoint = int32_t(load32(header + 24));

    // The counts come from the file: bounded before anything is sized, so a
    // damaged or stale cache never asks for memory it cannot fill and never
    // hands the display an array of another length than the sample's.
    if (standalone && !sameTextIgnoringCase(extension, samplePath.extension(false)))
        return false;
    if (channels <= 0 || channels > kMaxChannels || points <= 0 || sampleFrames < 0)
        return false;
    // Rounds up: 300 frames need 3 points, 256 need 2. A cache file must match exactly, while an
    // embedded record may hold fewer points or, for 256 frames, up to 3. With 0 frames a cache
    // file can never match, since points must be positive.
    const int64_t pointsForFrames = (sampleFrames + 127) / 128;
    if (standalone ? int64_t(points) != pointsForFrames : int64_t(points) > sampleFrames / 128 + 1)
        return false;
    const uint64_t entries = uint64_t(channels) * uint64_t(uint32_t(points));
    // The position is tested first because the unsigned subtraction would wrap if it lay past the
    // end. Bytes after the entries are allowed.
    if (position > size || entries * 4 > size - position)
        return false;

    std::vector<uint8_t> bytes(size_t(entries) * 4);
    if (stream.readAt(position, bytes.data(), uint32_t(bytes.size())) != bytes.size())
        return false;
    std::vector<int16_t> values(size_t(entries) * 2);
    // Each entry gives two values, minimum then maximum. They are built from single bytes, so the
    // host's byte order plays no part: the bytes 1, 2 become 258 when swapped and 513 otherwise.
    for (size_t i = 0; i < values.size(); ++i) {
        const uint8_t* at = bytes.data() + 2 * i;
        const uint16_t value = swapped ? uint16_t(at[0] << 8 | at[1]) : uint16_t(at[0] | at[1] << 8);
        values[i] = int16_t(value);
    }

    // The results, and info with them, are set only after the last read has succeeded.
    overview.bits = bits;
    overview.channels = channels;
    overview.points = points;
    overview.sampleRate = sampleRate;
    overview.framesPerPoint = framesPerPoint;
    overview.minMax = std::move(values);
    if (info) {
        info->version = version;
        info->swapped = swapped;
        info->sourceExtension = extension;
    }
    return true;
}
