/*
 * Implements the parts that concrete devices share: channel activation through the blocks' silent
 * masks, sample buffers, default channel names, and the hand-over of each finished buffer to the
 * engine. Device-specific answers such as counts, sizes, rate and open state come through virtual
 * calls, so the results follow the derived class. Preparing buffers reads those answers,
 * allocates, attaches the memory to the input and output blocks and clears it. Processing then
 * passes the same two blocks to the engine found through the driver. Activating a channel on an
 * open but stopped device runs that preparation first.
 */
#include "host/audio_device.h"

#include "host/audio_engine.h"
#include "host/base_driver.h"
#include "varave/gp/thread.h"

#include <algorithm>
#include <new>

namespace QV::QSA {

namespace {

// Used for both the aligned allocation and the matching aligned delete; the two must stay equal.
constexpr std::align_val_t kBufferAlignment { 32 };
constexpr uint32_t kFallbackRate = 44100;

// Channels 0 to 31 start inactive; the rest of the mask is clear.
void markFirstChannelsInactive(QV::AB::AudioBlock& block) noexcept
{
    // Clearing comes first, because it would otherwise wipe the word set next.
    block.clearSilentMask();
    block.silentMask[0] = 0xFFFFFFFFu;
}

} // namespace

uint64_t counterToMicroseconds(uint64_t counter, uint64_t frequency) noexcept
{
    if (frequency == 0)
        return 0;
    // Whole seconds and remainder are scaled separately to keep the products small. With counter
    // 25,000,000 and frequency 10,000,000 this gives 2 × 1,000,000 + 5,000,000 × 1,000,000 /
    // 10,000,000 = 2,500,000.
    return counter / frequency * 1'000'000 + counter % frequency * 1'000'000 / frequency;
}

int64_t nowMicroseconds() noexcept
{
    const auto counter = static_cast<uint64_t>(QV::GP::getPerformanceCounter());
    const auto frequency = static_cast<uint64_t>(QV::GP::performanceFrequency64());
    return static_cast<int64_t>(counterToMicroseconds(counter, frequency));
}

AudioDevice::AudioDevice(BaseDriver* driver) noexcept
    : driver(driver)
{
    markFirstChannelsInactive(input);
    markFirstChannelsInactive(output);
}

// Virtual calls in a destructor resolve to this class, so an override of the free methods in a
// derived device doesn't run here.
AudioDevice::~AudioDevice()
{
    freeInputBuffers();
    freeOutputBuffers();
}

AudioEngine* AudioDevice::getEngine() const noexcept
{
    return driver ? driver->getEngine() : nullptr;
}

// Leaves `active` untouched when the index is out of range, which is why both callers set it to
// false beforehand.
bool AudioDevice::channelActive(QV::AB::AudioBlock& block, unsigned index, bool& active) noexcept
{
    if (index >= block.channelCount)
        return false;
    active = !block.isChannelSilent(index);
    return true;
}

bool AudioDevice::isOutputChannelActive(unsigned index, bool& active) noexcept
{
    active = false;
    return isOpen() && channelActive(output, index, active);
}

bool AudioDevice::isInputChannelActive(unsigned index, bool& active) noexcept
{
    active = false;
    return isOpen() && channelActive(input, index, active);
}

bool AudioDevice::setChannelActive(QV::AB::AudioBlock& block, unsigned index, bool active)
{
    if (!isOpen())
        return false;
    // Preparing refreshes the block's channel count, so the index check below uses the device's
    // current count. A running device skips this, since prepareBuffers refuses while running, and
    // keeps the count it has.
    if (!isRunning() && !prepareBuffers())
        return false;
    if (index >= block.channelCount)
        return false;
    block.setChannelSilent(index, !active);
    return true;
}

bool AudioDevice::setOutputChannelActive(unsigned index, bool active)
{
    return setChannelActive(output, index, active);
}

bool AudioDevice::setInputChannelActive(unsigned index, bool active)
{
    return setChannelActive(input, index, active);
}

bool AudioDevice::hasActiveChannels() noexcept
{
    int count = 0;
    bool active = false;
    // The query's return value only says that the channel could be read, so `active` is tested as
    // well.
    if (getNumInputChannels(count))
        for (int i = 0; i < count; ++i)
            if (isInputChannelActive(static_cast<unsigned>(i), active) && active)
                return true;
    if (getNumOutputChannels(count))
        for (int i = 0; i < count; ++i)
            if (isOutputChannelActive(static_cast<unsigned>(i), active) && active)
                return true;
    return false;
}

bool AudioDevice::channelName(unsigned index, std::string& name, bool outputSide)
{
    name.clear();
    if (!isOpen())
        return false;
    name = getName();
    int count = 0;
    if (!(outputSide ? getNumOutputChannels(count) : getNumInputChannels(count)))
        count = 0;
    if (count <= 1)
        return true;
    // With two channels, index 0 gives " L" and any other index " R"; with three inputs, index 2
    // gives " In 2".
    if (count == 2)
        name += index == 0 ? " L" : " R";
    else
        name += (outputSide ? " Out " : " In ") + std::to_string(index);
    return true;
}

bool AudioDevice::getOutputChannelName(unsigned index, std::string& name)
{
    return channelName(index, name, true);
}

bool AudioDevice::getInputChannelName(unsigned index, std::string& name)
{
    return channelName(index, name, false);
}

bool AudioDevice::getClockSources(std::vector<std::string>& names)
{
    names.clear();
    return false;
}

bool AudioDevice::getClockSource(int& index)
{
    index = 0;
    return false;
}

bool AudioDevice::setClockSource(int)
{
    return false;
}

bool AudioDevice::hasClockSources()
{
    return false;
}

bool AudioDevice::getOutputLatency(unsigned& frames)
{
    unsigned inputLatency = 0;
    frames = 0;
    return getLatencies(inputLatency, frames);
}

bool AudioDevice::hasControlPanel()
{
    return false;
}

bool AudioDevice::showControlPanel()
{
    return false;
}

bool AudioDevice::reservedQuery()
{
    return false;
}

void AudioDevice::processAudio(int64_t inputTimeUs, int64_t outputTimeUs) noexcept
{
    AudioEngine* engine = getEngine();
    if (engine == nullptr)
        return;
    if (inputTimeUs == 0) {
        unsigned rate = 0;
        // A device that reports a rate of 0 counts as one that cannot tell.
        if (!getSampleRate(rate) || rate == 0)
            rate = kFallbackRate;
        // Estimates when the buffer began: 512 frames at 48,000 Hz puts the stamp 10,666
        // microseconds before now. The product is widened to 64 bits because it passes the 32-bit
        // range from 4,295 frames on.
        inputTimeUs = nowMicroseconds() - static_cast<int64_t>(uint64_t(input.frames) * 1'000'000 / rate);
    }
    engine->processAudio(this, &input, inputTimeUs, &output, outputTimeUs);
}

void AudioDevice::serviceStream() noexcept
{
}

void AudioDevice::notifySampleRateChanged()
{
    unsigned rate = 0;
    AudioEngine* engine = getEngine();
    if (engine != nullptr && getSampleRate(rate))
        engine->sampleRateChanged(this, rate);
}

void AudioDevice::clearChannels(QV::AB::AudioBlock& block, uint32_t channels, uint32_t frames) noexcept
{
    for (uint32_t c = 0; c < channels && block.channels != nullptr; ++c) {
        // A channel without a buffer still has its state reset; only the sample fill is skipped.
        if (block.channels[c] != nullptr)
            std::fill_n(block.channels[c], frames, 0.0f);
        block.channelState[c] = { 0.0f, true, 0 };
    }
}

bool AudioDevice::prepareBuffers()
{
    if (!isOpen() || isRunning())
        return false;
    int frames = 0;
    int inCount = 0;
    // Negative answers are refused before the casts below, which would turn them into huge
    // unsigned values.
    if (!getBufferSize(frames) || !getNumInputChannels(inCount) || frames < 0 || inCount < 0)
        return false;
    const auto frameCount = static_cast<uint32_t>(frames);
    const auto inChannels = std::min(static_cast<uint32_t>(inCount), QV::AB::AudioBlock::kMaxChannels);
    allocateInputBuffers(inChannels, frameCount);
    // The allocation returns nothing, so failure shows only as recorded sizes below the request.
    // Zero channels pass this test without an array.
    if (inputBufferChannels < inChannels || inputBufferFrames < frameCount)
        return false;
    input.attach(inChannels, frameCount, inputBuffers, true);
    clearChannels(input, inChannels, frameCount);

    int outCount = 0;
    if (!getNumOutputChannels(outCount) || outCount < 0)
        return false;
    const auto outChannels = std::min(static_cast<uint32_t>(outCount), QV::AB::AudioBlock::kMaxChannels);
    allocateOutputBuffers(outChannels, frameCount);
    if (outputBufferChannels < outChannels || outputBufferFrames < frameCount)
        return false;
    output.attach(outChannels, frameCount, outputBuffers, true);
    clearChannels(output, outChannels, frameCount);
    return true;
}

void AudioDevice::allocateBuffers(float**& buffers, uint32_t& allocatedChannels, uint32_t& allocatedFrames,
    unsigned channels, unsigned frames)
{
    // Both dimensions must suffice. Otherwise the old set is freed and the new one has exactly the
    // requested size: 2 channels of 256 frames asked for 2 of 512 become 2 of 512. Earlier
    // pointers are then invalid, so blocks must be attached after this call.
    if (allocatedChannels >= channels && allocatedFrames >= frames)
        return;
    freeBuffers(buffers, allocatedChannels);
    allocatedFrames = 0;
    if (channels > 0) {
        // The trailing parentheses zero the array, which the clean-up of a partial allocation
        // relies on.
        buffers = new (std::nothrow) float*[channels]();
        if (buffers == nullptr)
            return;
        // At least one sample, so that every channel has a distinct buffer.
        const size_t bytes = std::max<size_t>(frames, 1) * sizeof(float);
        for (unsigned c = 0; c < channels; ++c) {
            buffers[c] = static_cast<float*>(::operator new(bytes, kBufferAlignment, std::nothrow));
            if (buffers[c] == nullptr) {
                // freeBuffers walks this count, so it is set before the call. If channel 3 of 8
                // fails, channels 0 to 2 are freed and the null entries 3 to 7 skipped.
                allocatedChannels = channels;
                freeBuffers(buffers, allocatedChannels);
                return;
            }
        }
    }
    allocatedChannels = channels;
    allocatedFrames = frames;
}

void AudioDevice::freeBuffers(float**& buffers, uint32_t& allocatedChannels) noexcept
{
    if (buffers != nullptr) {
        for (uint32_t c = 0; c < allocatedChannels; ++c)
            if (buffers[c] != nullptr)
                ::operator delete(buffers[c], kBufferAlignment);
        delete[] buffers;
        buffers = nullptr;
    }
    // Resetting pointer and count makes a second call harmless.
    allocatedChannels = 0;
}

void AudioDevice::allocateInputBuffers(unsigned channels, unsigned frames)
{
    allocateBuffers(inputBuffers, inputBufferChannels, inputBufferFrames, channels, frames);
}

void AudioDevice::allocateOutputBuffers(unsigned channels, unsigned frames)
{
    allocateBuffers(outputBuffers, outputBufferChannels, outputBufferFrames, channels, frames);
}

void AudioDevice::freeInputBuffers()
{
    freeBuffers(inputBuffers, inputBufferChannels);
    // freeBuffers resets only the pointer and channel count, so the frame count is cleared here.
    inputBufferFrames = 0;
}

void AudioDevice::freeOutputBuffers()
{
    freeBuffers(outputBuffers, outputBufferChannels);
    outputBufferFrames = 0;
}

void AudioDevice::setClockMaster(bool master) noexcept
{
    // Pairs with the acquire load in isClockMaster: a thread that reads this value also sees what
    // was written before the store.
    clockMaster.store(master, std::memory_order_release);
}

} // namespace QV::QSA
