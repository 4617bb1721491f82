#pragma once
// Reading a sample's analysis cache (the "qdx" file beside it; layout and
// writer in engine/samples/analysis_cache_writer.h). A cache written in the
// other byte order is recognised by its swapped magic and read swapped.
//
// Threads: control threads.

#include <cstddef>
#include <cstdint>

class BFile;
class BSample;

// The checked header of a sample's cache.
struct AnalysisCacheHeader {
    float a = 0.0f;
    int32_t b = 0;
    float c = 0.0f;
    float d = 0.0f;
    bool swapped = false;
};

// Opens the cache of `sample` in `file` and checks it against the sample:
// the size (60 + 25,632 per channel of the sample), the magic in either byte
// order, the version, the entries per table and the channel count. True with
// the header's parameters; the file stays open.
bool openAnalysisCache(const BSample& sample, BFile& file, AnalysisCacheHeader& header);

// Reverses the byte order of a cache's header fields and of its tables'
// 32-bit words, in place (`size` bytes from the header's start).
void swapAnalysisCacheBytes(uint8_t* bytes, std::size_t size) noexcept;
