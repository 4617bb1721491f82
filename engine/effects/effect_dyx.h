#pragma once
// The morph ("XMT") effect: a group insert effect that makes a voice of one
// morph layer sound like the neighbouring layers of its morph map. Each
// 128-frame block at the fixed core rate of 44,100 Hz is split into the
// direct signal, weighted by the own layer's crossfade weight, and up to
// two copies filtered by the product of the own layer's source response and
// a covering layer's target response (fast convolution with 3,200-point
// real transforms, overlap-added with 1/3,200), weighted by that layer's
// weight and level ratio. The amount blends the result with the
// unprocessed signal. The effect trails its input by one core block.
//
// BEffectDYXBase carries the parameters (a twin of the parameter push) and
// does no processing; BEffectDYX<N> carries N channels (1 .. 16 without 11:
// eleven channels run on the twelve-channel class) with all their buffers
// inside the object, so that a voice copy is one byte copy.
//
// Threads: see effect_base.h. The block path allocates nothing and takes no
// lock; it uses only the calling render thread's slice of the engine's FFT
// workspace, and the engine's display record only while it holds it.

#include "engine/effects/dyx_layers.h"
#include "engine/effects/effect_base.h"

#include <cstdint>

struct DyxFftWorkspace;

// A four-point (third-order Lagrange) reader of one resampled stream.
struct CubicResamplerState {
    // The last four frames of the previous source, oldest first.
    float history[4] = {};
    // Frames in the current source; null once it is used up.
    int32_t available = 0;
    const float* source = nullptr;
    // The next read position; negative positions reach into the history.
    int32_t index = 0;
    double fraction = 0.0;
    // Source frames per produced frame.
    double step = 0.0;

    // The next frame (two source frames late) and the advance.
    float readCubic() noexcept;
};

class BEffectDYXBase : public BEffectBase {
public:
    static constexpr int32_t kCoreRate = 44100;
    static constexpr int32_t kCoreBlock = 128;
    static constexpr int32_t kPoints = 3200;
    static constexpr int32_t kCarryFrames = 8;
    // The modulation destinations "dyx_morph" and "dyx_dry".
    static constexpr int32_t kMorphDestination = 55;
    static constexpr int32_t kDryDestination = 56;
    // Largest move of the position per core frame, and the margin beyond a
    // layer edge (100 / 44,100).
    static constexpr float kStep = 0.0022675737f;

    // The parameter carrier of the parameter push; it processes nothing.
    BEffectDYXBase() = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return ::new (storage) BEffectDYXBase(*this); }

    // "morph", "dry", "morphMapIdx" and "linearPhase": the two targets
    // (clamped to 0 .. 1, not a number giving 0; the wet target is 1 − dry)
    // and the map and phase choice. The values in use keep gliding.
    void setDyxParameters(float morph, float dry, int32_t mapIndex, bool linear) noexcept;
    // The base's parameters, then the twin's two targets; the map index,
    // the phase choice and all audio state stay.
    void copyParameters(BSoundObj& source) noexcept override;
    // The values in use jump to their targets; layers, display and the
    // selection are cleared; then the base's reset.
    void reset() noexcept override;
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override;
    bool hasModulation() const noexcept override { return morphMod != nullptr || dryMod != nullptr; }

    // Morph position and wet target (the share of unprocessed signal, 1 −
    // amount): in use and target.
    float morphNow = 1.0f;
    float morphTarget = 1.0f;
    float wetNow = 1.0f;
    float wetTarget = 1.0f;
    // The engine's DyxFftWorkspace (BEngine::fftWorkspace), not owned.
    void* fftWorkspace = nullptr;
    // The voice's layer list and its own layer; null without.
    const DyxLayerNode* layers = nullptr;
    const DyxLayerNode* ownLayer = nullptr;
    // This block's control-rate buffers (32 values), null when unmodulated.
    const float* morphMod = nullptr;
    const float* dryMod = nullptr;
    // The engine's display record and the effect it names this one by
    // (instrument address, group index, insert slot).
    BDYXResponse* display = nullptr;
    int32_t displayInstrument = -1;
    int32_t displayGroup = -1;
    int32_t displaySlot = -1;
    // The voice's zone and what its map selected for it.
    int32_t zoneIndex = -1;
    const BDyxMorphMap* selectedMap = nullptr;
    const DyxMorphElement* selectedElement = nullptr;
    // "morphMapIdx": the id of the instrument's morph map; -1 none.
    int32_t morphMapIndex = -1;
    uint8_t linearPhase = 0;

protected:
    BEffectDYXBase(const BEffectDYXBase&) noexcept = default;

    // The per-channel state of a BEffectDYX<N>.
    struct Channels {
        int32_t capacity;
        float (*accumulators)[kPoints];
        float (*coreInputs)[kCoreBlock];
        CubicResamplerState* inputStates;
        CubicResamplerState* outputStates;
        float (*carry)[kCarryFrames];
        int8_t* carryCount;
        int32_t* fill;
    };

    // The block at the host rate: spans between modulation updates, then
    // the output stage.
    void processMorph(BRenderContext& context, bool replace, const Channels& ch) noexcept;
    void resetChannels(const Channels& ch) noexcept;

public:
    // The rate adapter and block processor (exposed for tests and the
    // benchmark): `count` frames of each runtime channel from `inputs` to
    // `outputs`, at the object's rate; one 128-frame core block.
    void processAtCoreRate(int32_t thread, const float* const* inputs, float* const* outputs, int32_t count,
                           const Channels& ch) noexcept;
    void processCoreBlock(int32_t thread, const Channels& ch) noexcept;
    int32_t runtimeChannels(const Channels& ch) const noexcept;

private:
    void processSpan(BRenderContext& context, int32_t offset, int32_t count, const Channels& ch) noexcept;
};

template <int32_t N>
class BEffectDYX final : public BEffectDYXBase {
    static_assert(N >= 1 && N <= 16 && N != 11, "morph effects exist for 1 to 16 channels, not 11");

public:
    static constexpr int32_t kChannels = N;

    BEffectDYX() = default;
    BEffectDYX(const BEffectDYX&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The group's effect sync asks with the group's channel count: an
    // instance serves exactly its own width (so the twelve-channel instance
    // of an 11-channel group is built anew at every sync).
    bool acceptsChannelCount(int32_t channels) const noexcept override { return channels == N; }
    void reset() noexcept override
    {
        resetChannels(channels());
        BEffectDYXBase::reset();
    }
    void process(BRenderContext& context, bool replace) noexcept override
    {
        processMorph(context, replace, channels());
    }

    Channels channels() noexcept
    {
        return {N, accumulators, coreInputs, inputStates, outputStates, carry, carryCount, &fill};
    }

    CubicResamplerState inputStates[N];
    CubicResamplerState outputStates[N];
    float carry[N][kCarryFrames] = {};
    int8_t carryCount[N] = {};
    alignas(16) float accumulators[N][kPoints] = {};
    alignas(16) float coreInputs[N][kCoreBlock] = {};
    // Frames collected in the core input blocks, 0 .. 128.
    int32_t fill = 0;
};

// Applies the slot's morph parameters to a morph effect (others: nothing).
class BParFX;
void applyMorphParameters(BEffectBase& object, const BParFX& block) noexcept;
