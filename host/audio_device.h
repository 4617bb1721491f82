#pragma once
// AudioDevice: one openable audio endpoint of a driver, with input and output
// channels, a sample rate and a buffer size. It owns the sample buffers of
// its input and output blocks and, once started, hands both blocks to the
// engine once per buffer (processAudio).
//
// States: closed → open (open) → running (start, which prepares the buffers)
// → open (stop) → closed (close). open is refused when already open, start
// when not open or already running; stop does nothing unless running, close
// nothing unless open and stopped. Channel activation needs an open device;
// a device that is not running prepares its buffers first. The sample rate
// and buffer size are set on an open device that is not running.
//
// Channels: a channel is active when its silent-mask bit in the block is
// clear. A new device starts with channels 0 to 31 inactive and 32 to 511
// active, so the host activates the ones it uses.
//
// Buffers: one float buffer per channel, 32-byte aligned, allocated by
// prepareBuffers for the current channel counts and buffer size. They only
// grow, and survive stop and close, so the audio path never allocates.
//
// Failure: every query and command answers a bool; false leaves the outputs
// cleared (0, false, empty) and changes nothing. Nothing here throws.
//
// Threads:
// - audio thread: processAudio, serviceStream, and the queries marked
//   noexcept (a running device's own thread asks them).
// - control thread (the GUI thread, through the locked device access):
//   everything else. Deletion: only by the owning driver list, after the
//   engine heard audioDeviceRemoved; the destructor neither stops nor closes.

#include "host/device_list_item.h"
#include "varave/abcore/audio_block.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace QV::QSA {

class AudioEngine;
class BaseDriver;

// Microseconds of the performance counter: the time stamp of every audio
// buffer. Integer arithmetic only. Any thread.
int64_t nowMicroseconds() noexcept;
// counter × 1,000,000 / frequency, truncated, computed as counter /
// frequency × 1,000,000 + (counter mod frequency) × 1,000,000 / frequency in
// unsigned 64 bits, so that no product overflows for a frequency below 2^44.
// 0 for a frequency of 0.
uint64_t counterToMicroseconds(uint64_t counter, uint64_t frequency) noexcept;

class AudioDevice {
public:
    // `driver` owns the device and gives it the engine; not null for a
    // device that runs.
    explicit AudioDevice(BaseDriver* driver) noexcept;
    // Frees the buffers; does not stop or close the device.
    virtual ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    virtual std::string getName() = 0;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isOpen() noexcept = 0;
    virtual bool isRunning() noexcept = 0;
    virtual bool getNumOutputChannels(int& count) noexcept = 0;
    virtual bool getNumInputChannels(int& count) noexcept = 0;

    // `active` false first; false when not open or `index` is not below the
    // block's channel count.
    virtual bool isOutputChannelActive(unsigned index, bool& active) noexcept;
    virtual bool isInputChannelActive(unsigned index, bool& active) noexcept;
    // False when not open, when the buffers of a device that is not running
    // cannot be prepared, or when `index` is not below the block's channel
    // count; otherwise sets the channel's mask bit. Nobody is notified.
    virtual bool setOutputChannelActive(unsigned index, bool active);
    virtual bool setInputChannelActive(unsigned index, bool active);
    // The device name, then " L" / " R" for two channels, " Out <index>" /
    // " In <index>" (from 0) for three or more; the bare name for 0 or 1.
    // False when not open.
    virtual bool getOutputChannelName(unsigned index, std::string& name);
    virtual bool getInputChannelName(unsigned index, std::string& name);

    virtual bool getSampleRates(std::vector<unsigned>& rates) = 0;
    virtual bool getSampleRate(unsigned& rate) noexcept = 0;
    virtual bool setSampleRate(unsigned rate) = 0;
    // Clock sources: only ASIO devices have them; false here.
    virtual bool getClockSources(std::vector<std::string>& names);
    virtual bool getClockSource(int& index);
    virtual bool setClockSource(int index);
    virtual bool hasClockSources();
    virtual bool getBufferSize(int& frames) noexcept = 0;
    // `frames` in and out: a device may write back the size it really uses.
    virtual bool setBufferSize(int& frames) = 0;
    virtual bool canSetBufferSize() = 0;
    virtual bool getBufferSizeLimits(int& minimum, int& maximum) = 0;
    // In frames.
    virtual bool getLatencies(unsigned& input, unsigned& output) = 0;
    // The output value of getLatencies.
    virtual bool getOutputLatency(unsigned& frames);
    virtual bool hasControlPanel();
    virtual bool showControlPanel();
    // False in every class.
    virtual bool reservedQuery();

    // One buffer done: the engine's processAudio with both blocks. An input
    // time of 0 becomes nowMicroseconds() − input frames × 1,000,000 / rate
    // (44,100 when the rate is unknown); the output time passes as it came.
    // Audio thread.
    virtual void processAudio(int64_t inputTimeUs, int64_t outputTimeUs) noexcept;
    // Lets the device move one period of data; nothing here. Audio thread.
    virtual void serviceStream() noexcept;
    // Tells the engine the current rate when it can be read.
    virtual void notifySampleRateChanged();
    // Allocates (or keeps) the buffers for the current channel counts and
    // buffer size, attaches both blocks to them keeping their masks, and
    // clears every channel. False when not open, running, or a count or the
    // size cannot be read; a failed output count leaves the input side
    // prepared.
    virtual bool prepareBuffers();
    // Keeps the buffers when at least `channels` of at least `frames` exist;
    // otherwise replaces them. With 0 channels no array exists. Should memory
    // run out, the device is left with no buffers (counts 0).
    virtual void allocateInputBuffers(unsigned channels, unsigned frames);
    virtual void allocateOutputBuffers(unsigned channels, unsigned frames);
    virtual void freeInputBuffers();
    virtual void freeOutputBuffers();
    virtual void setClockMaster(bool master) noexcept;

    // True when any input or, failing that, any output channel is active.
    bool hasActiveChannels() noexcept;

    BaseDriver* getDriver() const noexcept { return driver; }
    // The driver's engine, or null without a driver.
    AudioEngine* getEngine() const noexcept;
    bool isClockMaster() const noexcept { return clockMaster.load(std::memory_order_acquire); }

    QV::AB::AudioBlock& getInputBlock() noexcept { return input; }
    QV::AB::AudioBlock& getOutputBlock() noexcept { return output; }
    // The allocated buffers: an array of getInputBufferChannels() pointers to
    // getInputBufferFrames() samples each, or null.
    float* const* getInputBuffers() const noexcept { return inputBuffers; }
    float* const* getOutputBuffers() const noexcept { return outputBuffers; }
    uint32_t getInputBufferFrames() const noexcept { return inputBufferFrames; }
    uint32_t getOutputBufferFrames() const noexcept { return outputBufferFrames; }
    uint32_t getInputBufferChannels() const noexcept { return inputBufferChannels; }
    uint32_t getOutputBufferChannels() const noexcept { return outputBufferChannels; }

protected:
    // Zeroes the first `frames` samples of the block's first `channels`
    // channels and marks each channel's peak 0 and valid.
    static void clearChannels(QV::AB::AudioBlock& block, uint32_t channels, uint32_t frames) noexcept;

    BaseDriver* driver;
    QV::AB::AudioBlock input;
    QV::AB::AudioBlock output;

private:
    static bool channelActive(QV::AB::AudioBlock& block, unsigned index, bool& active) noexcept;
    bool setChannelActive(QV::AB::AudioBlock& block, unsigned index, bool active);
    bool channelName(unsigned index, std::string& name, bool outputSide);
    static void allocateBuffers(float**& buffers, uint32_t& allocatedChannels, uint32_t& allocatedFrames,
        unsigned channels, unsigned frames);
    static void freeBuffers(float**& buffers, uint32_t& allocatedChannels) noexcept;

    float** inputBuffers = nullptr;
    float** outputBuffers = nullptr;
    uint32_t inputBufferFrames = 0;
    uint32_t outputBufferFrames = 0;
    uint32_t inputBufferChannels = 0;
    uint32_t outputBufferChannels = 0;
    // Paces a group of devices; true until a group chooses otherwise.
    std::atomic<bool> clockMaster { true };
};

// The base of every concrete device: the device together with the face its
// driver's list stores. `Id` is what the driver knows the device by.
template <class Id> class AudioDeviceOS : public AudioDevice, public DeviceListItem<AudioDevice, Id> {
public:
    using AudioDevice::AudioDevice;
    AudioDevice* getDevice() override { return this; }
};

} // namespace QV::QSA
