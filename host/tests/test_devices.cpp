/*
 * Implements test doubles for the audio host: an engine that records what it is called with, and a
 * device and two drivers that act as their settings say. Engine, drivers and devices write short
 * text lines to an EventLog, so a test can check the order of creation, init, exit and deletion.
 * The device keeps a small state machine, closed, open and running, and its calls refuse whatever
 * doesn't fit the current state. Values seen in the audio callback are kept in separate stores
 * that a test can read while audio runs.
 */
#include "test_devices.h"

#include <algorithm>

namespace zt {

void EventLog::add(const std::string& line)
{
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back(line);
}

// Returns a copy made under the lock, so the caller can go through it while other threads add
// lines.
std::vector<std::string> EventLog::lines() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
}

void EventLog::clear()
{
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.clear();
}

// ---------------------------------------------------------------------------

RecordingEngine::RecordingEngine() = default;

RecordingEngine::~RecordingEngine()
{
    // In a destructor a virtual call goes no further down than this class, so an override of
    // exit() in a derived engine wouldn't run from here.
    exit();
}

void RecordingEngine::processAudio(QV::QSA::AudioDevice* device, QV::AB::AudioBlock* input,
    int64_t inputTimeUs, QV::AB::AudioBlock* output, int64_t outputTimeUs) noexcept
{
    lastDevice.store(device);
    lastFrames.store(output->frames);
    lastInputChannels.store(input->channelCount);
    lastOutputChannels.store(output->channelCount);
    lastInputTime.store(inputTimeUs);
    lastOutputTime.store(outputTimeUs);
    // Without a usable first input channel the sample from an earlier call stays in place.
    if (input->channelCount > 0 && input->channels != nullptr && input->channels[0] != nullptr
        && input->frames > 0)
        lastFirstInputSample.store(input->channels[0][0]);
    for (uint32_t c = 0; c < output->channelCount && output->channels != nullptr; ++c) {
        if (output->isChannelSilent(c) || output->channels[c] == nullptr)
            continue;
        std::fill_n(output->channels[c], output->frames, outputValue);
    }
    // Counts the calls made on one chosen thread, which lets a test tell who drives the audio.
    if (std::this_thread::get_id() == watchedThread.load())
        watchedCalls.fetch_add(1);
    // Raised last, so a test that sees the new count also sees the values stored above.
    calls.fetch_add(1);
}

void RecordingEngine::sampleRateChanged(QV::QSA::AudioDevice* device, unsigned rate)
{
    log.add("rate " + device->getName() + " " + std::to_string(rate));
}

void RecordingEngine::bufferSizeChanged(QV::QSA::AudioDevice* device, unsigned frames)
{
    log.add("size " + device->getName() + " " + std::to_string(frames));
}

void RecordingEngine::audioDeviceAdded(QV::QSA::AudioDevice* device)
{
    added.push_back(device);
    log.add("added " + device->getName());
}

void RecordingEngine::audioDeviceRemoved(QV::QSA::AudioDevice* device)
{
    log.add("removed " + device->getName());
    added.erase(std::remove(added.begin(), added.end(), device), added.end());
    // Stop has to come before close: FakeDevice::close() does nothing while the device runs.
    if (device->isRunning())
        device->stop();
    if (device->isOpen())
        device->close();
}

bool RecordingEngine::getNumOutputChannels(int& count)
{
    count = static_cast<int>(outputNames.size());
    return true;
}

bool RecordingEngine::getNumInputChannels(int& count)
{
    count = static_cast<int>(inputNames.size());
    return true;
}

bool RecordingEngine::getOutputChannelName(unsigned index, std::string& name)
{
    // An index past the end gives an empty name and false; a listed name that is empty is reported
    // the same way.
    name = index < outputNames.size() ? outputNames[index] : std::string();
    return !name.empty();
}

bool RecordingEngine::getInputChannelName(unsigned index, std::string& name)
{
    name = index < inputNames.size() ? inputNames[index] : std::string();
    return !name.empty();
}

// ---------------------------------------------------------------------------

FakeDevice::FakeDevice(QV::QSA::BaseDriver* driver, FakeSettings settings, EventLog* log)
    : QV::QSA::AudioDeviceOS<int>(driver)
    , settings(std::move(settings))
    , log(log)
{
}

FakeDevice::~FakeDevice()
{
    // The log pointer may be null; when set, the log must outlive the device.
    if (log != nullptr)
        log->add("device deleted " + settings.name);
}

bool FakeDevice::open()
{
    // A second open without a close in between fails, as does a device whose settings forbid
    // opening.
    if (opened || !settings.opens)
        return false;
    opened = true;
    return true;
}

void FakeDevice::close()
{
    // Closing a running device is ignored without a report, so it stays open.
    if (opened && !running)
        opened = false;
}

bool FakeDevice::start()
{
    // The buffers are prepared last, only for an open and idle device. The starts counter goes up
    // only when all of this succeeds.
    if (!opened || running || !prepareBuffers())
        return false;
    ++starts;
    running = true;
    return true;
}

void FakeDevice::stop()
{
    running = false;
}

bool FakeDevice::getNumOutputChannels(int& count) noexcept
{
    // A closed device and one set to hide its counts answer alike: false and a count of 0.
    const bool known = opened && settings.countsKnown;
    count = known ? settings.outputs : 0;
    return known;
}

bool FakeDevice::getNumInputChannels(int& count) noexcept
{
    const bool known = opened && settings.countsKnown;
    count = known ? settings.inputs : 0;
    return known;
}

bool FakeDevice::getSampleRates(std::vector<unsigned>& rates)
{
    rates.clear();
    if (!opened)
        return false;
    rates = { settings.rate };
    return true;
}

bool FakeDevice::getSampleRate(unsigned& rate) noexcept
{
    const bool known = opened && settings.rateKnown;
    rate = known ? settings.rate : 0;
    return known;
}

bool FakeDevice::setSampleRate(unsigned rate)
{
    // A rate equal to the present one is accepted even without acceptsAnyRate, but never while
    // closed or running.
    if (!opened || running || !(settings.acceptsAnyRate || rate == settings.rate))
        return false;
    settings.rate = rate;
    return true;
}

bool FakeDevice::getBufferSize(int& frames) noexcept
{
    frames = opened ? settings.bufferSize : 0;
    return opened;
}

bool FakeDevice::setBufferSize(int& frames)
{
    if (!opened || running || !settings.acceptsBufferSize)
        return false;
    // The size is taken as given, with no check against the limits, and the caller's value isn't
    // changed.
    settings.bufferSize = frames;
    return true;
}

bool FakeDevice::getBufferSizeLimits(int& minimum, int& maximum)
{
    minimum = opened ? settings.minimumSize : 0;
    maximum = opened ? settings.maximumSize : 0;
    return opened;
}

bool FakeDevice::getLatencies(unsigned& input, unsigned& output)
{
    input = opened ? settings.inputLatency : 0;
    output = opened ? settings.outputLatency : 0;
    return opened;
}

void FakeDevice::serviceStream() noexcept
{
    // Each service call is counted, even when the settings say that no audio is delivered.
    serviced.fetch_add(1);
    if (settings.deliversOnService)
        processAudio(settings.serviceInputTime, settings.serviceOutputTime);
}

// ---------------------------------------------------------------------------

FakeAudioDriver::FakeAudioDriver(
    QV::QSA::AudioEngine* engine, std::string name, EventLog& log, DeviceMaker makeDevices, bool initResult)
    : QV::QSA::AudioDriver<int>(engine)
    , name(std::move(name))
    , log(log)
    , makeDevices(std::move(makeDevices))
    , initResult(initResult)
{
    // this-> is needed: the plain name is the constructor parameter, whose content has been moved
    // into the member.
    log.add("create " + this->name);
}

FakeAudioDriver::~FakeAudioDriver()
{
    log.add("delete " + name);
}

bool FakeAudioDriver::init()
{
    log.add("init " + name);
    // Devices are added whatever initResult says, so a driver that reports failure can still hold
    // some. An empty maker adds none.
    if (makeDevices)
        for (auto* item : makeDevices(this))
            addDevice(item);
    return initResult;
}

void FakeAudioDriver::exit()
{
    // Logged before the base class exit, so this line comes ahead of any that the base call
    // causes.
    log.add("exit " + name);
    QV::QSA::AudioDriver<int>::exit();
}

FakeMidiDriver::FakeMidiDriver(QV::QSA::AudioEngine* engine, std::string name, EventLog& log)
    : QV::QSA::BaseDriver(engine)
    , name(std::move(name))
    , log(log)
{
    log.add("create " + this->name);
}

FakeMidiDriver::~FakeMidiDriver()
{
    log.add("delete " + name);
}

bool FakeMidiDriver::init()
{
    log.add("init " + name);
    return true;
}

void FakeMidiDriver::exit()
{
    log.add("exit " + name);
}

} // namespace zt
