#pragma once
// Sample file reader: fills one CWAVFileInfo with how a source sample is laid
// out (channels, rate, width, where its data lie, root key and tune, loop)
// from a WAV or AIFF file on disk or from bytes already in memory.
//
// Type codes: 198 WAV, 199 AIFF, 227 SampleCell AIFF (memory only); a path
// with type −1 has its type determined and written back. `position` is
// where the chunk walk starts (0: offset 12, behind "RIFF"/"FORM"); it is
// left where the walk stopped.
//
// Field use beyond CWAVFileInfo's own names: spare1 holds the block align
// (bytes per frame), spare2 the data's byte order (1 little-, 2 big-endian),
// loopFlag the secondary loop code ("ENSQ", sampler headers). While reading,
// loopCount 233 means "not read yet".
//
// Nothing is returned as an error: a missing file, an unknown type or a file
// without data end in a mono 44,100 Hz description of 8,192 data bytes. A
// stated rate of 0, negative or above kLargestSampleRate reads as 44,100 Hz
// (with a session log line); channels are clamped to 1..32, depths to
// 8..128 bits.
// Every count, size and offset taken from the bytes is bounded by the bytes
// present; data ranges are cut to them.
//
// Threads: any thread; the only shared effect is the session log line of
// GetWAVInfoMEM and the hooks below, which are set before readers run.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wav_file_info.h"

#include <cstdint>
#include <string>

namespace morvex {

// Readers of other subsystems the WAV and AIFF walks hand chunks to. Until
// those are installed: a Roland "RLND" chunk is ignored, and an "ENSQ" rate
// code gives root key 60 and 44,100 Hz. The Fantom sample-chunk reader and
// the ASR-X rate words (SampleRateExtractASRX) install themselves when the
// library is loaded.
struct SampleReaderHooks {
    // The whole "RLND" chunk (head included).
    void (*readRolandChunk)(const ByteArray& chunk, CWAVFileInfo& info) = nullptr;
    // The low 16 bits of an "ENSQ" block's rate word → root key and rate.
    void (*extractEnsoniqRate)(int32_t code, int32_t& rootKey, int32_t& sampleRate) = nullptr;
};
void SetSampleReaderHooks(const SampleReaderHooks& hooks);
// The hooks in place.
const SampleReaderHooks& InstalledSampleReaderHooks();

void GetWAVInfo(const std::u16string& path, const ByteArray& bytes, CWAVFileInfo& info, int32_t& type,
                int32_t& position);
void GetWAVInfo(const std::u16string& path, const ByteArray& bytes, CWAVFileInfo& info, int32_t& type);
// The in-memory reader (logs "Entering GetWAVInfoMEM()... with size of N").
void GetWAVInfoMEM(const ByteArray& bytes, CWAVFileInfo& info, int32_t& type, int32_t& position);
void GetWAVInfoMEM(const ByteArray& bytes, CWAVFileInfo& info, int32_t& type);
// GetWAVInfo of the bytes, at position 0.
void ReadSampleInfo(const ByteArray& bytes, CWAVFileInfo& info, int32_t& type);
// GetWAVInfo of the file; an empty path does nothing.
void ReadWAVFileInfo(const std::u16string& path, CWAVFileInfo& info, int32_t& type);
void ReadWAVFileInfoAt(const std::u16string& path, CWAVFileInfo& info, int32_t& type, int32_t& position);
inline void GetWAVInfoFromFile(const std::u16string& path, CWAVFileInfo& info, int32_t& type, int32_t& position)
{
    ReadWAVFileInfoAt(path, info, type, position);
}

// rootKey and fineTune from the unity note (+20) and pitch fraction (+24) of
// the "smpl" chunk at `position`: a fraction with its top bit set is a
// negative fine tune on the next key up (0x80000000 on 60: 61, −50 cents).
void ReadSmplUnityNote(const ByteArray& bytes, int64_t position, CWAVFileInfo& info);

} // namespace morvex
