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

class BLoop;
class BSample;
class BZone;

// The sample preview the browser and the wave editor ask for: what the
// preview voice plays. The request's state is BEngine::previewRunState
// (the codes below): the GUI thread writes these fields while the state is
// 0 or 1, then the state (release order); the audio thread reads the state
// (acquire order) and then the fields.
struct BPreviewRequest {
    static constexpr int32_t kIdle = 0;
    // The preview voice ended; its sample is still attached to the
    // engine's preview zone.
    static constexpr int32_t kFinished = 1;
    static constexpr int32_t kPlaying = 2;
    static constexpr int32_t kStartNow = 3;
    static constexpr int32_t kStartOnBeat = 4;
    static constexpr int32_t kStop = 5;
    // A loop index that names no loop.
    static constexpr int32_t kNoLoop = 8;

    // The first frame played and the end counted back from the sample's
    // end (0 or negative); both are clamped to the sample.
    int32_t startFrame = 0;
    int32_t endOffset = 0;
    // The loops the voice plays (8 of them; null: none) and the loop it
    // starts in (kNoLoop: none).
    const BLoop* loops = nullptr;
    int32_t loopIndex = kNoLoop;
    // The zone the wave editor auditions (null for a file preview).
    const BZone* auditionedZone = nullptr;
    // The rack output channel the voice plays into.
    int32_t output = 0;
    // The sample rate of the last tempo-synchronised preview.
    float sampleRate = 0.0f;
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
