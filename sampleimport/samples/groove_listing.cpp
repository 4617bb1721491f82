#include "sampleimport/samples/groove_listing.h"

#include "sampleimport/samples/groove_keys.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wav_file_info.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace morvex {

SamplerObjectList ListZeroXSlices(const ListingCall& call)
{
    SamplerObjectList list;
    const std::u16string path = WCharToStr(call.request.path);
    ByteArray groove;
    int32_t keyAt = 0;
    const int32_t count = GetZeroXPositions(path, groove, keyAt);
    if (count <= 0)
        return list;
    const int32_t grid = GetZeroXGridSquare(path, groove);
    if (grid == 0)
        return list;
    const std::u16string wave = GetZeroXWavPath(path, groove);
    if (wave.empty())
        return list;
    ByteArray sample;
    if (!LoadFile(wave, sample))
        return list;
    CWAVFileInfo info;
    int32_t type = GetFileTypeCode(wave);
    ReadSampleInfo(sample, info, type);
    const int64_t frame = int64_t { info.bitsPerSample / 8 } * info.channels;
    std::vector<int64_t> positions;
    for (int32_t i = 0; i < count; ++i)
        positions.push_back(static_cast<uint32_t>(GetFourIntel(groove, int64_t { keyAt } + 13 + 4 * int64_t { i }) ^ grid));
    std::sort(positions.begin(), positions.end());
    const std::u16string stem = StripExtension(GetFileNamePart(path));
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const int64_t length = i + 1 < positions.size() ? (positions[i + 1] - positions[i]) * frame
                                                        : int64_t { info.dataBytes } - positions[i] * frame;
        SamplerObjectPtr entry = NewListingEntry(stem + u" Slice " + IntToStr(static_cast<int32_t>(i + 1)), path);
        entry->typeCode = kGrooveSliceType;
        entry->offset = static_cast<int32_t>(i);
        entry->size = static_cast<int32_t>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
        if (AppendListingEntry(list, std::move(entry), call.stopAfterFirst))
            break;
    }
    return list;
}

} // namespace morvex
