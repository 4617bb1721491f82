#pragma once
// Unity DS-1 banks (".uds", type 275) and program files (351): a chain of
// variable-length elements with no directory. To reach the n-th program, an
// oscillator, a modulator, an effect, a multisample or a sample, the walker
// starts from a known place and adds up element lengths; the callers then
// read the element's fields themselves.
//
// Every number is big-endian; stored lengths are rounded up to an even count
// before they are skipped. Positions are 32-bit byte offsets.
//
// The counts and lengths come from the file, so every walk is bounded: a
// walk stops where it would leave the bytes present (the program data or
// the file) or where an element's length does not move it forward, and a
// selector the walk never reaches answers 0. Out-of-range values are
// reported to AssertFailed (source "Unity2") and the walk goes on as far as
// the bytes allow.
//
// Threads: stateless, except the resynchronisation tag list, built once on
// first use; any thread.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

inline constexpr int32_t kUnityBankType = 275;
inline constexpr int32_t kUnityProgramType = 351;
inline constexpr int32_t kUnitySampleType = 270;

// Selectors of GetUnityLoc.
inline constexpr int32_t kUnityOsc1 = 0;
inline constexpr int32_t kUnityOsc2 = 1;
inline constexpr int32_t kUnityBlock1 = 2;
inline constexpr int32_t kUnityBlock2 = 3;
inline constexpr int32_t kUnityModCount = 4;
inline constexpr int32_t kUnityEntryCount = 5;
inline constexpr int32_t kUnityProgramEnd = 6;
inline constexpr int32_t kUnityMultisample = 16;
inline constexpr int32_t kUnityEntry = 128;
inline constexpr int32_t kUnityModulator = 256;
inline constexpr int32_t kUnityEffect = 512;
inline constexpr int32_t kUnitySecondEffect = 1024;
inline constexpr int32_t kUnitySample = 2048;

// The program count of the bank at `path` (its first 1024 bytes): sets the
// position of the first program and the file version (1 to 4; a stored 3
// reads as 4, any other stored version but 1 as 3 unless "EWBR" stands at
// 12, which makes it 2). Only a file whose tag is "bank" holds programs and
// sets `type` to 275; any other file has none and leaves `type` as it was.
int32_t GetUnityNumInst(const std::u16string& path, int32_t& position, int32_t& version, int32_t& type);

// With `position` 0, the start of program `index` (the start of the first
// one for an index of 0 or less, or more than one past the count); with a
// non-zero position, the start of the program that follows the one there.
// Sets the version.
int32_t GetUnityProgramLoc(const std::u16string& path, int32_t index, int32_t& version, int32_t position);

// The position (relative to the program data) or count that `selector`
// names, for type 275 or 351 (any other type answers 0). With a non-empty
// path and a selector of 6 or more the file is walked and the answer is a
// file position (the version is then read again from the file).
int32_t GetUnityLoc(const ByteArray& program, int32_t selector, int32_t type, int32_t& version,
                    const std::u16string& path);

// The byte length of the multisample record whose name length lies at
// `start` of the file; 0 - start for another type or a file that cannot be
// opened.
int32_t GetUnityMultisampleLen(const std::u16string& path, int32_t type, int32_t start, int32_t version);

// Puts an effect position whose nominal length missed back onto a tag: the
// first known tag within 15 bytes forward (a "list" followed 8 bytes later
// by "msam" answers 8 before the "list"), else within 15 bytes back, else
// the position unchanged (reported).
int32_t AdjustUnityEffectCtr(const ByteArray& program, int32_t position);

// position + 8 + the even-rounded length at position + 4.
int32_t NextUnityChunkLoc(const ByteArray& bytes, int32_t position);

// Element lengths by tag; tags compare exactly ("LFO" is not "LFO ").
int32_t GetUnityModLen(const std::u16string& tag, int32_t version);
int32_t GetUnityEffectLen(const std::u16string& tag);

// ---- Lookups on the walker ----

// The start of program `index` (sets the version) and its name (trailing
// blanks removed); answers the file position behind the name element.
int32_t FindUnityHeader(const std::u16string& path, int32_t& version, int32_t index, std::u16string& name);
// The file position of the program's oscillator section.
int32_t FindUnityOsc(const std::u16string& path, int32_t index);
// Fixed lengths of the parameter objects (0, reported, for an unknown tag)
// and of the sections ("msam" and "zone" have none and answer 0).
int32_t GetUnityObjLen(const std::u16string& tag);
int32_t GetUnityBlockLen(const std::u16string& tag, int32_t version);

inline constexpr int32_t kUnitySampleNumbers = 10000;
// Numbers the samples that the zones of all multisamples use: `table`
// becomes 10000 entries, entry s the rank of sample number s among the
// distinct numbers in use (ascending), 0 for numbers not in use. Numbers
// outside 0 .. 9999 have no entry and are skipped. Answers 2.
int32_t GetUnitySampleIndexOffset(const std::u16string& path, int32_t unused, int32_t version, int32_t type,
                                  std::vector<int32_t>& table);

// ---- Modulation matrix ----

// Kinds of FindUnityModSource from 9 on: the modulator records.
inline constexpr int32_t kUnityEnvelopeKind = 9;
inline constexpr int32_t kUnityLfoKind = 10;
inline constexpr int32_t kUnityRandomKind = 11;
inline constexpr int32_t kUnityRampKind = 12;

// Does the program's modulation matrix route source `kind` (below 9), or a
// modulator record of that kind (9 to 12), to destination base + stride ×
// index (stride 8 for a base of 100 .. 199, 5 for 200 .. 299, else 0)?
// For a plain source the answer is 1 or 0; for a modulator kind, the
// position of the routed record in the program data, or 0. `amount` ends as
// the last row's truncated amount × 127 (0 when no row was looked at). The
// four located values are filled on the first call (while 0) so that the
// lookups of one program locate them once. `type` and `version` go to
// GetUnityLoc, the version also to the modulator lengths.
int32_t FindUnityModSource(const ByteArray& program, int32_t type, int32_t version, int32_t kind, int32_t base,
                           int32_t& amount, int32_t index, int32_t& matrixPosition, int32_t& rowCount,
                           int32_t& modulatorPosition, int32_t& modulatorCount);

} // namespace morvex
