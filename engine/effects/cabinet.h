#pragma once
// BEffectCabinet: a loudspeaker cabinet and its microphone, for the end of
// an amplifier chain. Each of the 11 choices is a model of 23 second-order
// sections given as pole/zero records in Hz; Size scales every root (a
// larger cabinet lowers every resonance), Treble and Bass are a first-order
// high and low shelf, and Air feeds two tapped ambience lines of up to
// 45 ms. A change of choice or size fades out, stays silent for 75 ms and
// fades in, so that swapping 23 sections is never heard as a click.
//
// Two channels run together in four lanes: lanes 0 and 1 run the even
// sections, lanes 2 and 3 (one frame later) the tone section and the odd
// sections.
//
// Threads: constructed, configured (rate, channel counts, storage) and
// given its controls on a control thread; process, copyParameters and the
// deferred control setter of a choice change run on the render thread
// without allocating or locking.

#include "engine/effects/effect_base.h"

#include <cstdint>

namespace QV::DSP {

inline constexpr int32_t kCabinetSections = 23;
inline constexpr int32_t kCabinetChoices = 11;
inline constexpr int32_t kCabinetBodies = 25;
inline constexpr int32_t kCabinetMicrophones = 5;
inline constexpr int32_t kCabinetPositions = 5;
inline constexpr int32_t kCabinetModels = 454;

// One section of a cabinet model: two zeros and two poles, points of the
// complex frequency plane in Hz (s / 2π).
struct CabinetSectionRecord {
    float zero1Re, zero1Im, zero2Re, zero2Im;
    float pole1Re, pole1Im, pole2Re, pole2Im;
};

// A cabinet model: 23 sections and the model gain (740 bytes).
struct CabinetModelRecord {
    CabinetSectionRecord sections[kCabinetSections];
    float gain;
};
static_assert(sizeof(CabinetModelRecord) == 740);

// One row of the choice table: the speaker body, the microphone and its
// position, the group and the display texts.
struct CabinetChoice {
    int32_t body;
    int32_t microphone;
    int32_t position;
    int32_t group;
    const char* size;
    const char* speaker;
    const char* placement;
};

extern const CabinetChoice kCabinetChoiceTable[kCabinetChoices];

// The model records and the grid (body × 25 + microphone × 5 + position)
// that maps a body, microphone and position to a record. Made once, the
// first time a cabinet is constructed (never on the render thread).
const CabinetModelRecord* cabinetModels() noexcept;
const int32_t* cabinetModelGrid() noexcept;

// The four coefficients of a section with b0 = 1: b1, b2, minus a1, minus a2.
struct CabinetBiquad {
    float b1, b2, minusA1, minusA2;
};

// Designs one record section for the constant J = g × rate / π (the roots
// thus divided by the size factor g): poles mirrored into the left
// half-plane and kept at least 0.0003 J from the axis, each root mapped by
// z = (J + r) / (J - r). Answers the section's real gain factor, the real
// part of (J - zero1)(J - zero2) / ((J - pole1)(J - pole2)); 1 when that
// divisor is 0 (a pole on J), so that one section cannot turn the model's
// gain into NaN.
float designCabinetSection(const CabinetSectionRecord& record, double j, CabinetBiquad& out) noexcept;

} // namespace QV::DSP

class BEffectCabinet final : public BEffectBase {
public:
    static constexpr int32_t kVectors = 12; // 24 sections, two per vector
    static constexpr int32_t kPairs = kMaxChannels / 2;
    static constexpr int32_t kTaps = 8;
    // The tail flag drops once every tap reads below this.
    static constexpr float kTailFloor = 1.0f / 4096.0f;
    enum : int16_t { kFadeIdle = 0, kFadeOut = 1, kFadeOutThenApply = 2, kFadeSilence = 3, kFadeIn = 4 };
    enum : int32_t { kB1 = 0, kB2 = 1, kMinusA1 = 2, kMinusA2 = 3 };

    BEffectCabinet() noexcept;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The base's rate and reset, the initial state, then the rate set-up.
    void setSampleRate(float rate) noexcept override;
    void updateSampleRate(float rate) noexcept override;
    // The gain and tone targets glide in; a new model or size fades out
    // and back in; a new choice is applied by the fade itself.
    void copyParameters(BSoundObj& source) noexcept override;
    void reset() noexcept override;
    void setChannelCount(int32_t channels) noexcept override;
    void setInputChannelCount(int32_t channels) noexcept override;
    void setActive(bool active) noexcept override;
    bool isSounding() const noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;

    // Size (0 .. 1), Air (0 .. 1), Treble and Bass (-1 .. 1) and the
    // choice (clamped to 0 .. 10).
    void setControls(float size, float air, float treble, float bass, int32_t choice) noexcept;

    // The delay storage: (input channels rounded up to even) × line
    // length floats; its release, and its layout again after the storage
    // object was bound to another pool.
    uint32_t storageBytes() const noexcept;
    void releaseStorage() noexcept;
    void rebindStorage(BPoolMem* pool) noexcept;

    uint8_t cabinetRinging = 0; // the ambience still sounds
    float tapPeak[4] = {};
    BSoundObjBlock block; // the ambience lines
    int32_t lineFrames = 0;
    int32_t lineMask = 0;

    int32_t modelIndex = -1;
    float sizeFactor = -1.0f;
    int32_t choice = -1;
    float treble = 0.0f, air = 0.0f, bass = 0.0f, size = 0.0f;

    float angularStep = 0.0f;
    int32_t glideLength = 1;
    float glideFactor = 1.0f / 32.0f;
    uint8_t recomputePending = 0;
    int32_t glideCountdown = 0;

    int16_t fadeState = kFadeIdle;
    int32_t silenceCountdown = 0;
    uint8_t firstCopy = 0;
    // The controls a choice change applies once the fade-out has ended.
    float requested[4] = {};
    int32_t requestedChoice = 0;

    // Lanes: left direct, right direct, left ambience send, right send.
    float gainNow[4] = {}, gainStep[4] = {}, gainTarget[4] = {};
    // b1, b2, minus a1, minus a2 of the tone section.
    float toneNow[4] = {}, toneStep[4] = {}, toneTarget[4] = {};
    // coefficients[kind][vector][lane]: section i sits in vector i / 2,
    // lanes 0 and 1 when i is even, 2 and 3 when odd; 23 is the tone.
    float coefficients[4][kVectors][4] = {};

    int32_t taps[kTaps] = {};
    int32_t writeIndex = 0;
    float cP = 0.0f, cR = 0.0f;

    struct Pair {
        float pipeline[4] = {};
        float s1[kVectors][4] = {};
        float s2[kVectors][4] = {};
        float P[4] = {};
        float R[4] = {};
        float* lineA = nullptr;
        float* lineB = nullptr;
    };
    Pair pairs[kPairs];

private:
    void rateSetup(float rate) noexcept;
    void layoutStorage() noexcept;
    int32_t storageChannels() const noexcept;
    void glideStep() noexcept;
    void runPiece(BRenderContext& context, int32_t offset, int32_t n) noexcept;
    void runFade(BRenderContext& context, int32_t n) noexcept;
    void clearStates() noexcept;
    int32_t builtChannels = 0;
};
