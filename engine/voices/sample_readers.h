#pragma once
// What BSample::loadData calls to read a sample file: the header and data
// readers by file kind (WAV, AIFF, compressed, REX, SND), and the analysis
// parts some playback modes need. Both are installed at start-up by the
// subsystems that own them; tests install doubles.
//
// Threads: the thread that loads the sample (GUI, load worker, background
// loader), under the global sample critical section. Never a render thread.

#include <cstdint>

class BFileBase;
class BSample;

class BSampleFileReader {
public:
    virtual ~BSampleFileReader() = default;
    // Parses the header of file kind `kind` (BSample::kKindWav .. kKindSnd)
    // from `stream`, positioned at the sample's header (the playback state's
    // container offset). Sets the playback state's format code, rate,
    // channels, frames, data offset (from the header) and data size and, for
    // a compressed format, hands it the block offset table (blocks + 1
    // int32 entries from the second global pool, PlaybackState::setDataBlock).
    // 0, or the reader's error status.
    virtual int32_t readHeader(BSample& sample, int32_t kind, BFileBase& stream) = 0;
    // Reads the data from `stream`, positioned at the data's start, into the
    // sample's memory object: all of it for a sample kept in memory; for a
    // disk sample exactly its preload region (the blockBytes of its preload
    // blocks from their blockByteOffset; bytes the file does not hold are 0).
    // 0, 4 when memory ran out, or the reader's error status.
    virtual int32_t readData(BSample& sample, int32_t kind, BFileBase& stream) = 0;
};

// The installed reader; null when none is (loadData then answers -1).
void setSampleFileReader(BSampleFileReader* reader) noexcept;
BSampleFileReader* sampleFileReader() noexcept;

// The analysis parts of a sample: part 0 the transient analysis, parts 1 .. 5
// the grain and pitch analyses of kinds 0 .. 4.
class BSampleAnalysis {
public:
    virtual ~BSampleAnalysis() = default;
    virtual bool present(const BSample& sample, int32_t part) = 0;
    virtual void compute(BSample& sample, int32_t part) = 0;
};

// The installed analysis; null when none is (no part is then computed).
void setSampleAnalysis(BSampleAnalysis* analysis) noexcept;
BSampleAnalysis* sampleAnalysis() noexcept;
