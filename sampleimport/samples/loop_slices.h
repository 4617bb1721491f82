#pragma once
// Loop slice export: reads the slice points of a sliced loop (an ACID WAV's
// "strc" chunk with tempo and meter from "acid", an Apple Loops AIFF's
// "trns" chunk with beats, root and meter from "basc", or a groove file's
// masked positions) and either writes every slice as a sample file of its
// own or hands the slice start and end frames back.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/array_work.h"
#include "sampleimport/writer/wav_file_info.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// Results of ExportLoopSlices.
inline constexpr int32_t kSlicesUnsupported = 0;
inline constexpr int32_t kSlicesPlainSample = 1;
inline constexpr int32_t kSlicesDone = 2;
inline constexpr int32_t kSlicesGrooveIncomplete = 3;

// Slices the loop at `loopPath` (type `sourceType`; −1 determines it and
// writes it back). With `write`, slice k (from 1) becomes the file
// "<destination>/<loop base> Slice k<extension of targetType>", added to
// `files`; otherwise the slice start and end frames are appended to
// `sliceStarts` / `sliceEnds`. A plain sample (types 201, 217, 218, 240, or a
// WAV / AIFF without slice chunk) is only added to `files`. Tempo, root key
// (60 until read) and the two meter values are set from the loop; `info`
// describes its audio. Slice points outside the sample data are cut to it.
// Returns kSlicesUnsupported, kSlicesPlainSample, kSlicesDone or
// kSlicesGrooveIncomplete (a groove without positions, key or audio file).
int32_t ExportLoopSlices(const std::u16string& loopPath, const std::u16string& destination, StringVector& files,
                         std::vector<int32_t>& sliceStarts, std::vector<int32_t>& sliceEnds, int32_t& sourceType,
                         int32_t targetType, bool write, float& tempo, int32_t& rootKey, int32_t& meter1,
                         int32_t& meter2, CWAVFileInfo& info);
inline int32_t ExtractSlices(const std::u16string& loopPath, const std::u16string& destination, StringVector& files,
                             std::vector<int32_t>& sliceStarts, std::vector<int32_t>& sliceEnds, int32_t& sourceType,
                             int32_t targetType, bool write, float& tempo, int32_t& rootKey, int32_t& meter1,
                             int32_t& meter2, CWAVFileInfo& info)
{
    return ExportLoopSlices(loopPath, destination, files, sliceStarts, sliceEnds, sourceType, targetType, write,
                            tempo, rootKey, meter1, meter2, info);
}

} // namespace morvex
