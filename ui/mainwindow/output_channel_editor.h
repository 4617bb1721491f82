#pragma once
// OutputChannelEditor: what the output section's dialogs, presets and batch
// functions read of the strips and of the device, beside the changes they
// make through the section's operations (OutputSectionOps), which it passes
// on. Tests may override a virtual to play a device.
//
// Refusals ("Not enough channels available!", "Cannot delete last
// output!") come from the engine with its messages; the callers read the
// strips afterwards to see what happened.
//
// Threads: GUI thread.

#include <cstdint>
#include <string>

class OutputSectionOps;

class BEngine;
struct BOutputConfiguration;

class OutputChannelEditor {
public:
    // The routing value of an audio channel that plays nowhere.
    static constexpr int32_t kNotConnected = 128;
    static constexpr int32_t kStrips = 128;
    static constexpr int32_t kAudioChannels = 128;

    OutputChannelEditor(BEngine& engine, OutputSectionOps& operations) : engine_(engine), operations_(operations) {}
    virtual ~OutputChannelEditor() = default;
    BEngine& engine() const noexcept { return engine_; }
    const BOutputConfiguration& outputs() const;

    // --- Reading the strips ------------------------------------------------------------
    int32_t channelCount(int32_t strip) const;
    int32_t auxIndex(int32_t strip) const;
    std::string name(int32_t strip) const;
    float level(int32_t strip) const;
    // A strip with audio channels and no aux index.
    bool isOrdinary(int32_t strip) const;
    // The strips in use lie first; the first without channels ends them.
    int32_t usedStripCount() const;
    int32_t lastOrdinaryStrip() const;
    // The first audio channel of the strip: the channels of the strips
    // before it.
    int32_t firstAudioChannel(int32_t strip) const;
    int32_t route(int32_t audioChannel) const;
    // The strip rack slot `slot`'s instrument plays into; -1 for an empty
    // slot.
    int32_t slotOutput(int32_t slot) const;

    // --- Changing them (the section's operations) ---------------------------------------------
    virtual int32_t freeOutputChannelCount() const;
    virtual void addOutputChannel(int32_t after, int32_t channels);
    virtual void deleteOutputChannel(int32_t strip);
    virtual void setOutputChannelCount(int32_t strip, int32_t channels);
    virtual void setOutputName(int32_t strip, const std::string& name);
    virtual void setOutputVolume(int32_t strip, float level);
    virtual void setOutputChannelMapEntry(int32_t audioChannel, int32_t output);
    virtual void setSlotOutput(int32_t slot, int32_t strip);
    // Writes the section as the running program's default configuration;
    // false when it could not be written.
    virtual bool saveDefaultConfiguration();
    // Lets the engine rebuild what depends on the strips.
    virtual void refresh();

    // --- The device ------------------------------------------------------------------------
    // Its outputs, at most 128, 0 when unknown.
    virtual int32_t physicalOutputCount() const;
    // "<output from 1> - <device's name for it>".
    virtual std::string physicalOutputName(int32_t output) const;

private:
    BEngine& engine_;
    OutputSectionOps& operations_;
};
