#pragma once
// The recursion of the biquad filters: one to three second-order sections in
// series per channel, y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2 + 1e-28 in
// single precision and in that order of additions, optionally with a soft
// clip of the input or after one section and an output factor; or two
// sections side by side on the same input, their outputs added. The two-,
// four- and six-pole filters, the vowel filters and the equaliser bands run
// it.
//
// Two forms give the same bits: one channel at a time, and (while the
// process-wide vector switch is on and a run has at least 32 frames) four
// channels at a time in the lanes of SSE vectors, gathered and scattered
// four frames at a time when every buffer of the group lies on a 16-byte
// boundary at the first frame, frame by frame otherwise.
//
// Threads: render thread; allocates nothing.

#include "engine/render/render_operations.h"

#include <cstdint>

// Where one channel keeps the state of one section: x[0], x[1] the last two
// inputs, y[0], y[1] the last two outputs. No initialisers: each filter run
// builds a table of these for every channel and section on the stack and
// sets only the entries it uses (the kernels read no other), so clearing
// the whole table first would cost more than the short runs it feeds.
struct BSectionState {
    float* x;
    float* y;
};

struct BSectionCascade {
    static constexpr int32_t kMaxSections = 3;

    const BBiquadSection<float>* sections[kMaxSections] = {};
    int32_t count = 0;
    // After section `clipAfter` (-1: none) the value v becomes (v - l) ×
    // clipFactor + l with l = v limited to -1 .. 1; the clipped value is
    // also what that section keeps as its last output.
    int32_t clipAfter = -1;
    float clipFactor = 1.0f;
    // The input v becomes (v - l) × clipFactor + l before the first section,
    // which keeps the clipped value as its last input.
    bool clipInput = false;
    // Two sections side by side: each runs on the (unclipped) input and the
    // output is the second's value plus the first's; clipAfter is not used.
    bool parallel = false;
    // The output is the last section's value (or the sum) times this.
    float gain = 1.0f;
};

// Runs frames start .. start + count - 1 of `channels` channels (at most 16)
// through the cascade: inputs[c] into outputs[c] (which may be the same
// buffer; a null buffer skips its channel), replacing the output or adding
// to it. states[c][s] is channel c's state of section s. Nothing for a
// count below 1 or a cascade of no section.
void runSectionCascade(const BSectionCascade& cascade, const BSectionState (*states)[BSectionCascade::kMaxSections],
                       float* const* inputs, float* const* outputs, int32_t channels, int32_t start, int32_t count,
                       bool replace) noexcept;
// The same with the form chosen by the caller, for the tests and benchmarks
// that compare them.
void runSectionCascade(const BSectionCascade& cascade, const BSectionState (*states)[BSectionCascade::kMaxSections],
                       float* const* inputs, float* const* outputs, int32_t channels, int32_t start, int32_t count,
                       bool replace, bool vectorForm) noexcept;

// Two double-precision sections side by side, one channel at a time: each
// float state value is widened and multiplied by its coefficient, the sum
// and the bias are formed in double, and each section's value is rounded to
// float once, for its state and for the output, float(y2) + float(y1) added
// in float. Same arguments as runSectionCascade.
void runParallelPairDouble(const BBiquadSection<double>* sections,
                           const BSectionState (*states)[BSectionCascade::kMaxSections], float* const* inputs,
                           float* const* outputs, int32_t channels, int32_t start, int32_t count,
                           bool replace) noexcept;

// One run of a one-section filter with the coefficients in effect for it.
struct BSectionSegment {
    int32_t start;
    int32_t count;
    BBiquadSection<float> section;
};

// The runs of one channel through one section, in order, with no clip and
// an output factor of 1: the same bits as runSectionCascade called once per
// run, the state kept in registers from one run to the next. `state` is the
// channel's state of the section. Nothing for runs below 1 frame.
void runSectionSegments(const BSectionSegment* segments, int32_t segmentCount, const BSectionState& state,
                        const float* input, float* output, bool replace) noexcept;

// The least run that takes the four-channel form.
inline constexpr int32_t kSectionVectorMinFrames = 32;

// The low-pass sections of sixteen grid points a job's runs take, left
// to be designed when the job runs (designPendingLowPass in filter_poles.h),
// beside other jobs' designs: each design's chain is longer than its
// operations need, and the chains of several overlap. Run `first` + p
// takes pair p (cutoff p, the one resonance); then *kept takes the last
// pair's section and *halfAngle its half-angle, as the filter's own design
// leaves them.
struct BSectionDesigns {
    static constexpr int32_t kPairs = 16;
    // kPairs while the designs are pending, else 0.
    int32_t count = 0;
    float rateScale = 0.0f;
    float resonance = 0.0f;
    const BBiquadSection<float>* prototype = nullptr;
    BSectionSegment* runs = nullptr;
    BBiquadSection<float>* kept = nullptr;
    float* halfAngle = nullptr;
    alignas(64) float cutoffs[kPairs];
};

struct BSectionJob;
// Makes the pending designs of `count` jobs (their sections, kept section
// and half-angle; the counts stay as they are, so that a second call makes
// the same designs again), four jobs' side by side where the processor has
// AVX-512, with the bits of the low-pass design of each filter alone.
// Defined with that design (filter_poles.cpp).
void designPendingLowPass(const BSectionJob* const* jobs, int32_t count) noexcept;

// One channel's runs through one section, held back so that it can run
// beside other channels' runs (each voice filters its own buffer; several
// voices' recursions in the lanes of one vector take about the time of
// one, whose every frame waits on the frame before it).
struct BSectionJob {
    // A 512-frame block on the control grid is at most 17 runs.
    static constexpr int32_t kMaxSegments = 24;
    BSectionSegment segments[kMaxSegments];
    int32_t segmentCount = 0;
    // Sections of the runs still to be designed (count 0: none).
    BSectionDesigns designs;
    // Frames coveredFrom .. coveredEnd - 1, which the runs cover without a
    // gap, where the job's maker knows it (coveredEnd 0: runSectionJobs
    // walks the runs to find their frames or a gap).
    int32_t coveredFrom = 0;
    int32_t coveredEnd = 0;
    BSectionState state{};
    const float* input = nullptr;
    float* output = nullptr;
    bool replace = true;
};

// The most jobs that run side by side in one pass: eight, or sixteen in one
// 512-bit vector where the processor has AVX-512 (sectionJobLanes).
inline constexpr int32_t kSectionJobLanes = 8;
inline constexpr int32_t kSectionMaxJobLanes = 16;
int32_t sectionJobLanes() noexcept;

// Runs every job (at most 64) as runSectionSegments runs it, with the same
// bits, once the jobs' pending designs are made (designPendingLowPass):
// jobs whose runs cover the same frames without a gap run up to
// sectionJobLanes() at a time in the lanes of two 128-bit vectors side by
// side, of one 256-bit vector where the processor has AVX2, or of one
// 512-bit vector for nine or more (each lane changes coefficients where its
// own runs change), the others alone. The jobs' buffers and states must not
// overlap.
void runSectionJobs(const BSectionJob* const* jobs, int32_t count) noexcept;
// Up to sixteen such jobs in the lanes of one or two vectors (the form
// runSectionJobs takes for them; eight at a time without AVX-512), for the
// tests and benchmarks.
void runSectionJobLanes(const BSectionJob* const* jobs, int32_t lanes) noexcept;
