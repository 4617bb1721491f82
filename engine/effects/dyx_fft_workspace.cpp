/*
 * Ties FFTW plans to each render thread's own time and spectrum buffers. One createPlans fetches
 * stored or shipped wisdom, passes it to the overload that does the planning, and stores what
 * comes back. Planning and destruction share fftPlannerLock, while forward and inverse take no
 * lock and check nothing, so hasPlans must be asked first.
 */
#include "engine/effects/dyx_fft_workspace.h"

#include "varave/gp/registry.h"

#include "varave/gp/critical_section.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

fftwf_complex* bins(DyxFftWorkspace& w, int32_t t) noexcept
{
    return reinterpret_cast<fftwf_complex*>(w.spectrum[t]);
}

// Measuring may overwrite both buffers, so each plan's input is cleared first. In the pair plans
// the second channel starts 3,200 floats, or 1,602 bins, after the first.
void planThread(DyxFftWorkspace& w, int32_t t) noexcept
{
    int n = DyxFftWorkspace::kPoints;
    const unsigned flags = t == 0 ? DyxFftWorkspace::kPatientFlags : DyxFftWorkspace::kWisdomOnlyFlags;
    float* time = w.time[t];
    fftwf_complex* spectrum = bins(w, t);

    std::memset(time, 0, sizeof(float) * DyxFftWorkspace::kPoints);
    w.forwardSingle[t] = fftwf_plan_dft_r2c_1d(n, time, spectrum, flags);
    std::memset(spectrum, 0, sizeof(fftwf_complex) * DyxFftWorkspace::kBins);
    w.inverseSingle[t] = fftwf_plan_dft_c2r_1d(n, spectrum, time, flags);
    std::memset(time, 0, sizeof w.time[t]);
    w.forwardPair[t] = fftwf_plan_many_dft_r2c(1, &n, 2, time, nullptr, 1, DyxFftWorkspace::kPoints, spectrum,
                                               nullptr, 1, DyxFftWorkspace::kBins, flags);
    std::memset(spectrum, 0, sizeof w.spectrum[t]);
    w.inversePair[t] = fftwf_plan_many_dft_c2r(1, &n, 2, spectrum, nullptr, 1, DyxFftWorkspace::kBins, time,
                                               nullptr, 1, DyxFftWorkspace::kPoints, flags);
}

} // namespace

std::string DyxFftWorkspace::createPlans(DyxFftWorkspace& w, int32_t renderThreadCount, const std::string& wisdom)
{
    QV::GP::ScopedCriticalSection guard(fftPlannerLock());
    // Damaged knowledge only costs planning time: a failed import is ignored.
    if (!wisdom.empty())
        (void)fftwf_import_wisdom_from_string(wisdom.c_str());
    // A count of 0 still plans threads 0 and 1; 40 stops at 16, the last table entry. Thread 0
    // goes first because the wisdom-only threads depend on what it learnt.
    const int32_t last = std::clamp(renderThreadCount, 1, kThreads - 1);
    for (int32_t t = 0; t <= last; ++t)
        planThread(w, t);
    std::string known;
    if (char* text = fftwf_export_wisdom_to_string()) {
        known = text;
        std::free(text);
    }
    return known;
}

void DyxFftWorkspace::createPlans(DyxFftWorkspace& w, int32_t renderThreadCount)
{
    // The overload enters this lock again on the same thread, so the lock must allow nesting.
    QV::GP::ScopedCriticalSection guard(fftPlannerLock());
    std::string stored;
    QV::GP::readRegistryString(kWisdomSetting, "", stored, 0);
    if (stored.empty())
        stored = shippedWisdom();
    const std::string known = createPlans(w, renderThreadCount, stored);
    // A failed export gives an empty text, which must not replace the stored one.
    if (!known.empty())
        QV::GP::writeRegistryString(kWisdomSetting, known, 0);
}

void DyxFftWorkspace::destroyPlans(DyxFftWorkspace& w) noexcept
{
    QV::GP::ScopedCriticalSection guard(fftPlannerLock());
    for (Plan* table : {w.forwardSingle, w.inverseSingle, w.forwardPair, w.inversePair})
        for (int32_t t = 0; t < kThreads; ++t)
            if (table[t]) {
                fftwf_destroy_plan(table[t]);
                table[t] = nullptr;
            }
}

bool DyxFftWorkspace::hasPlans(int32_t thread, int32_t channels) const noexcept
{
    if (thread < 0 || thread >= kThreads)
        return false;
    return channels == 2 ? forwardPair[thread] && inversePair[thread]
                         : forwardSingle[thread] && inverseSingle[thread];
}

void DyxFftWorkspace::forward(int32_t thread, int32_t channels) noexcept
{
    fftwf_execute(channels == 2 ? forwardPair[thread] : forwardSingle[thread]);
}

// Unscaled: forward followed by inverse returns the signal times 3,200. The plan may also
// overwrite the spectrum it reads.
void DyxFftWorkspace::inverse(int32_t thread, int32_t channels) noexcept
{
    fftwf_execute(channels == 2 ? inversePair[thread] : inverseSingle[thread]);
}
