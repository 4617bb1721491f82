/*
 * Turns a path or an extension into a file kind and runs the header reader for that kind on an
 * opened stream. Loading by path and BSample's loop reading both pass through the same switch, so
 * they share its result codes. The helpers at the end serve the format readers: they reset and
 * fill loops and make seeks and reads succeed completely or report failure.
 */
#include "sample_file_header.h"

#include "compressed_sample_header.h"
#include "engine/files/file.h"
#include "engine/model/loop.h"
#include "engine/model/sample.h"
#include "playback_state.h"

#include <climits>

int32_t sampleFileKind(const BPath& path) { return sampleFileKind(std::string_view(path.extensionUpper())); }

int32_t sampleFileKind(std::string_view extension)
{
    if (extension == "WAV")
        return SampleFileHeader::kWav;
    if (extension == "AIF" || extension == "AIFF")
        return SampleFileHeader::kAiff;
    if (extension == "QCW")
        return SampleFileHeader::kCompressed;
    if (extension == "REX" || extension == "RX2" || extension == "RCY")
        return SampleFileHeader::kRex;
    if (extension == "SND")
        return SampleFileHeader::kSnd;
    // This kind has no case in readSampleHeaderOfKind, whose default answers it with kWrongKind.
    return SampleFileHeader::kNoReader;
}

int32_t readSampleHeaderOfKind(int32_t fileKind, PlaybackState& info, BFileBase& file, BLoop* loops)
{
    switch (fileKind) {
    case SampleFileHeader::kWav:
        return readWavHeader(info, file, loops);
    case SampleFileHeader::kAiff:
        return readAiffHeader(info, file, loops);
    case SampleFileHeader::kCompressed:
        return readCompressedSampleHeader(info, file, loops);
    case SampleFileHeader::kRex:
        return readRexHeader(info, file, loops);
    case SampleFileHeader::kSnd:
        return readSndHeader(info, file, loops);
    default:
        return SampleFileHeader::kWrongKind;
    }
}

int32_t readSampleFileHeader(PlaybackState& info, const BPath& path, BLoop* loops)
{
    BFile file; // closes on every path
    if (file.open(path, false, false) != BFileBase::kOk || !file.isOpen())
        return SampleFileHeader::kCannotOpen;
    return readSampleHeaderOfKind(sampleFileKind(path), info, file, loops);
}

bool BSample::readFileLoops(BLoop* loops) const
{
    BFile stream;
    if (stream.open(path, false, false) != BFileBase::kOk || !stream.isOpen())
        return false;
    PlaybackState headerOnly(0, 0);
    // The reader is chosen by the sample's stored fileKind, not by the path's extension. The
    // header goes into a throwaway record, so the sample's own playback data stays as it is.
    return readSampleHeaderOfKind(fileKind, headerOnly, stream, loops) == SampleFileHeader::kOk;
}

namespace sample_file_detail {

void resetFileLoops(BLoop* loops) noexcept
{
    if (loops)
        resetLoops(loops, kLoopsPerZone);
}

void setFileLoop(BLoop& loop, int32_t start, int32_t length, int32_t playCount, bool alternating,
                 int32_t mode) noexcept
{
    // Both copies get the same position, so a loop fresh from a file starts with nothing edited.
    loop.loopStart = loop.workingStart = start;
    loop.loopLength = loop.workingLength = length;
    loop.loopCount = playCount;
    loop.alternatingLoop = alternating;
    loop.mode = mode;
}

bool seekTo(BFileBase& file, uint64_t position)
{
    // The seek takes a signed 32-bit position, so anything above INT32_MAX is refused before the
    // cast could wrap it. The tell confirms that the stream really arrived there.
    return position <= static_cast<uint64_t>(INT32_MAX)
        && file.seek(static_cast<int32_t>(position), false) == BFileBase::kOk && file.tell() == position;
}

bool readExactly(BFileBase& file, void* buffer, uint32_t count)
{
    // A count of zero succeeds without touching the file, so the buffer may then be null.
    return count == 0 || file.read(buffer, count) == count;
}

} // namespace sample_file_detail
