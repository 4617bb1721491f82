#pragma once
// The writer of a sample's analysis cache: the file beside the sample with
// the extension "qdx" that keeps the two analysis tables of the morphing
// analysis, so that the analysis need not run again while its parameters
// stay the same.
//
// Layout (little-endian): u32 magic 0xA50F2E31, u32 version 261, 8 reserved
// zero bytes, u16 channel count C, u16 entries per table 1,602, f32 A, i32 B,
// f32 C, f32 D (the parameters the analysis ran with), 24 reserved zero
// bytes; then per channel the first table and the second table, 1,602
// entries of 8 bytes each. Size: 60 + 25,632 x C.
//
// Threads: control threads.

#include <cstdint>

class BPath;
class BSample;

struct AnalysisCacheFormat {
    static constexpr uint32_t kMagic = 0xA50F2E31;
    static constexpr uint32_t kVersion = 261;
    static constexpr uint16_t kEntries = 1602;
    static constexpr uint32_t kEntryBytes = 8;
    static constexpr uint32_t kHeaderSize = 60;
    // Both tables of one channel.
    static constexpr uint32_t kChannelBytes = 2 * kEntries * kEntryBytes;
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kFailed = 10;
};

// The cache file of the sample file at `samplePath`: the same path with the
// extension "qdx". False for a path that is not an ordinary file path.
bool analysisCachePath(const BPath& samplePath, BPath& cachePath);

// Writes the cache of the sample's two analysis tables (derivedA, derivedB:
// C x 1,602 entries each) beside its file, creating the folder when needed:
// 0, or 10 when the sample has no tables or the file cannot be written
// whole (no file is left then).
int32_t writeAnalysisCache(const BSample& sample, float a, int32_t b, float c, float d);
