#pragma once
// Small stateless routines of the sampler-disk and sample-data side: Akai
// sample-header values (rate, tuning, loop, length alignment), the
// directory and partition sizes of Akai media, runs of disk blocks, tune
// units, the semitone distance of two rates and texts in lists.
//
// Several are the Akai disk reader's own routines under the names the
// import driver's side uses; each name below says which.
//
// Akai sample header at p (little-endian): +1 rate flag (0 22,050 Hz, else
// 44,100), +2 root key, +16 loop count, +19 loop mode, +20 fine tune
// (s16, 1/256 semitone), +30 start (s32, negative as 0), +34 length in
// 16-bit words, +38 loop end before alignment, +44 loop length, +48 loop
// hold time, +138 the rate in Hz (when 500 or more).
//
// Bytes outside an array read as 0.
//
// Threads: any thread that owns the arrays it is given.

#include "sampleimport/formats/akai/akai_disk.h"
#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// True for the type bytes 1, 3 and 7.
bool IsAkaiTypeByte(const uint8_t* type);

// The item code of an Akai directory type byte (34 to 39, or 0; only for
// file-type code 10): AkaiTypeToFileType.
inline int32_t AkaiFileKindCode(const uint8_t* type, const int32_t* typeCode)
{
    return type != nullptr && typeCode != nullptr ? AkaiTypeToFileType(*type, *typeCode) : 0;
}

// GetAkaiVolumeDirSize (akai_values.h) is this side's routine too: 3,000
// bytes for the word 0 or 1 at byte 20, else 12,240.

// The header's rate: +138 when it is 500 or more, else (+1 plus 1) x 22,050.
int32_t GetAkaiSampleRate(const ByteArray& bytes, int64_t header);

// The header's pitch: `sampleRate` as GetAkaiSampleRate; the cents of the
// fine tune (+20 x 100/256, truncated) plus the semitones from the nominal
// rate (44,100 with the rate flag, else 22,050) to the sample's rate, in
// single precision, rounded (halves toward zero); `rootKey` the root key
// (+2) less the whole semitones of that, held to 0..127; `fineTune` and the
// result the remaining cents, with its sign.
int32_t GetAkaiTuning(const ByteArray& bytes, int64_t header, int32_t& rootKey, int32_t& sampleRate,
    int32_t& fineTune);

// The tune word at the source position as a semitone byte and a cents byte
// (-50..50) at the target position: SplitAkaiTune, semitones first with
// order flag 0, cents first with any other flag.
inline void SetAkaiTuning(const ByteArray& source, ByteArray& target, const int64_t* sourcePosition,
    const int64_t* targetPosition, const uint8_t* orderFlag)
{
    SplitAkaiTune(source, target, *sourcePosition, *targetPosition, *orderFlag != 0 ? 1 : 0);
}

// `length` rounded down to a multiple of 64 for kind 0x70, 8 for 0xE8 and
// 16 for any other kind: RoundAkaiLoopPoint, exact for every length.
inline int32_t AlignAkaiLength(int32_t length, int32_t kind) { return RoundAkaiLoopPoint(length, kind); }

// The sample data and the loop record of the header at `header`. The data
// (its length in words x 2 bytes from header + dataOffset, cut to what the
// array holds) go into `out` when the header has loops and its start lies
// beyond the loop start, or when `copyFlag` is set and the length is above
// 0; otherwise `out` is left. The loop record as BuildAkaiLoopBlock writes
// it (the loop when it plays: byte 36 1, start at 52, end at 56).
void GetAkaiLoop(const ByteArray& bytes, ByteArray& out, int64_t header, ByteArray& loopRecord, int64_t dataOffset,
    int32_t kind, int32_t unused, const uint8_t* copyFlag);

// Cents of the s16 tune word (1/256 semitone) at `index`, truncated.
int32_t ReadTuneCents(const ByteArray& bytes, int64_t index);

// 12 x log2(a / b) of the two rates' real ratio, in single precision; 0
// when either rate is 0 or below.
float SemitonesBetween(int32_t a, int32_t b);

// The blocks of `blocks` (8,192 bytes, 16 units each) from unit `base` of
// the device into `target`, one read per run of consecutive numbers:
// ReadAkaiBlockRuns. 2, or the status of the first read that fails.
inline int32_t ReadBlockRuns(const std::u16string& device, int64_t base, int32_t, const std::vector<int32_t>& blocks,
    ByteArray& target)
{
    return ReadAkaiBlockRuns(device, base, blocks, target);
}

// The size value of a partition of an Akai hard disk, from unit 34 of the
// device: an entry whose first byte is 128 or less counts its second byte x
// 4,096, any other its second byte x 2,048. Index -1: the entry at byte
// 258. Any other index: the entry (from byte 258, their count in byte 256)
// of the partition that starts there, the sizes of the entries before it
// summing to the index; 0 when none does or unit 34 cannot be read.
int32_t GetAkaiPartitionSize(const std::u16string& device, const int32_t* index);

// 8,192 bytes for each free block (a 0 entry among the first size / 16
// 16-bit entries from byte 266) of the block map read from unit index + 3.
int64_t GetAkaiPartitionFreeBytes(const std::u16string& device, const int32_t* index);

// True with the 0-based index of the first text equal to `text`; false for
// an empty text or one not in the list: FindStringIndex.
inline bool FindTextInList(const std::vector<std::u16string>& list, const std::u16string& text, int32_t& index)
{
    return FindStringIndex(list, text, index);
}

// Non-zero when the text is not empty.
inline int32_t IsTextNotEmpty(const std::u16string& text) { return text.empty() ? 0 : 1; }

} // namespace morvex
