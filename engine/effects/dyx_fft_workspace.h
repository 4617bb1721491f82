#pragma once
// DyxFftWorkspace: the morph effect's FFT work area, one per engine, laid
// over the engine's zero-filled 871,488-byte block. Each render thread t
// (0 the audio thread, 1 and up the auxiliary render threads; room for 17)
// has two channels of 3,200 time values, two channels of 1,602 spectrum
// bins and four single-precision plans made on exactly those buffers: one
// channel forward (real to complex) and inverse, and two channels at once
// forward and inverse.
//
// The planner is slow and not thread-safe, executing a plan is cheap and
// safe: every plan is made in createPlans while the engine is built, under
// fftPlannerLock, with the planner's knowledge loaded from the setting
// "fftw" first and written back afterwards; destroyPlans ends them with the
// engine. A first start, with nothing stored, loads the knowledge shipped
// with the program instead: measuring from nothing takes many seconds
// before the window shows. Thread 0 plans patiently; the later threads reuse what it learnt
// (wisdom only), which holds because every thread's buffers have the same
// alignment.
//
// Threads: createPlans and destroyPlans on the thread that builds or ends
// the engine; the execute operations on render thread t for its own t only,
// without a lock and without allocating.

#include "engine/effects/fft_planner_lock.h"

#include <complex>
#include <cstdint>
#include <mutex>
#include <string>

struct fftwf_plan_s;

struct DyxFftWorkspace {
    static constexpr int32_t kThreads = 17;
    static constexpr int32_t kPoints = 3200;
    static constexpr int32_t kBins = 1602;
    // The planner flags: patient measuring, input may be overwritten; the
    // later threads add wisdom only.
    static constexpr unsigned kPatientFlags = 0x21;
    static constexpr unsigned kWisdomOnlyFlags = 0x200021;
    // The setting that keeps the planner's knowledge between runs.
    static constexpr const char* kWisdomSetting = "fftw";

    using Plan = fftwf_plan_s*;

    float time[kThreads][2 * kPoints];
    std::complex<float> spectrum[kThreads][2 * kBins];
    Plan forwardSingle[kThreads];
    Plan inverseSingle[kThreads];
    Plan forwardPair[kThreads];
    Plan inversePair[kThreads];

    // Makes the plans of threads 0 .. renderThreadCount (held to 1 .. 16)
    // as described above; a plan the planner refuses stays null. The setting
    // is read and written through the settings registry (scope 0); a
    // missing or empty one plans from the shipped knowledge, a damaged one
    // from nothing.
    static void createPlans(DyxFftWorkspace& workspace, int32_t renderThreadCount);
    // The same with the wisdom text given and returned directly: imports
    // `wisdom` (ignored when empty or damaged), plans, and answers the
    // planner's whole knowledge afterwards.
    static std::string createPlans(DyxFftWorkspace& workspace, int32_t renderThreadCount, const std::string& wisdom);
    // The planner's knowledge shipped with the program (the planner's own
    // text form), made with these transforms and flags. Where it does not
    // fit the processor, the planner measures as it would without it.
    static const char* shippedWisdom() noexcept;
    // Destroys every plan of the tables and clears the entries.
    static void destroyPlans(DyxFftWorkspace& workspace) noexcept;

    // Whether thread t has the plans for `channels` (1 or 2) transforms at
    // once; false for a t outside the table.
    bool hasPlans(int32_t thread, int32_t channels) const noexcept;
    // Runs the forward or inverse plan of `channels` (1 or 2) transforms of
    // thread t on its own buffers. Only after hasPlans answered true.
    void forward(int32_t thread, int32_t channels) noexcept;
    void inverse(int32_t thread, int32_t channels) noexcept;
};

static_assert(sizeof(DyxFftWorkspace) == 871'488, "the workspace fills the engine's FFT block exactly");

