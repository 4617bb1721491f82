/*
 * Walks the chunk pairs of a SampleCell object held in memory and writes the AIFF image in each
 * usable pair to disk, either unchanged or decoded and rewritten as WAV. The offset of the current
 * "dfID" chunk drives the loop: its size leads to the file chunk, and that chunk's size leads to
 * the next pair. Bounds are checked before each image is copied, and a chunk head that leaves the
 * object ends the walk while keeping the samples already written. The wave map is filled alongside
 * the files and ties each "dfID" number to the path it ended up at.
 */
#include "sampleimport/formats/samplecell/samplecell_samples.h"

#include "sampleimport/formats/samplecell/sc_bank.h"
#include "sampleimport/samples/batch_naming.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"

#include <cstring>

namespace morvex {
namespace {

constexpr int64_t kSampleCellFirstChunk = 512;
// Exclusive: 500 bytes of content are still passed over, 501 are taken.
constexpr int64_t kSampleCellSmallestFile = 500;

bool sampleCellFileType(const std::u16string& type)
{
    return type == u"WAVE" || type == u"AIFF" || type == u"Sd2f" || type == u"SFIL";
}

bool sampleCellTagAt(const ByteArray& object, int64_t at, const char* tag)
{
    return at >= 0 && at + 4 <= static_cast<int64_t>(object.size()) && std::memcmp(object.data() + at, tag, 4) == 0;
}

// The big-endian chunk size at `at` + 4 as an unsigned count; -1 when the
// head leaves the object.
int64_t sampleCellChunkSize(const ByteArray& object, int64_t at)
{
    if (at < 0 || at + 8 > static_cast<int64_t>(object.size()))
        return -1;
    // Widened through uint32_t so that a size of 2^31 or more stays positive. Even 0xFFFFFFFF
    // comes back as 4294967295 and cannot be mistaken for the -1 of a missing head.
    return static_cast<uint32_t>(GetFourMotorola(object, at + 4));
}

} // namespace

int32_t SampleCellToWAV(const ByteArray& object, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap,
                        int32_t type, std::u16string& objectName, int32_t options)
{
    objectName = TrimControlChars(GetStringFromByteArray(object, 0, static_cast<int32_t>(kSampleCellFirstChunk)));
    std::u16string extension;
    ChooseSampleExtension(options, type, extension);
    waveMap.Clear();
    const int64_t size = static_cast<int64_t>(object.size());
    int64_t position = FindTagInRange(object, u"dfID", kSampleCellFirstChunk, true);
    // Also catches a search that found nothing and answered with a negative position. The object
    // name is already set and the map already cleared by then.
    if (position < kSampleCellFirstChunk)
        return 1;

    CWAVFileInfo info;
    // The used names, the counter and the name result live outside the loop because each call of
    // MakeTargetSampleName builds on what the earlier samples left in them.
    StringVector usedNames;
    int32_t counter = 0;
    int32_t nameResult = 0;
    int32_t index = 0;
    bool extracted = false;
    while (position >= 0 && position < size) {
        std::u16string fileType;
        std::u16string name;
        int32_t number = 0;
        ReadSampleCellRecord(object, position, fileType, number, name);
        const int64_t recordSize = sampleCellChunkSize(object, position);
        if (recordSize < 0)
            break;
        // No pad byte is added for an odd size. A record at 512 with size 70 puts the file chunk
        // at 512 + 8 + 70 = 590.
        const int64_t file = position + 8 + recordSize;
        const int64_t content = sampleCellChunkSize(object, file);
        if (content < 0)
            break;
        // The head at `file` is known to fit here, so the right side cannot be negative. A content
        // that ends exactly at the object's end still counts as whole.
        const bool whole = content <= size - (file + 8);
        if (whole && sampleCellFileType(fileType) && content > kSampleCellSmallestFile &&
            sampleCellTagAt(object, file, "FORM")) {
            const std::u16string ending = GetExtension(name, true);
            if (ending == u".wav" || ending == u".aif")
                name = StripExtension(name);
            ByteArray image;
            // The 8 bytes of the chunk head belong to the AIFF image: a content of 1000 bytes
            // gives an image of 1008.
            image.Allocate(static_cast<uint64_t>(content + 8));
            image.CopyMem(0, object, static_cast<uint64_t>(file), static_cast<uint64_t>(content + 8));
            if (type == kSampleTypeAiff) {
                const std::u16string path = folder + SanitizeFileName(name) + extension;
                waveMap.Set(index, path, name, number, path);
                CreateFolder(RemovePathSeparator(folder), true);
                if (!FileExists(path))
                    SaveFile(path, image);
            } else {
                // The image is read as AIFF whatever `fileType` says, since the "FORM" tag was
                // what admitted it.
                int32_t readType = kSampleTypeAiff;
                int32_t readPosition = 0;
                GetWAVInfo(u"", image, info, readType, readPosition);
                std::u16string path;
                std::u16string sampleName = name;
                std::u16string targetExtension;
                MakeTargetSampleName(path, sampleName, folder, objectName, type, kNameNumberWhenTaken, 0, 0, false,
                                     info, counter, targetExtension, usedNames, nameResult);
                // The map gets the path chosen by the naming step, with any number it added, but
                // the plain name from the record.
                waveMap.Set(index, path, name, number, path);
                ByteArray data;
                ByteArray right;
                ExtractSampleData(kSampleTypeAiff, kSampleTypeWav, image, data, right, info, false);
                // The header is written from `info`, so the byte count of the converted data has
                // to be in place before WriteSampleHeader runs.
                info.dataBytes = static_cast<int32_t>(data.size());
                ByteArray header;
                ByteArray trailer;
                WriteSampleHeader(header, trailer, tagMode, info, kSampleTypeWav, 0);
                CreateFolder(RemovePathSeparator(GetFolderPart(path)), true);
                WriteSampleFile(path, header, data, trailer, kSampleTypeWav);
            }
            // Counts extracted samples only, so the map entries stay without gaps when pairs are
            // passed over.
            ++index;
            extracted = true;
        }
        if (size - file < 8)
            break;
        // With the file chunk at 590 and 1000 bytes of content the next pair starts at 1598. A
        // content that runs past the object gives an offset beyond `size`, which ends the loop.
        const int64_t next = file + 8 + content;
        if (next <= position)
            break;
        position = next;
    }
    return extracted ? 2 : 1;
}

} // namespace morvex
