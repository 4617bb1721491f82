#pragma once
// What the engine learns from a sample file's header: format code, rate,
// channels, frames, where the data lies, byte order, root key and tuning, and
// the loops stored in the file. One reader per file kind fills the sample
// info record (a PlaybackState); readSampleFileHeader picks the reader by the
// path's extension.
//
// Every reader works on a BFileBase positioned at the start of the sample
// file (an item of a container starts wherever the item starts) and leaves
// the stream anywhere: the record tells where the data is. Nothing in the
// record is written unless the reader answers 0; the record is then described
// in one step (PlaybackState::describe), which for a bound record also plans
// its preload. A standalone record (PlaybackState(0, 0)) is the header-only
// form: it gets no preload planning.
//
// Loop lists are the kLoopsPerZone loop records of a zone, or null. A reader
// given a list resets all of them first (mode off, positions 0, tuning 1.0)
// and fills at most kMaxFileLoops from the file: start and length go both to
// the stored and to the working copies.
//
// Results (the same for every reader):
//   0 read;
//   1 the file could not be opened, the REX library refused it, or the
//     ".snd" variant is not supported;
//   2 a read failed, or a required chunk is missing, empty or damaged;
//   3 the format variant is not supported: also a rate of 0 or above
//     kLargestSampleRate, no channels or more than kMaxChannels, a depth
//     outside the format's set;
//   4 no memory for the block-offset table of a compressed file;
//   5 not a file of this kind (or a kind without reader).
//
// Threads: any control thread (loader, streaming, GUI); one stream per
// thread. Never the audio thread: the readers allocate and read files.

#include "engine/paths/path.h"

#include <cstdint>
#include <string_view>

class BFileBase;
class BLoop;
class PlaybackState;

struct SampleFileHeader {
    // File kinds, from the upper-cased extension.
    static constexpr int32_t kWav = 0;        // "WAV"
    static constexpr int32_t kAiff = 1;       // "AIF", "AIFF"
    static constexpr int32_t kCompressed = 2; // "QCW"
    static constexpr int32_t kRex = 3;        // "REX", "RX2", "RCY"
    static constexpr int32_t kSnd = 4;        // "SND"
    static constexpr int32_t kNoReader = 6;   // anything else

    static constexpr int32_t kOk = 0;
    static constexpr int32_t kCannotOpen = 1;
    static constexpr int32_t kReadFailed = 2;
    static constexpr int32_t kUnsupported = 3;
    static constexpr int32_t kNoMemory = 4;
    static constexpr int32_t kWrongKind = 5;

    // Loops a file can contribute to a zone's list.
    static constexpr int32_t kMaxFileLoops = 8;
    static constexpr int32_t kMaxChannels = 16;
    // The highest rate, in Hz, a sample file may state.
    static constexpr int32_t kLargestSampleRate = 768000;
};

// The file kind of an extension text (without "."), compared whole and
// case-sensitively: "WAV" is kind 0, "Wav" kind 6.
int32_t sampleFileKind(std::string_view extension);
// The file kind of a path by its upper-cased extension.
int32_t sampleFileKind(const BPath& path);

// Opens the file at `path` for reading (1 when it cannot be opened), runs the
// reader of its file kind (5 for a kind without reader) and closes the file
// again. `loops` may be null.
int32_t readSampleFileHeader(PlaybackState& info, const BPath& path, BLoop* loops);

// The reader of one file kind, on a stream at the start of the file.
int32_t readSampleHeaderOfKind(int32_t fileKind, PlaybackState& info, BFileBase& file, BLoop* loops);

// RIFF WAVE, including the extensible form; loops from the "smpl" chunk.
int32_t readWavHeader(PlaybackState& info, BFileBase& file, BLoop* loops);
// AIFF and AIFF-C; loops from the "INST" chunk and its "MARK" markers.
int32_t readAiffHeader(PlaybackState& info, BFileBase& file, BLoop* loops);
// The sound file with a 42-byte header (16-bit, always 44,100 Hz).
int32_t readSndHeader(PlaybackState& info, BFileBase& file, BLoop* loops);
// REX loop files, through the REX library (3 while it is not loaded).
int32_t readRexHeader(PlaybackState& info, BFileBase& file, BLoop* loops);

namespace sample_file_detail {

// A chunk id as the chunk search compares it ("RIFF" is 0x52494646).
constexpr uint32_t fourCc(const char (&id)[5])
{
    return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8
        | uint32_t(uint8_t(id[3]));
}

// Whether a file's stated rate and channel count are ones the engine plays:
// a rate of 1 .. kLargestSampleRate Hz, 1 .. kMaxChannels channels. Taken
// in 64 bits, so that a field read as unsigned cannot wrap into range.
constexpr bool playableFormat(int64_t rate, int64_t channels)
{
    return rate >= 1 && rate <= SampleFileHeader::kLargestSampleRate && channels >= 1
        && channels <= SampleFileHeader::kMaxChannels;
}

// Resets every loop of a zone's list; nothing for null.
void resetFileLoops(BLoop* loops) noexcept;
// Sets one loop read from a file: stored and working positions, play count
// (0 endless), alternating flag and mode (3 until end, 4 until release).
void setFileLoop(BLoop& loop, int32_t start, int32_t length, int32_t playCount, bool alternating,
                 int32_t mode) noexcept;
// Moves to an absolute position; false when it cannot be reached.
bool seekTo(BFileBase& file, uint64_t position);
// Reads exactly `count` bytes; false on a short read.
bool readExactly(BFileBase& file, void* buffer, uint32_t count);

} // namespace sample_file_detail
