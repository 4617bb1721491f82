#include "host/wasapi_device.h"

#include "varave/gp/async_events.h"

#include <algorithm>
#include <cstddef>

namespace QV::QSA {

namespace {

using platform::audio::WaveFormat;

// Only an extensible record whose samples are IEEE floats carries floats;
// every other format, a plain float one included, is taken as 16-bit.
StreamSamples samplesOf(const WaveFormat& format) noexcept
{
    return format.formatTag == platform::audio::kFormatExtensible
            && format.subFormat == platform::audio::SubFormat::ieeeFloat
        ? StreamSamples::float32
        : StreamSamples::int16;
}

// The stereo routines take typed pointers; a stream buffer that is not
// aligned for its samples goes the general way.
bool alignedFor(const void* data, StreamSamples kind) noexcept
{
    const size_t alignment = kind == StreamSamples::float32 ? alignof(float) : alignof(int16_t);
    return reinterpret_cast<uintptr_t>(data) % alignment == 0;
}

// True when `block` has two channel buffers of at least `frames` frames.
bool stereoBlock(const QV::AB::AudioBlock& block, uint32_t frames) noexcept
{
    return block.channelCount >= 2 && block.channels != nullptr && block.channels[0] != nullptr
        && block.channels[1] != nullptr && block.frames >= frames;
}

} // namespace

WASAPIDevice::WASAPIDevice(
    BaseDriver* driver, std::shared_ptr<platform::audio::Endpoint> endpoint, std::string name, bool isCapture)
    : AudioDeviceOS<EndpointId>(driver)
    , endpoint(std::move(endpoint))
    , deviceName(std::move(name))
    , isCapture(isCapture)
{
    serviceLock.create();
}

WASAPIDevice::~WASAPIDevice()
{
    endThread();
    if (audioClient) {
        if (isRunning())
            audioClient->stop();
        audioClient->setEventHandle(nullptr);
    }
    serviceLock.destroy();
}

bool WASAPIDevice::activateClient()
{
    audioClient = endpoint->activate();
    return audioClient != nullptr;
}

void WASAPIDevice::releaseClients() noexcept
{
    renderClient = nullptr;
    captureClient = nullptr;
    audioClient.reset();
    streamFormat.reset();
}

bool WASAPIDevice::queryFormats()
{
    formats.clear();
    WaveFormat mix;
    // A format without rate or channels could not be streamed (and a rate of
    // 0 would divide the period by zero).
    if (!audioClient || !audioClient->getMixFormat(mix) || mix.samplesPerSecond == 0 || mix.channels == 0)
        return false;
    formats.push_back(mix);
    streamChannels = mix.channels;
    return true;
}

bool WASAPIDevice::periodFrames(uint32_t& frames)
{
    frames = 0;
    const bool temporary = !audioClient;
    if (temporary) {
        if (isRunning() || !activateClient())
            return false;
        if (!queryFormats()) {
            releaseClients();
            return false;
        }
        sampleRate = formats.front().samplesPerSecond;
    }
    int64_t period = 0;
    const bool known = audioClient->getDevicePeriod(period);
    if (temporary)
        releaseClients();
    if (!known)
        return false;
    frames = platform::audio::framesForPeriod(sampleRate, period);
    // A period shorter than one frame cannot be streamed.
    return frames > 0;
}

bool WASAPIDevice::initialiseStream(const WaveFormat& format)
{
    if (isRunning())
        return false;
    if (streamFormat)
        releaseClients();
    if (!audioClient && !activateClient())
        return false;
    if (!audioClient->initialize(format)) {
        releaseClients();
        return false;
    }
    streamFormat = format;
    streamSamples = samplesOf(format);
    return true;
}

bool WASAPIDevice::open()
{
    if (isOpen() || isRunning())
        return false;
    if (streamFormat)
        releaseClients();
    if (!audioClient && !activateClient())
        return false;
    if (!queryFormats()) {
        releaseClients();
        return false;
    }
    if (formats.front().samplesPerSecond != sampleRate) {
        sampleRate = formats.front().samplesPerSecond;
        rateChanged = true;
    }
    uint32_t frames = 0;
    if (!periodFrames(frames)) {
        releaseClients();
        return false;
    }
    bufferFrames = frames;
    opened.store(true, std::memory_order_release);
    return true;
}

void WASAPIDevice::close()
{
    if (!isOpen() || isRunning())
        return;
    releaseClients();
    opened.store(false, std::memory_order_release);
}

void WASAPIDevice::abandonStart() noexcept
{
    if (audioClient)
        audioClient->setEventHandle(nullptr);
    stopEvent.close();
    audioEvent.close();
    renderClient = nullptr;
    captureClient = nullptr;
}

bool WASAPIDevice::start()
{
    if (!isOpen() || isRunning() || formats.empty())
        return false;
    if (rateChanged) {
        notifySampleRateChanged();
        rateChanged = false;
    }
    const WaveFormat format = formats.front();
    uint32_t frames = 0;
    if (!initialiseStream(format) || !periodFrames(frames))
        return false;
    bufferFrames = frames;
    lossReported = false;
    if (!stopEvent.create() || !audioEvent.create() || !audioClient->setEventHandle(&audioEvent)) {
        abandonStart();
        return false;
    }
    if (isCapture)
        captureClient = audioClient->getCaptureService();
    else
        renderClient = audioClient->getRenderService();
    if ((renderClient == nullptr && captureClient == nullptr) || !prepareBuffers() || !audioClient->start()) {
        abandonStart();
        return false;
    }
    running.store(true, std::memory_order_release);
    if (isClockMaster() && !handle.hasHandle() && !startThread("WASAPI: " + deviceName, 0)) {
        running.store(false, std::memory_order_release);
        audioClient->stop();
        abandonStart();
        return false;
    }
    return true;
}

void WASAPIDevice::endThread() noexcept
{
    if (!handle.hasHandle())
        return;
    stopEvent.set();
    handle.join();
    handle.close();
}

void WASAPIDevice::stop()
{
    if (!isRunning())
        return;
    {
        // A period being serviced from another thread ends first; later ones
        // find the device stopped.
        QV::GP::ScopedCriticalSection guard(serviceLock);
        running.store(false, std::memory_order_release);
    }
    endThread();
    audioClient->stop();
    abandonStart();
}

bool WASAPIDevice::getNumOutputChannels(int& count) noexcept
{
    count = isOpen() && !isCapture ? static_cast<int>(streamChannels) : 0;
    return isOpen();
}

bool WASAPIDevice::getNumInputChannels(int& count) noexcept
{
    count = isOpen() && isCapture ? static_cast<int>(streamChannels) : 0;
    return isOpen();
}

bool WASAPIDevice::getSampleRates(std::vector<unsigned>& rates)
{
    rates.clear();
    if (!isOpen())
        return false;
    for (const WaveFormat& format : formats)
        rates.push_back(format.samplesPerSecond);
    return true;
}

bool WASAPIDevice::getSampleRate(unsigned& rate) noexcept
{
    rate = isOpen() ? sampleRate : 0;
    return isOpen();
}

bool WASAPIDevice::setSampleRate(unsigned rate)
{
    uint32_t frames = 0;
    if (!isOpen() || isRunning() || !periodFrames(frames))
        return false;
    for (const WaveFormat& format : formats) {
        if (format.samplesPerSecond == rate) {
            bufferFrames = frames;
            sampleRate = rate;
            return true;
        }
    }
    return false;
}

bool WASAPIDevice::getBufferSize(int& frames) noexcept
{
    frames = isOpen() ? static_cast<int>(bufferFrames) : 0;
    return isOpen();
}

bool WASAPIDevice::setBufferSize(int& frames)
{
    uint32_t period = 0;
    if (!isOpen() || isRunning() || !periodFrames(period))
        return false;
    frames = static_cast<int>(period);
    bufferFrames = period;
    return true;
}

bool WASAPIDevice::getBufferSizeLimits(int&, int&)
{
    return false;
}

bool WASAPIDevice::getLatencies(unsigned& inputLatency, unsigned& outputLatency)
{
    inputLatency = outputLatency = 0;
    int inputs = 0;
    int outputs = 0;
    if (!isOpen() || !getNumInputChannels(inputs) || !getNumOutputChannels(outputs))
        return false;
    inputLatency = inputs > 0 ? bufferFrames : 0;
    outputLatency = outputs > 0 ? bufferFrames : 0;
    return true;
}

void WASAPIDevice::run()
{
    handle.setPriority(QV::GP::kPriorityTimeCritical);
    uint32_t total = 0;
    if (!audioClient || !audioClient->getBufferSize(total))
        total = 0;
    pacer.start(steadyNanoseconds(), sampleRate, total);
    while (platform::audio::waitForEvents(stopEvent, audioEvent) == 1) {
        servicedFrames = 0;
        serviceStream();
        if (servicedFrames == 0)
            continue;
        // Only a period the endpoint took early waits, and only until its
        // time: a period that waited for the device's room does not.
        if (const int64_t due = pacer.afterPeriod(steadyNanoseconds(), servicedFrames, servicedAtDevicePace))
            sleepUntilNanoseconds(due);
    }
}

// Start and stop are the control thread's, as these calls are: a stopped
// device services no period, and its switch may prepare the buffers, which
// takes a group's lock that the group's stop holds while it takes this
// device's: only a running device's switch waits for the service lock.
bool WASAPIDevice::setOutputChannelActive(unsigned index, bool active)
{
    if (!isRunning())
        return AudioDevice::setOutputChannelActive(index, active);
    QV::GP::ScopedCriticalSection guard(serviceLock);
    return AudioDevice::setOutputChannelActive(index, active);
}

bool WASAPIDevice::setInputChannelActive(unsigned index, bool active)
{
    if (!isRunning())
        return AudioDevice::setInputChannelActive(index, active);
    QV::GP::ScopedCriticalSection guard(serviceLock);
    return AudioDevice::setInputChannelActive(index, active);
}

void WASAPIDevice::serviceStream() noexcept
{
    if (!serviceLock.tryEnter())
        return;
    if (isRunning()) {
        servicePeriod();
        // A lost stream serves no more periods: the driver, told on the GUI
        // thread, takes the device away, and the host tells the user.
        if (!lossReported && audioClient->isLost()) {
            lossReported = true;
            if (const int32_t target = lossTarget.load(std::memory_order_acquire))
                QV::UIA::postCommand(target, 0);
        }
    }
    serviceLock.leave();
}

void WASAPIDevice::renderPeriod(int64_t outputTimeUs) noexcept
{
    processAudio(0, outputTimeUs);
    uint8_t* data = nullptr;
    if (!renderClient->getBuffer(bufferFrames, data) || data == nullptr)
        return;
    const QV::AB::AudioBlock& block = output;
    if (streamChannels == 2 && stereoBlock(block, bufferFrames) && alignedFor(data, streamSamples)) {
        if (streamSamples == StreamSamples::float32)
            transferStereoFrames(block.channels, reinterpret_cast<float*>(data), bufferFrames);
        else
            transferStereoFrames(block.channels, reinterpret_cast<int16_t*>(data), bufferFrames);
    } else {
        // A block shorter than the period (its buffers could not be had)
        // plays silence.
        const bool whole = block.frames >= bufferFrames;
        interleaveFrames(whole ? block.channels : nullptr, whole ? block.channelCount : 0, data, streamChannels,
            streamSamples, bufferFrames);
    }
    renderClient->releaseBuffer(bufferFrames);
}

void WASAPIDevice::servicePeriod() noexcept
{
    const auto periodUs = static_cast<int64_t>(uint64_t(bufferFrames) * 1'000'000 / sampleRate);
    if (renderClient != nullptr) {
        int64_t outputTime = nowMicroseconds() + periodUs;
        uint32_t queued = 0;
        uint32_t total = 0;
        if (!audioClient->getCurrentPadding(queued) || !audioClient->getBufferSize(total) || queued > total
            || total - queued < bufferFrames)
            return;
        servicedFrames = bufferFrames;
        servicedAtDevicePace = queued > 0;
        if (queued == 0) {
            // The endpoint ran dry (or the stream just began): one period
            // more keeps the next one from running dry as well.
            renderPeriod(outputTime);
            outputTime += periodUs;
            servicedFrames += bufferFrames;
        }
        renderPeriod(outputTime);
        return;
    }
    if (captureClient == nullptr)
        return;
    uint32_t packet = 0;
    if (!captureClient->getNextPacketSize(packet) || packet == 0)
        return;
    // A card hands out a packet as it records it; an endpoint with its
    // whole buffer ready has recorded nothing in real time.
    uint32_t ready = 0;
    uint32_t total = 0;
    servicedAtDevicePace = !audioClient->getCurrentPadding(ready) || !audioClient->getBufferSize(total) || ready < total;
    uint8_t* data = nullptr;
    uint32_t frames = 0;
    if (!captureClient->getBuffer(data, frames))
        return;
    if (frames != bufferFrames || data == nullptr) {
        captureClient->releaseBuffer(frames);
        return;
    }
    QV::AB::AudioBlock& block = input;
    for (uint32_t c = 0; c < block.channelCount; ++c)
        ++block.channelState[c].busy;
    if (streamChannels == 2 && stereoBlock(block, frames) && alignedFor(data, streamSamples)) {
        if (streamSamples == StreamSamples::float32)
            transferStereoFrames(reinterpret_cast<const float*>(data), block.channels, frames);
        else
            transferStereoFrames(reinterpret_cast<const int16_t*>(data), block.channels, frames);
    } else if (block.frames >= frames) {
        deinterleaveFrames(data, streamChannels, streamSamples, block.channels, block.channelCount, frames);
    }
    for (uint32_t c = 0; c < block.channelCount; ++c) {
        --block.channelState[c].busy;
        block.channelState[c].peakValid = false;
    }
    captureClient->releaseBuffer(bufferFrames);
    servicedFrames = frames;
    processAudio(nowMicroseconds() - periodUs, 0);
}

} // namespace QV::QSA
