/*
 * Finds sound endpoints, turns them into devices and streams 16-bit audio through them. scan
 * compares the present endpoints with those of the last scan, adds devices for what is new and
 * removes what is gone; system notifications, delayed by a timer, run it again. A device goes
 * through open, start, stop and close in that order. While it runs, its own thread waits in run
 * and calls servicePeriod for each signal, which moves one half of a two-half byte buffer and lets
 * transferHalf convert the samples and call processAudio.
 */
#include "host/directsound_driver.h"

#include "host/driver_timer.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace QV::QSA {

namespace {

constexpr unsigned kDirectSoundRates[] = { 11025, 12000, 22050, 24000, 44100, 48000, 88200, 96000, 176400, 192000 };

// Letter case aside, as the system compares names and paths (ASCII only).
bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Asks a capture endpoint through a client activated for this question alone. A device with 0
// channels is still listed, but its start refuses to run.
uint32_t channelsOf(const DirectSoundEndpoint& endpoint)
{
    if (endpoint.isRender)
        return 2;
    // A capture endpoint answers its channel count, 0 when it cannot.
    platform::audio::WaveFormat format;
    auto probe = endpoint.endpoint ? endpoint.endpoint->activate() : nullptr;
    return probe && probe->getMixFormat(format) ? format.channels : 0;
}

// Channel pointers of a block moved on by `frames`, for the general path.
void offsetChannels(const QV::AB::AudioBlock& block, uint32_t frames, float** out) noexcept
{
    for (uint32_t c = 0; c < block.channelCount; ++c)
        out[c] = block.channels[c] != nullptr ? block.channels[c] + frames : nullptr;
}

} // namespace

// Reduces an interface path to the part by which scan groups endpoints into one device. Behind the
// four-character prefix, the text up to the next backslash is kept: \\?\card#a\wave becomes
// \\?\card#a here. A path without the prefix is kept whole; an empty one, or a prefixed one with
// no further backslash, gives false and an empty cut.
bool cutInterfacePath(const std::string& path, std::string& cut)
{
    cut.clear();
    if (path.empty())
        return false;
    if (path.compare(0, 4, "\\\\?\\") != 0) {
        cut = path;
        return true;
    }
    const size_t slash = path.find('\\', 4);
    if (slash == std::string::npos)
        return false;
    cut = path.substr(0, slash);
    return true;
}

bool DirectSoundBuffer::lock(uint32_t offset, uint32_t count, RingPieces& pieces) noexcept
{
    pieces = {};
    const uint32_t total = size();
    if (total == 0 || offset >= total || count > total)
        return false;
    // A range past the end goes on at the start: with 4096 bytes, offset 3072 and count 2048, the
    // first piece has 1024 bytes and the second the other 1024. The halves that servicePeriod
    // passes do not cross the end, so they come back as one piece.
    const uint32_t first = std::min(count, total - offset);
    pieces.first = data.data() + offset;
    pieces.firstBytes = first;
    if (first < count) {
        pieces.second = data.data();
        pieces.secondBytes = count - first;
    }
    return true;
}

// ---- devices ---------------------------------------------------------------

DirectSoundBaseDevice::DirectSoundBaseDevice(BaseDriver* driver, const DirectSoundEndpoint& record)
    : AudioDeviceOS<DirectSoundGuid>(driver)
    , isRender(record.isRender)
    , guid(record.guid)
    , name(record.description)
    , streamChannels(channelsOf(record))
    , endpoint(record.endpoint)
{
}

DirectSoundBaseDevice::~DirectSoundBaseDevice()
{
    // stop comes first, because close does nothing while the device runs.
    stop();
    close();
}

bool DirectSoundBaseDevice::open()
{
    if (isOpen())
        return false;
    if (!stopEvent.create() || !halfEvent.create()) {
        stopEvent.close();
        halfEvent.close();
        return false;
    }
    // This client is held for as long as the device is open; start activates a further one for the
    // stream itself.
    client = endpoint ? endpoint->activate() : nullptr;
    if (!client) {
        stopEvent.close();
        halfEvent.close();
        return false;
    }
    return true;
}

void DirectSoundBaseDevice::close()
{
    if (!isOpen() || isRunning())
        return;
    stopEvent.close();
    halfEvent.close();
    client.reset();
}

// Needs the device thread gone or not yet started, since servicePeriod uses everything freed here.
// The service pointers come from the stream and are cleared before it goes.
void DirectSoundBaseDevice::releaseStream() noexcept
{
    if (stream)
        stream->setEventHandle(nullptr);
    renderService = nullptr;
    captureService = nullptr;
    stream.reset();
    buffer.release();
    halfBytes = 0;
}

bool DirectSoundBaseDevice::start()
{
    if (!isOpen() || isRunning() || streamChannels == 0 || bufferFrames <= 0)
        return false;
    if (!prepareBuffers())
        return false;
    // Two bytes per sample and two halves: 2 channels of 512 frames give 4096 bytes, so halfBytes
    // is 2048 and each half holds one buffer of 512 frames.
    const uint32_t size = streamChannels * uint32_t(bufferFrames) * 2 * 2;
    stream = endpoint->activate();
    if (!stream || !stream->initialize(platform::audio::pcm16Format(sampleRate, uint16_t(streamChannels)))
        || !stream->setEventHandle(&halfEvent)) {
        releaseStream();
        return false;
    }
    buffer.allocate(size);
    halfBytes = size / 2;
    nextHalf = 1;
    renderService = isRender ? stream->getRenderService() : nullptr;
    captureService = isRender ? nullptr : stream->getCaptureService();
    if ((renderService == nullptr && captureService == nullptr) || !stream->start()) {
        releaseStream();
        return false;
    }
    halfEvent.consume();
    stopEvent.consume();
    // Set before the thread starts, because servicePeriod returns without work while the device is
    // not running.
    running.store(true, std::memory_order_release);
    if (!handle.hasHandle() && !startThread("DirectSound: " + name, 0)) {
        running.store(false, std::memory_order_release);
        stream->stop();
        releaseStream();
        return false;
    }
    return true;
}

// Not for the device's own thread, which would wait for itself in join. The stream and buffer are
// released only after the join, since until then the thread may be inside servicePeriod. running
// falls last, so isRunning() stays true until everything is gone.
void DirectSoundBaseDevice::stop()
{
    if (!isRunning())
        return;
    if (isRender)
        stream->stop();
    if (handle.hasHandle()) {
        stopEvent.set();
        handle.join();
        handle.close();
    }
    if (!isRender)
        stream->stop();
    releaseStream();
    running.store(false, std::memory_order_release);
}

bool DirectSoundBaseDevice::getNumOutputChannels(int& count) noexcept
{
    count = isRender ? int(streamChannels) : 0;
    return true;
}

bool DirectSoundBaseDevice::getNumInputChannels(int& count) noexcept
{
    count = isRender ? 0 : int(streamChannels);
    return true;
}

bool DirectSoundBaseDevice::getSampleRates(std::vector<unsigned>& rates)
{
    rates.clear();
    if (!isOpen())
        return false;
    rates.assign(std::begin(kDirectSoundRates), std::end(kDirectSoundRates));
    return true;
}

bool DirectSoundBaseDevice::getSampleRate(unsigned& rate) noexcept
{
    rate = isOpen() ? sampleRate : 0;
    return isOpen();
}

bool DirectSoundBaseDevice::setSampleRate(unsigned rate)
{
    if (!isOpen() || isRunning())
        return false;
    // Only stored here; start hands it to the stream, and a rate the endpoint refuses makes that
    // start fail.
    sampleRate = rate;
    return true;
}

bool DirectSoundBaseDevice::getBufferSize(int& frames) noexcept
{
    frames = isOpen() ? bufferFrames : 0;
    return isOpen();
}

bool DirectSoundBaseDevice::setBufferSize(int& frames)
{
    if (!isOpen() || isRunning())
        return false;
    bufferFrames = frames;
    return true;
}

bool DirectSoundBaseDevice::getBufferSizeLimits(int&, int&) { return true; }

bool DirectSoundBaseDevice::getLatencies(unsigned& input, unsigned& output)
{
    input = output = 0;
    int inputs = 0, outputs = 0;
    if (!isOpen() || !getNumInputChannels(inputs) || !getNumOutputChannels(outputs))
        return false;
    input = inputs > 0 ? unsigned(bufferFrames) : 0;
    output = outputs > 0 ? unsigned(bufferFrames) : 0;
    return true;
}

// busy is a count, so each call with true needs one with false for the same block. Ending the use
// also voids the stored peaks, as the samples may have changed.
void DirectSoundBaseDevice::markBusy(QV::AB::AudioBlock& block, bool busy) noexcept
{
    for (uint32_t c = 0; c < block.channelCount; ++c) {
        block.channelState[c].busy += busy ? 1 : -1;
        if (!busy)
            block.channelState[c].peakValid = false;
    }
}

void DirectSoundBaseDevice::run()
{
    handle.setPriority(QV::GP::kPriorityTimeCritical);
    // An answer of 1 stands for halfEvent; a stop signal or any other answer ends the loop and
    // with it the thread.
    while (platform::audio::waitForEvents(stopEvent, halfEvent) == 1)
        servicePeriod();
}

// Handles one half and flips to the other: with halfBytes 2048 and nextHalf 1 after start, the
// offsets run 2048, 0, 2048. Rendering converts first and then copies the half to the endpoint;
// capture collects packets first and converts afterwards.
void DirectSoundBaseDevice::servicePeriod() noexcept
{
    if (!isRunning() || halfBytes == 0)
        return;
    const uint32_t offset = nextHalf * halfBytes;
    nextHalf = 1 - nextHalf;
    const uint32_t frameBytes = streamChannels * 2;
    const uint32_t frames = halfBytes / frameBytes;
    if (isRender) {
        transferHalf(offset, halfBytes);
        uint8_t* data = nullptr;
        if (renderService->getBuffer(frames, data)) {
            if (data != nullptr)
                std::memcpy(data, buffer.bytes() + offset, halfBytes);
            renderService->releaseBuffer(frames);
        }
        return;
    }
    // Capture: the half takes the packets waiting now, up to its size.
    uint32_t filled = 0;
    uint32_t waiting = 0;
    while (filled < halfBytes && captureService->getNextPacketSize(waiting) && waiting > 0) {
        uint8_t* data = nullptr;
        uint32_t packetFrames = 0;
        if (!captureService->getBuffer(data, packetFrames))
            break;
        const uint32_t bytes = std::min(packetFrames * frameBytes, halfBytes - filled);
        if (data != nullptr)
            std::memcpy(buffer.bytes() + offset + filled, data, bytes);
        captureService->releaseBuffer(packetFrames);
        filled += bytes;
    }
    transferHalf(offset, halfBytes);
}

void DirectSoundRenderDevice::transferHalf(uint32_t byteOffset, uint32_t byteCount) noexcept
{
    int outputs = 0;
    if (!getNumOutputChannels(outputs))
        return;
    const unsigned rate = sampleRate != 0 ? sampleRate : kDefaultRate;
    // The time is now plus one buffer: 512 frames at 48000 give 10666 microseconds. The product
    // needs 64 bits, as 32 would overflow from 4295 frames on.
    processAudio(0, nowMicroseconds() + int64_t(uint64_t(output.frames) * 1'000'000 / rate));
    output.silenceMaskedChannels();
    markBusy(output, true);
    RingPieces pieces;
    if (buffer.lock(byteOffset, byteCount, pieces) && output.channels != nullptr) {
        if (output.channelCount >= 2 && output.channels[0] != nullptr && output.channels[1] != nullptr) {
            renderStereoPieces(output.channels, output.frames, streamChannels, pieces);
        } else {
            // Fewer than two channels: the general path, piece by piece.
            float* moved[QV::AB::AudioBlock::kMaxChannels];
            uint32_t done = 0;
            for (const auto& [data, bytes] : { std::pair { pieces.first, pieces.firstBytes },
                     std::pair { pieces.second, pieces.secondBytes } }) {
                if (data == nullptr)
                    continue;
                // Counts frames, not bytes: with 2 channels, 1024 bytes are 256 frames. The second
                // bound keeps the moved pointers within the block when the pieces hold more frames
                // than it has.
                const uint32_t n = std::min(bytes / (2 * streamChannels), output.frames - done);
                offsetChannels(output, done, moved);
                interleaveFrames(moved, output.channelCount, data, streamChannels, StreamSamples::int16, n);
                done += n;
            }
        }
    }
    markBusy(output, false);
}

void DirectSoundCaptureDevice::transferHalf(uint32_t byteOffset, uint32_t byteCount) noexcept
{
    markBusy(input, true);
    RingPieces pieces;
    if (buffer.lock(byteOffset, byteCount, pieces) && input.channels != nullptr) {
        // captureStereoPieces gets no channel count, so only a two-channel stream may take this
        // path; mono or wider streams go through deinterleaveFrames.
        if (streamChannels == 2 && input.channelCount >= 2 && input.channels[0] != nullptr
            && input.channels[1] != nullptr) {
            captureStereoPieces(pieces, input.channels, input.frames);
        } else {
            float* moved[QV::AB::AudioBlock::kMaxChannels];
            uint32_t done = 0;
            for (const auto& [data, bytes] : { std::pair { pieces.first, pieces.firstBytes },
                     std::pair { pieces.second, pieces.secondBytes } }) {
                if (data == nullptr)
                    continue;
                const uint32_t n = std::min(bytes / (2 * streamChannels), input.frames - done);
                offsetChannels(input, done, moved);
                deinterleaveFrames(data, streamChannels, StreamSamples::int16, moved, input.channelCount, n);
                done += n;
            }
        }
    }
    markBusy(input, false);
    const unsigned rate = sampleRate != 0 ? sampleRate : kDefaultRate;
    // Called after the conversion, so that the new samples are already in input. The capture time
    // lies one buffer back, when the first frame of the half came in.
    processAudio(nowMicroseconds() - int64_t(uint64_t(input.frames) * 1'000'000 / rate), 0);
}

// ---- driver ----------------------------------------------------------------

DirectSoundDriver::DirectSoundDriver(AudioEngine* engine, EnumeratorFactory makeEnumerator)
    : AudioDriver<DirectSoundGuid>(engine)
    , makeEnumerator(std::move(makeEnumerator))
{
}

DirectSoundDriver::~DirectSoundDriver()
{
    // Covers a driver deleted without exit: a notification must not reach a destroyed listener.
    if (listening)
        QV::GP::removeDeviceNotificationListener(this);
}

std::unique_ptr<BaseDriver> DirectSoundDriver::create(AudioEngine* engine)
{
    return std::make_unique<DirectSoundDriver>(engine);
}

std::string DirectSoundDriver::getName() { return "DirectSound"; }

bool DirectSoundDriver::init()
{
    rescanCountdown = -1;
    if (DriverTimers* timers = driverTimers())
        rescanTimer = timers->startTimer(*this, kRescanIntervalMs);
    scan();
    QV::GP::addDeviceNotificationListener(this);
    listening = true;
    return true;
}

// The listener and the timer go first, so that neither can bring on another scan while the devices
// are removed. Clearing knownEndpoints lets a later init report every endpoint as new.
void DirectSoundDriver::exit()
{
    if (listening) {
        QV::GP::removeDeviceNotificationListener(this);
        listening = false;
    }
    if (rescanTimer != nullptr) {
        if (DriverTimers* timers = driverTimers())
            timers->cancelTimer(*this, rescanTimer);
        rescanTimer = nullptr;
    }
    AudioDriver<DirectSoundGuid>::exit();
    knownEndpoints.clear();
}

// Every notification starts the count afresh, so a burst of them ends in one scan once it has died
// down.
void DirectSoundDriver::deviceChanged(int) { rescanCountdown = kRescanTicks; }

bool DirectSoundDriver::handleEvent(int32_t code, intptr_t)
{
    // A countdown of 2 goes to 1, 0 and -1, and the scan runs on the third tick; at -1 further
    // ticks do nothing until the next notification.
    if (code == kTimerTickEvent && rescanCountdown >= 0 && --rescanCountdown < 0)
        scan();
    return false;
}

void DirectSoundDriver::scan()
{
    // Made at the first scan and kept; if the factory gave nothing, the next scan tries again.
    if (!enumerator && makeEnumerator)
        enumerator = makeEnumerator();
    std::vector<std::shared_ptr<platform::audio::Endpoint>> endpoints;
    if (enumerator)
        enumerator->enumerate(endpoints);

    // Render endpoints are listed first, then capture ones.
    std::vector<DirectSoundEndpoint> fresh;
    for (const bool render : { true, false }) {
        for (const auto& endpoint : endpoints) {
            if (endpoint == nullptr || endpoint->isCapture() == render)
                continue;
            DirectSoundEndpoint record;
            if (!cutInterfacePath(endpoint->interfacePath(), record.interfacePath))
                continue;
            record.description = endpoint->description();
            record.guid = endpoint->guid();
            record.isRender = render;
            record.endpoint = endpoint;
            fresh.push_back(std::move(record));
        }
    }

    std::vector<DirectSoundEndpoint> known;
    std::vector<DirectSoundEndpoint> added;
    // Sorts the endpoints into kept and new by guid. Each match is taken out of knownEndpoints, so
    // what stays there has vanished: with A and B known and B and C present, known becomes B and
    // C, added gets C, and A is left for removal.
    for (auto& record : fresh) {
        const auto old = std::find_if(knownEndpoints.begin(), knownEndpoints.end(),
            [&](const DirectSoundEndpoint& k) { return k.guid == record.guid; });
        if (old != knownEndpoints.end()) {
            known.push_back(std::move(*old));
            knownEndpoints.erase(old);
        } else {
            known.push_back(record);
            added.push_back(std::move(record));
        }
    }

    // Groups the new endpoints by path: for paths P, Q, P the groups are 0 with 2, and 1 alone.
    // Only endpoints new in the same scan are compared, so a later arrival never joins a device
    // already listed.
    std::vector<bool> taken(added.size(), false);
    for (size_t i = 0; i < added.size(); ++i) {
        if (taken[i])
            continue;
        std::vector<size_t> group { i };
        taken[i] = true;
        for (size_t j = i + 1; j < added.size(); ++j) {
            if (!taken[j] && equalIgnoringCase(added[j].interfacePath, added[i].interfacePath)) {
                group.push_back(j);
                taken[j] = true;
            }
        }
        if (group.size() == 1) {
            const auto& record = added[i];
            if (record.isRender)
                addDevice(new DirectSoundRenderDevice(this, record));
            else
                addDevice(new DirectSoundCaptureDevice(this, record));
            continue;
        }
        auto* grouped = new AggregatedDeviceOS<DirectSoundGuid>(this, "");
        for (const size_t m : group) {
            if (added[m].isRender)
                grouped->addMember(new AggregationClient<DirectSoundRenderDevice>(grouped, this, added[m]));
            else
                grouped->addMember(new AggregationClient<DirectSoundCaptureDevice>(grouped, this, added[m]));
        }
        // addDevice tells the engine at once, so the group must have all its members by now.
        addDevice(grouped);
    }

    // Removal comes after the additions, so the engine hears of arrivals before departures.
    for (const auto& gone : knownEndpoints)
        removeDeviceById(gone.guid);
    knownEndpoints = std::move(known);
}

} // namespace QV::QSA
