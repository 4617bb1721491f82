/*
 * Converts between WAV and AIFF in memory: the result is assembled in its own array from a new
 * header, the extracted data and, for WAV, a trailer, and replaces the image only at the end.
 */
#include "sampleimport/samples/sample_image.h"

#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_writer.h"

namespace morvex {

int32_t ConvertSampleImage(ByteArray& image, int32_t sourceType, int32_t targetType)
{
    const auto known = [](int32_t type) { return type == kSampleTypeWav || type == kSampleTypeAiff; };
    if (!known(sourceType) || !known(targetType))
        return 1;
    CWAVFileInfo info;
    int32_t type = sourceType;
    ReadSampleInfo(image, info, type);
    if (info.dataBytes <= 0 || info.dataOffset <= 0 || info.dataOffset >= static_cast<int64_t>(image.size()))
        return 1;
    ByteArray data;
    ByteArray right;
    ExtractSampleData(sourceType, targetType, image, data, right, info, false);
    // The header must state the length of the data as extracted, so this comes before
    // WriteSampleHeader.
    info.dataBytes = static_cast<int32_t>(data.size());
    ByteArray header;
    ByteArray trailer;
    if (WriteSampleHeader(header, trailer, 1, info, targetType, 0) == 0 || header.empty())
        return 1;
    ByteArray result = std::move(header);
    result.AppendPadded(data, true);
    // The trailer follows the padded data, and one of 10 bytes or fewer is left out.
    if (targetType == kSampleTypeWav && trailer.size() > 10)
        result.Append(trailer);
    image = std::move(result);
    return 2;
}

} // namespace morvex
