#pragma once
// What BSample::loadData calls to read a sample file: the header and data
// readers by file kind (WAV, AIFF, compressed, REX, SND), and the analysis
// parts some playback modes need. The file reader is the engine's own unless
// another is installed; the analysis is installed at start-up by the
// subsystem that owns it. Tests may install doubles.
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
    // Reads the data from `stream`, positioned at the data's start
    // (BSample::dataFilePosition), into the sample's memory object: all of it
    // for a sample kept in memory; for a disk sample the preload region it
    // plans (preloadFirstBlock, preloadBlockCount: the blockBytes of those
    // blocks from their blockByteOffset; bytes the file does not hold are 0).
    // 0, 4 when memory ran out, or the reader's error status.
    virtual int32_t readData(BSample& sample, int32_t kind, BFileBase& stream) = 0;
};

// The installed reader; the engine's own (defaultSampleFileReader) when none
// is installed or after null is installed.
void setSampleFileReader(BSampleFileReader* reader) noexcept;
BSampleFileReader* sampleFileReader() noexcept;
// The engine's reader: the header readers of sample_file_header.h, then
// BSample::loadPcmData, loadCompressedData or renderRexData by kind.
BSampleFileReader& defaultSampleFileReader() noexcept;

// The analysis parts of a sample: part 0 the grain marks of the tone and
// time machines (flag 0x2000), parts 1 .. 5 the pitch-mark analyses of the
// time machine 2 analysis types 0 .. 4 (flags 0x4000 .. 0x40000).
class BSampleAnalysis {
public:
    virtual ~BSampleAnalysis() = default;
    virtual bool present(const BSample& sample, int32_t part) = 0;
    virtual void compute(BSample& sample, int32_t part) = 0;
};

// The installed analysis; null when none is (no part is then computed).
void setSampleAnalysis(BSampleAnalysis* analysis) noexcept;
BSampleAnalysis* sampleAnalysis() noexcept;
// The engine's analysis (engine/edit/sample_analysis.cpp), installed with
// the sample services: part 0 is BSample::analyseGrainMarks into the slice
// table kToneTimeTable, part 1 + k BSample::analysePitchMarks of analysis
// type k into kTimeMachine2Table + k; a part is present when its slice table
// holds marks.
BSampleAnalysis& engineSampleAnalysis() noexcept;
