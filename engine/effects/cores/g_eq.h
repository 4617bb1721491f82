#pragma once
// QV::DSP::CSL::G_EQ: the console equaliser core. Four bands (a high and a
// low band that switch between shelf and bell, two parametric mids), a
// high-pass and a low-pass, in two console models (A and B) whose curves
// differ. Every continuous control goes through a spline map, and further
// correction splines over the normalised values make each band's gain,
// frequency and width depend on each other. Sections are second-order
// (RBJ shelves and passes, Orfanidis peaks with prescribed Nyquist gain)
// in 64-bit arithmetic.
//
// Parameters (normalised 0..1): 0 high gain, 1 high frequency, 2 high bell,
// 3 high-mid gain, 4 frequency, 5 Q, 6 low-mid gain, 7 frequency, 8 Q,
// 9 low gain, 10 low frequency, 11 low bell, 12 high-pass frequency, 13
// low-pass frequency, 14 high-pass on, 15 low-pass on; 32 (core only)
// selects model B above 0.5. With smoothing the continuous values glide
// over about 20 ms and the bands are redesigned every frame of a glide.
//
// Threads: as fb_comp.h.

#include "engine/effects/dsp/vector_glide.h"
#include "engine/effects/dsp_core_wrapper.h"
#include "engine/parameters/parameter_map.h"

#include <cstdint>

namespace QV::DSP::CSL {

class alignas(16) G_EQ final : public QV::FXPLUGIN::IDSPCore4Zantrel {
public:
    static constexpr int32_t kParameterCount = 16;
    static constexpr int32_t kModelParameter = 32;
    static constexpr int32_t kChannels = 16;
    static constexpr int32_t kSections = 13;

    struct Section {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double sampleRate = 44100.0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        bool flag = true;
    };

    // What a section was last designed as (channel 0), for display and
    // checks: the kind and the frequency, gain and width it was given.
    enum class Design : int32_t { identity, highShelf, lowShelf, highPass2, lowPass2, highPass1, peak, warpedPeak };
    struct DesignRecord {
        Design kind = Design::identity;
        double frequency = 0.0;
        double gain = 0.0;
        double width = 0.0; // Q, shelf slope or bandwidth in octaves
    };

    explicit G_EQ(bool smoothing = true) noexcept;

    bool initialize() override;
    void release() override {}
    bool setup(float sampleRate, int32_t blockSize) override;
    void activate() override { inactive = false; }
    void deactivate() override { inactive = true; }
    void resetState() override;
    void process(float* const* inputs, float* const* outputs, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override;
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    bool isActive() const override { return !inactive; }
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    int32_t getLatency() const override { return 0; }

    // The five coefficients (b0, b1, b2, a1, a2) of every section that
    // processes channel `channel`, in processing order, appended to `out`
    // (room for 9 × 5); `count` gets their number.
    void activeSections(int32_t channel, double* out, int32_t& count) const noexcept;

    const Section& section(int32_t s, int32_t channel = 0) const noexcept { return sections_[s][channel]; }
    const DesignRecord& design(int32_t s) const noexcept { return designs_[s]; }
    bool modelB() const noexcept { return modelB_; }

    // The designs, on `s` (exposed for checks).
    static void highShelf(Section& s, double f, double g, double slope) noexcept;
    static void lowShelf(Section& s, double f, double g, double slope) noexcept;
    static void highPass2(Section& s, double f, double octaves) noexcept;
    static void lowPass2(Section& s, double f, double octaves) noexcept;
    static void highPass1(Section& s, double f) noexcept;
    static void peak(Section& s, double f, double g, double q, bool warped) noexcept;

private:
    void apply(int32_t index, double value) noexcept;
    void designHigh() noexcept;
    void designHighMid() noexcept;
    void designLowMid() noexcept;
    void designLow() noexcept;
    void designHighPass() noexcept;
    void designLowPass() noexcept;
    void redesignFromRamp() noexcept;
    void clearHistory(int32_t first, int32_t last) noexcept;
    // Copies channel 0's coefficients of section s to channels 1..15.
    void spread(int32_t s) noexcept;
    void identity(int32_t s) noexcept;
    double n(int32_t k) const noexcept;
    double m(int32_t k) const noexcept;
    double rate() const noexcept { return sections_[0][0].sampleRate; }

    ParameterMap maps_[32];
    bool modelB_ = false;
    bool inactive = false;
    bool highBell = false;
    bool lowBell = false;
    bool highPassOn = false;
    bool lowPassOn = false;
    Section sections_[kSections][kChannels];
    DesignRecord designs_[kSections];
    bool smoothing_;
    bool recomputeAll = false;
    VectorGlide<3> ramp;
};

} // namespace QV::DSP::CSL
