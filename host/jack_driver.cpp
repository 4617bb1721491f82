#include "host/jack_driver.h"

#include <algorithm>
#include <cstring>

namespace QV::QSA {

namespace {

// The maker's name, which the server shows as the client's name.
constexpr const char* kClientName = "Quorvane";
// The process callback's answer when the server gives no port buffer.
constexpr int kNoPortBuffer = 12;
// How long no port may change before a client taken out of the graph for a
// run of changes goes back: the host moves its channels in quick runs (a
// setup's OK routes every channel again), and each return costs a period or
// two and makes the ports' connections again.
constexpr auto kRunGap = std::chrono::milliseconds(50);

// The server has gone (the library's thread, after the last callback):
// the client is marked, and the driver hears of it on the GUI thread.
void markServerGone(void* argument) noexcept
{
    auto* client = static_cast<JackClient*>(argument);
    client->serverGone.store(true, std::memory_order_release);
    if (const int32_t target = client->shutdownTarget.load(std::memory_order_acquire))
        QV::UIA::postCommand(target, 0);
}

} // namespace

// ---------------------------------------------------------------------------
// JackAudioDevice

JackAudioDevice::JackAudioDevice(BaseDriver* driver, std::shared_ptr<JackClient> client) noexcept
    : AudioDeviceOS<int>(driver)
    , jackClient(std::move(client))
{
    lock.create();
}

JackAudioDevice::~JackAudioDevice()
{
    stopRejoining();
    if (isOpen() && serverUp()) {
        if (clientActive)
            jack().deactivate(jackClient->client);
        listenToBufferSize(false);
    }
    lock.destroy();
}

void JackAudioDevice::listenToBufferSize(bool on) noexcept
{
    if (jackClient->setBufferSizeCallback != nullptr)
        jackClient->setBufferSizeCallback(
            jackClient->client, on ? &JackAudioDevice::bufferSizeCallback : nullptr, on ? this : nullptr);
}

int JackAudioDevice::bufferSizeCallback(platform::jack::Frames frames, void* device)
{
    static_cast<JackAudioDevice*>(device)->serverBufferSizeChanged(frames);
    return 0;
}

void JackAudioDevice::serverBufferSizeChanged(platform::jack::Frames frames)
{
    // The library also tells the length it starts with, as the client
    // activates, while open may still hold the lock: nothing changes then.
    if (frames == bufferFrames.load())
        return;
    {
        QV::GP::ScopedCriticalSection guard(lock);
        bufferFrames.store(frames);
        // The blocks are made again for the new length; the process
        // callback, which only tries the lock, skips the periods meanwhile.
        if (isRunning()) {
            running.store(false, std::memory_order_release);
            if (prepareBuffers())
                running.store(true, std::memory_order_release);
        }
    }
    if (AudioEngine* engine = getEngine())
        engine->bufferSizeChanged(this, frames);
}

std::string JackAudioDevice::getName()
{
    return "Jack audio device";
}

bool JackAudioDevice::open()
{
    AudioEngine* engine = getEngine();
    if (isOpen() || engine == nullptr || !serverUp())
        return false;
    int outputs = 0;
    if (!engine->getNumOutputChannels(outputs) || outputs < 0)
        return false;
    outputCount = static_cast<uint32_t>(outputs);
    outputPorts.resize(outputCount, nullptr);
    outputPortNames.assign(outputCount, std::string());
    int inputs = 0;
    if (!engine->getNumInputChannels(inputs) || inputs < 0)
        return false;
    inputCount = static_cast<uint32_t>(inputs);
    inputPorts.resize(inputCount, nullptr);
    inputPortNames.assign(inputCount, std::string());
    bufferFrames = jack().getBufferSize(jackClient->client);

    std::lock_guard graph(graphLock);
    QV::GP::ScopedCriticalSection guard(lock);
    if (jack().setProcessCallback(jackClient->client, &JackAudioDevice::processCallback, this) != 0)
        return false;
    // A patchbay may change the server's period length while the device
    // runs; callbacks are set only while the client is inactive.
    listenToBufferSize(true);
    if (jack().activate(jackClient->client) != 0) {
        listenToBufferSize(false);
        return false;
    }
    clientActive = true;
    heldConnections.clear();
    opened.store(true, std::memory_order_release);
    return true;
}

void JackAudioDevice::unregisterPorts(std::vector<platform::jack::Port*>& ports) noexcept
{
    const bool up = serverUp();
    for (auto& port : ports) {
        if (port != nullptr) {
            if (up)
                jack().portUnregister(jackClient->client, port);
            port = nullptr;
        }
    }
}

void JackAudioDevice::close()
{
    if (!isOpen() || isRunning())
        return;
    std::lock_guard graph(graphLock);
    QV::GP::ScopedCriticalSection guard(lock);
    // A server that is gone is not asked: its calls would wait for it.
    if (serverUp()) {
        if (clientActive)
            jack().deactivate(jackClient->client);
        listenToBufferSize(false);
    }
    clientActive = false;
    rejoinWanted = false;
    heldConnections.clear();
    unregisterPorts(inputPorts);
    unregisterPorts(outputPorts);
    std::fill(inputPortNames.begin(), inputPortNames.end(), std::string());
    std::fill(outputPortNames.begin(), outputPortNames.end(), std::string());
    opened.store(false, std::memory_order_release);
}

void JackAudioDevice::leaveGraph()
{
    heldConnections.clear();
    const platform::jack::ConnectionFunctions& connections = jackClient->connections;
    const auto note = [&](const std::vector<platform::jack::Port*>& ports, bool outputSide) {
        for (platform::jack::Port* port : ports) {
            if (port == nullptr || connections.portName == nullptr)
                continue;
            const std::string own = connections.portName(port);
            const char** list = jack().portGetConnections(port);
            for (size_t i = 0; list != nullptr && list[i] != nullptr; ++i) {
                // One of our outputs feeding one of our inputs shows on both.
                auto pair = outputSide ? std::make_pair(own, std::string(list[i]))
                                       : std::make_pair(std::string(list[i]), own);
                if (std::find(heldConnections.begin(), heldConnections.end(), pair) == heldConnections.end())
                    heldConnections.push_back(std::move(pair));
            }
            platform::jack::freeConnectionList(list);
        }
    };
    note(outputPorts, true);
    note(inputPorts, false);
    jack().deactivate(jackClient->client);
    clientActive = false;
    rejoinWanted = true;
    if (!rejoiner.joinable())
        rejoiner = std::thread([this] { rejoinAfterRuns(); });
    graphChanged.notify_one();
}

void JackAudioDevice::forgetConnections(platform::jack::Port* port)
{
    if (heldConnections.empty() || jackClient->connections.portName == nullptr)
        return;
    const std::string own = jackClient->connections.portName(port);
    heldConnections.erase(std::remove_if(heldConnections.begin(), heldConnections.end(),
                              [&](const auto& pair) { return pair.first == own || pair.second == own; }),
        heldConnections.end());
}

void JackAudioDevice::rejoinAfterRuns()
{
    std::unique_lock hold(graphLock);
    for (;;) {
        graphChanged.wait(hold, [this] { return stopRejoiner || rejoinWanted; });
        if (stopRejoiner)
            return;
        // Every change of the run moves the end of the wait.
        while (!stopRejoiner && std::chrono::steady_clock::now() < lastPortChange + kRunGap)
            graphChanged.wait_until(hold, lastPortChange + kRunGap);
        if (stopRejoiner)
            return;
        rejoinWanted = false;
        if (clientActive || !isOpen() || !serverUp() || jack().activate(jackClient->client) != 0)
            continue;
        clientActive = true;
        if (jackClient->connections.connect != nullptr)
            for (const auto& [source, destination] : heldConnections)
                jackClient->connections.connect(jackClient->client, source.c_str(), destination.c_str());
        heldConnections.clear();
    }
}

void JackAudioDevice::stopRejoining()
{
    {
        std::lock_guard graph(graphLock);
        stopRejoiner = true;
    }
    graphChanged.notify_one();
    if (rejoiner.joinable())
        rejoiner.join();
}

bool JackAudioDevice::start()
{
    if (!isOpen() || isRunning())
        return false;
    QV::GP::ScopedCriticalSection guard(lock);
    if (!prepareBuffers())
        return false;
    running.store(true, std::memory_order_release);
    return true;
}

void JackAudioDevice::stop()
{
    if (!isRunning())
        return;
    QV::GP::ScopedCriticalSection guard(lock);
    running.store(false, std::memory_order_release);
}

bool JackAudioDevice::getNumOutputChannels(int& count) noexcept
{
    count = isOpen() ? static_cast<int>(outputCount) : 0;
    return isOpen();
}

bool JackAudioDevice::getNumInputChannels(int& count) noexcept
{
    count = isOpen() ? static_cast<int>(inputCount) : 0;
    return isOpen();
}

bool JackAudioDevice::setChannelPort(unsigned index, bool active, bool outputSide)
{
    AudioEngine* engine = getEngine();
    if (!isOpen() || engine == nullptr || !serverUp())
        return false;
    std::lock_guard graph(graphLock);
    QV::GP::ScopedCriticalSection guard(lock);
    lastPortChange = std::chrono::steady_clock::now();
    const bool changed = outputSide ? AudioDevice::setOutputChannelActive(index, active)
                                    : AudioDevice::setInputChannelActive(index, active);
    auto& ports = outputSide ? outputPorts : inputPorts;
    auto& names = outputSide ? outputPortNames : inputPortNames;
    if (!changed || index >= ports.size() || index >= names.size())
        return false;
    std::string portName;
    if (active) {
        std::string channel;
        const bool named = outputSide ? engine->getOutputChannelName(index, channel)
                                      : engine->getInputChannelName(index, channel);
        const std::string number = std::to_string(index + 1);
        if (named && !channel.empty())
            portName = (outputSide ? "Out " : "In ") + number + " - " + channel;
        else
            portName = (outputSide ? "Output " : "Input ") + number;
        // The host routes every channel again after each change of its
        // set-up: a port that carries what its name says already stays,
        // and so do the connections a patchbay made to it.
        if (ports[index] != nullptr && names[index] == portName)
            return true;
    }
    if (ports[index] != nullptr) {
        if (clientActive)
            leaveGraph();
        forgetConnections(ports[index]);
        jack().portUnregister(jackClient->client, ports[index]);
        ports[index] = nullptr;
        names[index].clear();
    }
    if (!active)
        return true;
    ports[index]
        = jack().portRegister(jackClient->client, portName.c_str(), platform::jack::kDefaultAudioType,
            outputSide ? platform::jack::kPortIsOutput : platform::jack::kPortIsInput, 0);
    if (ports[index] == nullptr)
        return false;
    names[index] = std::move(portName);
    return true;
}

bool JackAudioDevice::setOutputChannelActive(unsigned index, bool active)
{
    return setChannelPort(index, active, true);
}

bool JackAudioDevice::setInputChannelActive(unsigned index, bool active)
{
    return setChannelPort(index, active, false);
}

bool JackAudioDevice::getOutputChannelName(unsigned index, std::string& name)
{
    name.clear();
    if (!isOpen())
        return false;
    std::string connections;
    if (index < outputPorts.size() && outputPorts[index] != nullptr && serverUp()) {
        if (const char** list = jack().portGetConnections(outputPorts[index])) {
            for (size_t i = 0; list[i] != nullptr; ++i) {
                if (i > 0)
                    connections += ", ";
                connections += list[i];
            }
            platform::jack::freeConnectionList(list);
        }
    }
    if (!connections.empty())
        connections = " (" + connections + ")";
    name = "Output " + std::to_string(index + 1) + connections;
    return true;
}

bool JackAudioDevice::getInputChannelName(unsigned index, std::string& name)
{
    name.clear();
    if (!isOpen())
        return false;
    name = "Port " + std::to_string(index + 1);
    return true;
}

bool JackAudioDevice::getSampleRates(std::vector<unsigned>& rates)
{
    rates.clear();
    unsigned rate = 0;
    if (!isOpen() || !getSampleRate(rate))
        return false;
    rates.push_back(rate);
    return true;
}

bool JackAudioDevice::getSampleRate(unsigned& rate) noexcept
{
    rate = isOpen() && serverUp() ? jack().getSampleRate(jackClient->client) : 0;
    return isOpen();
}

bool JackAudioDevice::setSampleRate(unsigned rate)
{
    unsigned current = 0;
    return isOpen() && !isRunning() && getSampleRate(current) && rate == current;
}

bool JackAudioDevice::getBufferSize(int& frames) noexcept
{
    frames = isOpen() ? static_cast<int>(bufferFrames) : 0;
    return isOpen();
}

bool JackAudioDevice::setBufferSize(int& frames)
{
    return isOpen() && !isRunning() && frames >= 0 && static_cast<uint32_t>(frames) == bufferFrames;
}

bool JackAudioDevice::getBufferSizeLimits(int& minimum, int& maximum)
{
    minimum = maximum = isOpen() ? static_cast<int>(bufferFrames) : 0;
    return isOpen();
}

bool JackAudioDevice::getLatencies(unsigned& input, unsigned& output)
{
    input = output = 0;
    if (!isOpen() || !serverUp())
        return false;
    for (platform::jack::Port* port : inputPorts)
        if (port != nullptr)
            input = std::max<unsigned>(input, jack().portGetTotalLatency(jackClient->client, port));
    for (platform::jack::Port* port : outputPorts)
        if (port != nullptr)
            output = std::max<unsigned>(output, jack().portGetTotalLatency(jackClient->client, port));
    return true;
}

int JackAudioDevice::processCallback(platform::jack::Frames frames, void* device)
{
    // The library may cancel this thread while it renders (at deactivation):
    // the render runs with cancellation held off, see runUncancelled.
    return platform::jack::runUncancelled(&JackAudioDevice::processEntry, frames, device);
}

int JackAudioDevice::processEntry(platform::jack::Frames frames, void* device) noexcept
{
    return static_cast<JackAudioDevice*>(device)->process(frames);
}

int JackAudioDevice::process(platform::jack::Frames frames) noexcept
{
    if (!lock.tryEnter())
        return 0;
    if (!isRunning()) {
        lock.leave();
        return 0;
    }
    const size_t bytes = size_t(frames) * sizeof(float);
    // A period longer than the blocks (the server's buffer size grew and the
    // library did not say so) cannot pass through them: it sounds as silence
    // and is counted.
    if (frames > input.frames || frames > output.frames) {
        for (platform::jack::Port* port : outputPorts) {
            if (port == nullptr)
                continue;
            void* buffer = jack().portGetBuffer(port, frames);
            if (buffer == nullptr) {
                lock.leave();
                return kNoPortBuffer;
            }
            std::memset(buffer, 0, bytes);
        }
        oversizedPeriods.fetch_add(1, std::memory_order_relaxed);
        lock.leave();
        return 0;
    }
    const size_t inputs = std::min<size_t>(input.channelCount, inputPorts.size());
    for (size_t i = 0; i < inputs; ++i) {
        if (inputPorts[i] == nullptr)
            continue;
        const void* buffer = jack().portGetBuffer(inputPorts[i], frames);
        if (buffer == nullptr) {
            lock.leave();
            return kNoPortBuffer;
        }
        std::memcpy(input.channels[i], buffer, bytes);
        input.channelState[i].peakValid = false;
    }
    const int64_t inputTime = nowMicroseconds();
    const int64_t outputTime = nowMicroseconds();
    processAudio(inputTime, outputTime);
    const size_t outputs = std::min<size_t>(output.channelCount, outputPorts.size());
    for (size_t j = 0; j < outputs; ++j) {
        if (outputPorts[j] == nullptr)
            continue;
        void* buffer = jack().portGetBuffer(outputPorts[j], frames);
        if (buffer == nullptr) {
            lock.leave();
            return kNoPortBuffer;
        }
        std::memcpy(buffer, output.channels[j], bytes);
    }
    lock.leave();
    return 0;
}

// ---------------------------------------------------------------------------
// JackDriver

JackDriver::JackDriver(AudioEngine* engine, std::vector<std::string> names)
    : AudioDriver<int>(engine)
    , libraryNames(std::move(names))
{
}

JackDriver::~JackDriver() = default;

std::string JackDriver::getName()
{
    return "Jack";
}

bool JackDriver::init()
{
    std::string opened;
    for (const std::string& name : libraryNames)
        if (library.open(name)) {
            opened = name;
            break;
        }
    if (!library.isOpen())
        return true;
    auto table = std::make_unique<JackFunctions>();
    if (!platform::jack::resolveJackFunctions(library, *table)) {
        library.close();
        return false;
    }
    platform::jack::keepJackLibraryLoaded(opened);
    jackClient = std::make_shared<JackClient>(std::move(table));
    jackClient->setBufferSizeCallback = platform::jack::bufferSizeCallbackSetter(library);
    jackClient->connections = platform::jack::connectionFunctions(library);
    const JackFunctions& jack = *jackClient->functions;
    // Finding the device only asks a server that runs, quietly: without one,
    // the library would try to start a server (on the first sound card,
    // again and again) and report each failure. A configuration that the
    // user stored with this driver opens the client as the driver always
    // has, which lets the library start a server.
    platform::jack::setJackMessagesQuiet(library, true);
    jackClient->client = jack.clientOpen(kClientName, platform::jack::kNoStartServer, nullptr);
    platform::jack::setJackMessagesQuiet(library, false);
    if (jackClient->client == nullptr && engine != nullptr && engine->isStoredDriver(getName()))
        jackClient->client = jack.clientOpen(kClientName, platform::jack::kStartServerIfNeeded, nullptr);
    if (jackClient->client == nullptr)
        return false;
    jackClient->shutdownTarget.store(shutdownReports.targetId(), std::memory_order_release);
    jack.onShutdown(jackClient->client, &markServerGone, jackClient.get());
    addDevice(new JackAudioDevice(this, jackClient));
    return true;
}

void JackDriver::serverShutDown()
{
    if (!jackClient || !jackClient->serverGone.load(std::memory_order_acquire))
        return;
    QV::GP::ScopedCriticalSection guard(lock);
    while (!devices.empty())
        removeDevice(0);
}

void JackDriver::exit()
{
    if (jackClient)
        jackClient->shutdownTarget.store(0, std::memory_order_release);
    AudioDriver<int>::exit();
    if (jackClient && jackClient->client != nullptr) {
        jackClient->functions->clientClose(jackClient->client);
        jackClient->client = nullptr;
    }
    library.close();
}

} // namespace QV::QSA
