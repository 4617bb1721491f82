#pragma once
// The steps every sample-item converter shares: where the sample goes, how
// its name becomes a file name, the write of header, data and trailer, the
// instrument step and the item's result entry.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wav_file_info.h"

#include <cstdint>
#include <string>

namespace morvex {

// The destinations and output of one item.
struct SampleItemOutput {
    std::u16string instrumentFolder; // DestProgramPath, else DestSamplePath
    std::u16string sampleFolder;     // DestSamplePath, else DestProgramPath
    int32_t type = 198;              // 198 WAV or 199 AIFF
    std::u16string path;             // sampleFolder + separator + file name + extension
};

// A listed name as a file name: path separators become "_" and a name of
// dots only as many "_" (the name is otherwise kept as listed).
std::u16string ListedFileName(const std::u16string& name);

// The item's destinations and its output path for `fileName` (already a
// file name, without extension). `aiffAllowed` false forces WAV. False,
// logged under `member`, when the item names neither destination.
bool PrepareSampleItemOutput(const CSamplerObject& item, const CImportOptions* options, bool aiffAllowed,
                             const std::u16string& fileName, const char* member, SampleItemOutput& out);

// Writes `data` (already in the output's byte order) with a header and
// trailer built from `info` (info.dataBytes set here); the folder is
// created. 2 when written; 1, logged, otherwise (nothing is left behind).
int32_t WriteSampleItemFile(const SampleItemOutput& out, CWAVFileInfo& info, const ByteArray& data);

// The shared end once the sample file is written: WAVToEXS over the
// instrument and sample folders of `out` (when the
// options' conversionSession is above 0), then the result entry of the
// sample (its name, path and `out.type`, or `entryType` when not 0)
// appended. Returns 2.
int32_t FinishSampleItem(void* owner, const SampleItemOutput& out, int32_t& target, CImportOptions* options,
                         void* spare, CProgressContext& context, CProgressInfo*& slots, SamplerObjectList& results,
                         uint8_t& session, int32_t entryType = 0);

// `count` bytes from byte `first` of the item's source: on a drive or image
// path the 512-byte blocks that hold them (ReadDeviceData), else the file
// (LoadFile). At least `needed` of them must be present: the range is
// checked against the image's or file's length (a drive read is held to
// 512 MiB) before anything is allocated. False, logged under `member`,
// otherwise; `out` then holds nothing.
bool ReadSampleItemBytes(const std::u16string& source, int64_t first, int64_t count, int64_t needed, ByteArray& out,
                         const char* member);

// Logs "<member>: <what>" and answers 1.
int32_t SampleItemFailed(const char* member, const std::u16string& what);

// The item's text field as a text (null gives empty).
std::u16string SampleItemText(const char16_t* text);

} // namespace morvex
