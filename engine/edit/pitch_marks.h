#pragma once
// The pitch-synchronous mark detector behind the time machine 2 analysis
// (BSample::analysePitchMarks). It works in two passes over channel 0 of a
// sample, both fed in blocks:
// - the period pre-analysis, whose estimate chooses the analysis block size
//   of the first analysis type;
// - the mark analysis proper with that block size: marks one local period
//   apart, each with a position in frames (counted from the first frame fed)
//   and a value.
// The engine's detector (autocorrelation through FFTW) is made by default;
// another may be installed in its place (setPitchMarkDetectorFactory).
//
// Threads: the thread that analyses the sample (control threads, the load
// worker); every analysis makes a detector of its own.

#include <cstdint>
#include <memory>
#include <vector>

struct BPitchMark {
    int64_t position = 0; // frames from the first frame fed
    float value = 0.0f;
};

class BPitchMarkDetector {
public:
    virtual ~BPitchMarkDetector() = default;

    // The period pre-analysis: begin, the blocks in order, then the
    // estimate in frames (0 when the signal shows no period).
    virtual void beginPeriodEstimate(int32_t sampleRate) = 0;
    virtual void feedPeriodEstimate(const float* frames, int32_t count) = 0;
    virtual int32_t periodEstimate() = 0;

    // The mark analysis with `blockSize` frames per analysis block and room
    // for `room` marks (the store grows past it): begin (false when it
    // cannot start), the blocks in order, finish, then the marks with rising
    // positions.
    virtual bool beginMarks(int32_t sampleRate, int32_t blockSize, int32_t room) = 0;
    virtual void feedMarks(const float* frames, int32_t count) = 0;
    virtual void finishMarks() = 0;
    virtual const std::vector<BPitchMark>& marks() const = 0;
};

using BPitchMarkDetectorFactory = std::unique_ptr<BPitchMarkDetector> (*)();

// The engine's detector: the period of a stretch of signal is the first lag
// whose normalised autocorrelation (computed through FFTW, plans made under
// the process-wide planner lock) is a peak within 0.85 of the highest peak
// between 0.5 ms and 33 ms (the pre-analysis; the mark analysis looks at
// most one block far). A stretch whose highest peak stays under 0.3 has
// none. The first mark lies at the largest value of the first period; each
// next one at the largest value within a quarter period of one local period
// on (the period of the analysis block it starts from, over two blocks; the
// last period found where a block has none, 10 ms before any). A mark's
// value is the signal's value there.
std::unique_ptr<BPitchMarkDetector> makeAutocorrelationPitchMarkDetector();

// A detector from the installed factory, the engine's when none is.
std::unique_ptr<BPitchMarkDetector> makePitchMarkDetector();
// Installs a factory; null restores the engine's.
void setPitchMarkDetectorFactory(BPitchMarkDetectorFactory factory) noexcept;
