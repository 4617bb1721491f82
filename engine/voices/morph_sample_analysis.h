#pragma once
// The spectral analysis of a sample for morphing: for each channel of a
// region of the sample, the morph response analysis (two 1,536-tap
// filters) taken to the frequency domain through the engine's FFT work area
// and stored with the sample as two tables of channels x 1,602 bins
// (derivedA: the inverse filter, derivedB: the envelope filter).
//
// Threads: the morph analysis threads and the thread of the operation that
// started them, never the audio thread (it allocates and reads the sample).
// All analysers of one operation share the engine's extra FFT slot, the one
// after the processing threads' slots, which the render never touches; the
// lock they share serialises the reads, the slot's use and the copies.

#include "engine/services/morph_analysis_worker.h"

#include <atomic>
#include <cstdint>

namespace QV::GP {
class CriticalSection;
}

class BEngine;
class BSample;
struct DyxFftWorkspace;

// The per-channel analysis: the response analysis's own signature.
using MorphChannelAnalyser = int32_t (*)(const float* samples, int32_t frames, int32_t rootNote,
                                         uint32_t sampleRate, float* inverse, float* envelope,
                                         QV::GP::CriticalSection* plannerLock, double bandWidth);

struct MorphAnalysisRequest {
    bool keepLoaded = false;     // the sample's data is already at hand: no load
    int32_t mode = 60;           // handed on as the analysis's root note
    float gain = 1.0f;           // handed on as its band width
    float startFraction = 0.0f;  // the analysed region, as fractions of the frames
    float endFraction = 1.0f;
    QV::GP::CriticalSection* lock = nullptr; // shared by concurrent analysers; null for one alone
};

// Analyses `sample` in the workspace's slot `slot` (the engine's processing
// thread count) and stores both tables and the settings with the sample.
// A sample at a rate more than 0.1 Hz from 44,100 is resampled to 44,100 Hz
// first; every value is quantised to 16 bits. 0; -1, with the sample's
// tables as they were, when its data cannot be had, the region is empty,
// memory runs out, the slot has no plans or the analysis fails.
int32_t analyseSampleForMorph(BSample& sample, DyxFftWorkspace& workspace, int32_t slot,
                              const MorphAnalysisRequest& request,
                              MorphChannelAnalyser analyser = nullptr);

// The analysis the morph-analysis workers run (DyxAnalyzeProcessThread,
// engine/services/morph_analysis_worker.h) for each job: the job's number
// is the mode; the settings' flag keeps the sample as loaded and their
// values are the gain, the start and the end fraction; the option is the
// critical section all workers of the rebuild share (null: a worker alone).
// The engine's FFT slot after its processing threads' is the one used.
class BSampleMorphAnalysis final : public BMorphAnalysis {
public:
    explicit BSampleMorphAnalysis(MorphChannelAnalyser analyser = nullptr) noexcept : analyser_(analyser) {}
    void analyse(BEngine& engine, BSample& sample, const BMorphAnalysisSettings& settings, int32_t jobNumber,
                 const void* option) noexcept override;

    // The samples this analysis could not analyse (their tables stay as
    // they were).
    std::atomic<int32_t> failures{0};

private:
    MorphChannelAnalyser analyser_;
};
