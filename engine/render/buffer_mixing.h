#pragma once
// Numeric routines the render and editing code share on 32-bit float
// buffers: adding one buffer into another with a constant or ramped gain,
// mapping a set of channel buffers onto a set of another width, a normalised
// control value as a frequency, and a sliding-window RMS envelope of a
// sample.
//
// The add and map routines run on the audio thread: they allocate nothing,
// take no lock and are noexcept. Each has a four-wide SSE path, taken only
// while the process-wide vector switch is on, both buffers lie on 16-byte
// boundaries and at least four frames remain; it gives results bit-identical
// to the portable path (no contraction, gains computed from the frame index).
// addBuffer, the constant-gain addScaledBuffer and copyScaledBuffer also have
// an eight-wide AVX form, taken at any alignment while the wide switch is on
// too; the same bits again.
//
// Buffers may not overlap unless they are the same buffer.

#include <atomic>
#include <cstdint>
#include <vector>

// The switches' states, read inline by the render (the readers ask for
// them on every call): -1 until first asked, then 0 or 1. The first
// reads go through the calls below, which set them.
namespace vector_switches {
extern std::atomic<int> vectorState;
extern std::atomic<int> wideState;
extern std::atomic<int> widestState;
bool firstVector() noexcept;
bool firstWide() noexcept;
bool firstWidest() noexcept;
} // namespace vector_switches

// The process-wide vector switch: the SSE bit (bit 1) of the processor
// feature word. Read once from the system facts on first use (or when the
// engine starts up, initVectorPaths); tests may force it either way. Any
// thread; set it while no render runs.
inline bool vectorPathsEnabled() noexcept
{
    const int v = vector_switches::vectorState.load(std::memory_order_relaxed);
    return v < 0 ? vector_switches::firstVector() : v == 1;
}
void setVectorPathsEnabled(bool enabled) noexcept;
// Reads the switch from the system facts' processor feature word.
void initVectorPaths() noexcept;
// The wide switch: whether the routes that have an AVX2 and FMA form take it
// (they still need the vector switch on). On where the processor has AVX2
// and FMA and the system saves the AVX state (the feature word's AVX bit);
// tests may turn it off, but never on where it cannot run. Any thread; set
// it while no render runs.
inline bool wideVectorPathsEnabled() noexcept
{
    const int v = vector_switches::wideState.load(std::memory_order_relaxed);
    return v < 0 ? vector_switches::firstWide() : v == 1;
}
void setWideVectorPathsEnabled(bool enabled) noexcept;
// The widest switch: whether the routes with a 512-bit form take it (they
// still need the wide switch on). On where the processor has AVX-512F and
// AVX-512VL and the system saves their state; tests may turn it off, but
// never on where it cannot run. Any thread; set it while no render runs.
inline bool widestVectorPathsEnabled() noexcept
{
    const int v = vector_switches::widestState.load(std::memory_order_relaxed);
    return (v < 0 ? vector_switches::firstWidest() : v == 1) && wideVectorPathsEnabled();
}
void setWidestVectorPathsEnabled(bool enabled) noexcept;

// destination[i] += source[i] for i in 0 .. frames - 1 (nothing for
// frames <= 0). Audio thread.
void addBuffer(float* destination, const float* source, int32_t frames) noexcept;
// destination[i] += gain × source[i].
void addScaledBuffer(float* destination, const float* source, float gain, int32_t frames) noexcept;
// destination[i] += (gain + i × ramp) × source[i]; `ramp` is the per-frame
// increment of the gain. The gain of frame i is computed from i, never by
// accumulation, so that the vector and portable paths agree bit for bit.
void addScaledBuffer(float* destination, const float* source, float gain, float ramp, int32_t frames) noexcept;
// destination[i] = source[i].
void copyBuffer(float* destination, const float* source, int32_t frames) noexcept;
// destination[i] = gain × source[i].
void copyScaledBuffer(float* destination, const float* source, float gain, int32_t frames) noexcept;

// Mixes (or, with `replace`, copies) a set of S source channels into a set of
// D destination channels, every channel `frames` long, scaled by `gain`
// (gain 1.0 takes the unscaled routine):
// - S = D: source c into destination c;
// - S = 1: the one source into every destination;
// - D = 1: every source into the one destination in order (with replace the
//   last source remains);
// - S < D: destination c receives source c mod S;
// - S > D: source c goes into destination c mod D.
// Nothing happens when either set is empty (0 or negative channels) or null.
// Audio thread.
void mapChannels(float* const* destinations, int32_t destinationCount, const float* const* sources,
                 int32_t sourceCount, int32_t frames, float gain, bool replace) noexcept;

// A normalised control value as a frequency in Hz on the fast power-of-two
// curve: 20 Hz at 0 (and below, and for NaN), 20,000 Hz at 1 (and above).
// Any thread.
float normalisedToFrequency(float x) noexcept;

// Where the RMS envelope reads a sample's frames from (the sample's cached
// frame reader).
class RmsFrameSource {
public:
    virtual ~RmsFrameSource() = default;
    virtual int32_t frameCount() const = 0;
    virtual int32_t channelCount() const = 0;
    virtual double sampleRate() const = 0;
    // Channel `channel` of frame `frame`; false when it cannot be read (it
    // then counts as 0).
    virtual bool readFrame(int32_t frame, int32_t channel, float& value) = 0;
};

// The 2-pole high-pass the RMS envelope filters through when given a cutoff.
class RmsHighPass {
public:
    virtual ~RmsHighPass() = default;
    // Clears the state and sets the coefficients for `cutoffHz` at `rate` Hz.
    virtual void prepare(float cutoffHz, double rate) = 0;
    virtual float process(float value) = 0;
};

// The sliding-window RMS envelope of a sample, cached for one (sample,
// window, cutoff). Control thread.
class RmsEnvelope {
public:
    // Computes the envelope of `sample` over a window of `window` frames,
    // passing each frame's channel mean through `highPass` first when
    // `cutoff` is above 0 (and a high-pass is given). Entry i (0 .. F - W - 1,
    // F the frame count) is the RMS of the window ending at frame i; the
    // entries from F - W on stay 0. Nothing is recomputed for the same
    // sample, window and cutoff; nothing is computed when F - W is below 1 or
    // the window is not positive (the envelope then holds F zeros).
    void compute(RmsFrameSource& sample, int32_t window, float cutoff, RmsHighPass* highPass);

    const std::vector<float>& values() const noexcept { return envelope_; }
    // Forgets the cached sample (it was changed or deleted).
    void invalidate() noexcept { sample_ = nullptr; }

private:
    const RmsFrameSource* sample_ = nullptr;
    int32_t window_ = 0;
    float cutoff_ = 0.0f;
    std::vector<float> envelope_;
    std::vector<float> squares_;
};
