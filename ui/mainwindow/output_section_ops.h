#pragma once
// What the output section (its panel, strips and dialogs) asks of the
// engine, in one place, so that a test can put a recording double in the
// real operations' place. The section reads the strips themselves from the
// rack (BOutputConfiguration); every change goes through here.
//
// Strips are the rack's 128 output channels, audio channels are numbered
// across the used strips, and a routing entry of 128 is "not connected".
// Refusals are the engine's own messages ("Not enough channels
// available!", "Cannot delete last output!").
//
// Threads: GUI thread.

#include <cstdint>
#include <functional>

class BEngine;
class BPath;

class OutputSectionOps {
public:
    virtual ~OutputSectionOps() = default;

    // --- Strips -------------------------------------------------------------------
    // 128 less the audio channels of the used strips.
    virtual int32_t freeOutputChannelCount() = 0;
    // A new strip of `channels` audio channels after strip `after` (-1: in
    // front).
    virtual void addOutputChannel(int32_t after, int32_t channels) = 0;
    virtual void deleteOutputChannel(int32_t strip) = 0;
    virtual void setOutputChannelCount(int32_t strip, int32_t channels) = 0;
    // Cut to 16 characters by the engine.
    virtual void setOutputName(int32_t strip, const char* name) = 0;
    // A linear level, 1.0 = 0 dB.
    virtual void setOutputVolume(int32_t strip, float level) = 0;
    // Audio channel `channel` (0 .. 127) to physical output `output`.
    virtual void setOutputChannelMapEntry(int32_t channel, int32_t output) = 0;
    // Rack slot `slot`'s instruments to strip `strip`.
    virtual void setSlotOutput(int32_t slot, int32_t strip) = 0;

    // --- Inserts --------------------------------------------------------------------
    virtual void setOutputEffectType(int32_t strip, int32_t slot, int32_t effectClass, int32_t subtype) = 0;
    virtual void removeOutputEffect(int32_t strip, int32_t slot) = 0;
    // Loads a module preset file into insert `slot` of the strip.
    virtual void loadInsertPreset(int32_t strip, int32_t slot, const BPath& path) = 0;

    // --- Meters -----------------------------------------------------------------------
    // The linear peak (1.0 full scale) of audio channel `channel` over the
    // blocks of about one update tick; 0 when it was silent.
    virtual float outputMeterLevel(int32_t channel) = 0;
};

// The operations on a real engine, found afresh on every call (null: every
// operation does nothing and answers as for a rack without strips).
class EngineOutputSectionOps final : public OutputSectionOps {
public:
    explicit EngineOutputSectionOps(std::function<BEngine*()> engine) : engine_(std::move(engine)) {}
    int32_t freeOutputChannelCount() override;
    void addOutputChannel(int32_t after, int32_t channels) override;
    void deleteOutputChannel(int32_t strip) override;
    void setOutputChannelCount(int32_t strip, int32_t channels) override;
    void setOutputName(int32_t strip, const char* name) override;
    void setOutputVolume(int32_t strip, float level) override;
    void setOutputChannelMapEntry(int32_t channel, int32_t output) override;
    void setSlotOutput(int32_t slot, int32_t strip) override;
    void setOutputEffectType(int32_t strip, int32_t slot, int32_t effectClass, int32_t subtype) override;
    void removeOutputEffect(int32_t strip, int32_t slot) override;
    void loadInsertPreset(int32_t strip, int32_t slot, const BPath& path) override;
    float outputMeterLevel(int32_t channel) override;

private:
    BEngine* engine() const { return engine_ ? engine_() : nullptr; }
    std::function<BEngine*()> engine_;
};
