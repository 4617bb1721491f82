#pragma once
// The modulators built directly on BContMod: the envelope follower, glide,
// the external (MIDI) sources and the zone-envelope source, each for 1 to 16
// targets (BEnvFollowAWithTargets<N> and so on). What they generate is added
// with each source. Threads: see cont_mod.h.

#include "engine/modulation/cont_mod.h"

class BEnvFollowA : public BContMod {
public:
    bool needsVoiceAudio() const noexcept override { return true; }
};

class BGlide : public BContMod {
public:
    bool isGlide() const noexcept override { return true; }
};

class BExtMod : public BContMod {
public:
    float constantValue() const noexcept override { return currentValue; }

    // The source kind (pitch bend, controller, key, velocity, ...).
    int32_t kind = 0;
    float currentValue = 0.0f;
    uint8_t flag = 0;
    // A MIDI-controller source: the value it moves towards, the last value
    // received (-1: none yet), and whether it has no value until the first
    // controller message arrives.
    float targetValue = 0.0f;
    float lastReceived = -1.0f;
    bool noValue = false;
    // The engine source it follows; below 0 none.
    int32_t sourceIndex = -1;
    // Asks the source to start over at the next voice start.
    bool retriggerRequested = false;

    bool hasNoSource() const noexcept { return sourceIndex < 0; }
    void retrigger() noexcept { retriggerRequested = true; }
};

class BZEnvMod : public BContMod {
public:
    bool isZoneEnvelope() const noexcept override { return true; }

    // The zone envelope followed, and the position in it.
    const void* envelope = nullptr;
    int32_t point = 0;
    float position = 0.0f;
};

template <int32_t N> using BEnvFollowAWithTargets = BContModWithTargets<BEnvFollowA, N>;
template <int32_t N> using BGlideWithTargets = BContModWithTargets<BGlide, N>;
template <int32_t N> using BExtModWithTargets = BContModWithTargets<BExtMod, N>;
template <int32_t N> using BZEnvModWithTargets = BContModWithTargets<BZEnvMod, N>;
