#pragma once
// The engine's small playing services around each block's voice render:
// the browser's sample preview voice, the notes and controllers played on
// the editor's keyboard, the fade-out of voices of rack slots just muted,
// and the reference tone and metronome click on the first output strip.
// BEngineBlockNeighbours routes the block render's neighbour calls to the
// engine's own steps (BEngine::updatePreview, drainKeyboardQueue,
// fadeOutMutedSlotVoices, renderToneAndMetronome); every engine's block
// render uses it unless a test sets another.
//
// Threads: audio thread at block start; nothing here allocates, locks or
// waits.

#include "engine_block_render.h"

#include <cstdint>

class BSample;

// The sample preview the browser asks for: the request state and what the
// preview voice plays.
struct BPreviewRequest {
    static constexpr int16_t kIdle = 0;
    static constexpr int16_t kPlaying = 2;
    static constexpr int16_t kStartNow = 3;
    static constexpr int16_t kStartOnBeat = 4;
    static constexpr int16_t kStop = 5;

    int16_t state = kIdle;
    // The sample to play (its 0x1000 flag: the audio is in memory).
    BSample* sample = nullptr;
    // The frames played, start to end (clamped to the sample).
    int32_t startFrame = 0;
    int32_t endFrame = 0;
    // Linear gain, and the rack output channel the voice plays into.
    float volume = 1.0f;
    int32_t output = 0;
};

// The reference tone's and metronome's oscillators, gains and envelope.
struct BToneMetronomeState {
    static constexpr float kCoefficientMarker = -1000.0f;

    // Reference tone: the note and tuning factor of the last coefficient,
    // the coefficient, the oscillator (s, c) and the smoothed gain.
    int32_t toneNote = -1;
    float toneTuning = 0.0f;
    float toneRate = 0.0f;
    float toneCoefficient = 0.0f;
    float toneS = 0.0f;
    float toneC = 1.0f;
    float toneGain = 0.0f;
    // Metronome: the active coefficient, the oscillator (x, y), the
    // envelope and its step per frame, the smoothed gain, the blocks it
    // still sounds after the transport stopped, and the rate of the
    // coefficients (BEngine::metronomeLevels: normal, downbeat).
    float clickCoefficient = 0.0f;
    float clickX = 0.0f;
    float clickY = 1.0f;
    float envelope = 0.0f;
    float envelopeStep = 0.0f;
    float clickGain = 0.0f;
    int32_t holdCounter = 0;
    int32_t holdBlocks = 2;
    float clickRate = 0.0f;
};

class BEngineBlockNeighbours final : public BBlockRenderNeighbours {
public:
    void releaseFlaggedSlots(BEngine& engine) noexcept override;
    void runAudition(BEngine& engine) noexcept override;
    void transferGuiMidiEvents(BEngine& engine) noexcept override;
    bool auditionOrMetronomeSounds(BEngine& engine) noexcept override;
    void mixAuditionAndMetronome(BEngine& engine, bool overwrite, int32_t frames) noexcept override;
};
