#pragma once
// The JACK driver: the program as one client of a JACK audio server, offered
// as a single audio device. The client library is not linked: init loads it
// by name, binds its entry points, opens the client "Quorvane" and adds the
// device. The device registers one port per active engine channel, named
// after the engine's channel, and in the server's process callback copies
// the port buffers into its blocks, calls the engine once, and copies the
// output blocks back. Sample rate and buffer size are the server's; the
// device only reports them.
//
// A missing library only means no JACK device (init answers true); a library
// that lacks an entry point is unloaded and refused (init false); a server
// that cannot be reached gives no device (init false). A server that shuts
// down takes the device with it: the driver removes it on the GUI thread.
//
// Threads:
// - JackDriver: init and exit on the thread that runs AudioEngine::init and
//   exit; the shutdown callback on the library's thread only marks the
//   client and posts, and the removal runs on the GUI thread.
// - JackAudioDevice: the process callback runs on the server's thread and
//   only try-locks `lock`; every other operation runs on the control thread
//   and takes `lock` around the changes the callback must not see (callback
//   registration, activation, ports, start, stop, close). A port is only
//   ever unregistered while the client is out of the server's graph (see
//   setOutputChannelActive); the device's own thread brings it back, and
//   `graphLock` keeps it apart from the control thread.

#include "host/base_driver.h"
#include "host/gui_thread_call.h"
#include "platform/jack/jack_library.h"
#include "varave/gp/async_events.h"
#include "platform/module/module.h"
#include "varave/gp/critical_section.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QV::QSA {

using JackFunctions = platform::jack::JackFunctions;

// The bound library's entry points and the open client, shared by the driver
// and its device. The last holder frees the table; it does not close the
// client (the driver's exit does).
struct JackClient {
    explicit JackClient(std::unique_ptr<JackFunctions> table) noexcept
        : functions(std::move(table))
    {
    }

    std::unique_ptr<JackFunctions> functions;
    platform::jack::Client* client = nullptr;
    // How the device hears of a new period length; null when the library
    // cannot tell.
    platform::jack::SetBufferSizeCallback setBufferSizeCallback = nullptr;
    // How the device makes its connections again after it left the graph;
    // null entries when the library cannot.
    platform::jack::ConnectionFunctions connections;
    // Set by the server's shutdown callback (the library's thread): the
    // server is gone, and nothing but the client's close may reach it again.
    std::atomic<bool> serverGone { false };
    // The GUI-thread target the shutdown is posted to (0: none).
    std::atomic<int32_t> shutdownTarget { 0 };
};

class JackAudioDevice : public AudioDeviceOS<int> {
public:
    JackAudioDevice(BaseDriver* driver, std::shared_ptr<JackClient> client) noexcept;
    // Does not unregister ports. A device still open is taken out of the
    // server's graph first, so the server never calls into a deleted device.
    ~JackAudioDevice() override;

    // "Jack audio device".
    std::string getName() override;
    // Reads the engine's channel counts and the server's buffer size,
    // registers the process callback and activates the client. No port
    // exists afterwards; ports appear as channels are activated.
    bool open() override;
    // Deactivates the client and unregisters every port. Nothing when not
    // open or while running.
    void close() override;
    // Prepares the buffers; from then on the process callback moves data.
    bool start() override;
    void stop() override;
    bool isOpen() noexcept override { return opened.load(std::memory_order_acquire); }
    bool isRunning() noexcept override { return running.load(std::memory_order_acquire); }
    // The engine's channel counts read at open.
    bool getNumOutputChannels(int& count) noexcept override;
    bool getNumInputChannels(int& count) noexcept override;
    // The base body, then the channel's port is replaced: unregistered, and
    // for `active` registered anew as "Out <n> - <engine channel name>" or,
    // when the engine gives no name, "Output <n>" (n from 1; inputs "In" and
    // "Input"). False when the registration fails (the channel stays active
    // without a port, and the callback skips it).
    // The library's notification thread walks the client's list of ports,
    // unguarded, each time the server tells an active client of new
    // latencies (after every change of the graph, its own port changes
    // among them); an unregistration meanwhile frees the entry under it and
    // the program dies in the library. So the first port that goes takes
    // the client out of the graph (the connections of the other ports are
    // noted), the rest of the run of changes happens outside it, and once
    // no change has come for kRunGap the device's thread activates the
    // client again and remakes those connections. A new port joins the list
    // at its end in one step and needs none of this.
    bool setOutputChannelActive(unsigned index, bool active) override;
    bool setInputChannelActive(unsigned index, bool active) override;
    // "Output <n>", followed by " (<a>, <b>)" with the server ports the
    // output port is connected to, in the server's order.
    bool getOutputChannelName(unsigned index, std::string& name) override;
    // "Port <n>".
    bool getInputChannelName(unsigned index, std::string& name) override;
    // The server's rate, the only one.
    bool getSampleRates(std::vector<unsigned>& rates) override;
    bool getSampleRate(unsigned& rate) noexcept override;
    // Accepts only the server's rate, on an open device that is not running;
    // changes nothing.
    bool setSampleRate(unsigned rate) override;
    // The server's buffer size read at open.
    bool getBufferSize(int& frames) noexcept override;
    // Accepts only the size read at open, on an open device that is not
    // running; changes nothing.
    bool setBufferSize(int& frames) override;
    bool canSetBufferSize() override { return false; }
    // Both the size read at open.
    bool getBufferSizeLimits(int& minimum, int& maximum) override;
    // The largest total latency of the existing input and output ports.
    bool getLatencies(unsigned& input, unsigned& output) override;
    // There is one JACK device: every id matches.
    bool matchesId(const int&) override { return true; }

    // The server's process callback: `device` is the JackAudioDevice. Returns
    // 0, or 12 when the server gives a null port buffer. Server thread; never
    // waits, allocates or throws. Not noexcept: the library's cancellation of
    // its thread may unwind through it (platform::jack::runUncancelled).
    static int processCallback(platform::jack::Frames frames, void* device);

    // The server's new period length (`device` is the JackAudioDevice): a
    // running device's blocks take the new length, so that the engine renders
    // whole periods again, and the engine hears of the change. The library's
    // own thread, never the process thread while the device runs.
    static int bufferSizeCallback(platform::jack::Frames frames, void* device);

    // Periods whose length exceeded the prepared buffer size (the server's
    // buffer size grew and the device did not hear of it): their outputs were
    // silenced and the engine was not called. Any thread.
    uint64_t getOversizedPeriods() const noexcept { return oversizedPeriods.load(std::memory_order_relaxed); }

private:
    static int processEntry(platform::jack::Frames frames, void* device) noexcept;
    int process(platform::jack::Frames frames) noexcept;
    void serverBufferSizeChanged(platform::jack::Frames frames);
    // Sets or, with false, removes the period-length callback; the client
    // must be inactive.
    void listenToBufferSize(bool on) noexcept;
    bool setChannelPort(unsigned index, bool active, bool outputSide);
    void unregisterPorts(std::vector<platform::jack::Port*>& ports) noexcept;
    // Under `graphLock` and `lock`, the client active: notes the
    // connections of every port, deactivates the client and wakes the
    // thread that brings it back (started here the first time).
    void leaveGraph();
    // Forgets the noted connections that involve `port` (it is going).
    void forgetConnections(platform::jack::Port* port);
    // The device's thread: once a run of port changes is over, the client
    // of a device still open is activated again, under `graphLock` but not
    // `lock` (activation runs the period-length callback, which takes it),
    // and the noted connections are made again.
    void rejoinAfterRuns();
    void stopRejoining();

    const JackFunctions& jack() const noexcept { return *jackClient->functions; }
    // The client is open on a server that still runs.
    bool serverUp() const noexcept
    {
        return jackClient->client != nullptr && !jackClient->serverGone.load(std::memory_order_acquire);
    }

    std::atomic<bool> opened { false };
    std::atomic<bool> running { false };
    std::shared_ptr<JackClient> jackClient;
    // Read at open, changed by the server's period-length callback.
    std::atomic<uint32_t> bufferFrames { 0 };
    uint32_t inputCount = 0;
    uint32_t outputCount = 0;
    std::vector<platform::jack::Port*> outputPorts;
    std::vector<platform::jack::Port*> inputPorts;
    // The names the ports were registered with, beside them.
    std::vector<std::string> outputPortNames;
    std::vector<std::string> inputPortNames;
    QV::GP::CriticalSection lock;
    std::atomic<uint64_t> oversizedPeriods { 0 };
    // Under graphLock: whether the client is in the server's graph (it is
    // from open to close, but for a run of port changes), the connections
    // (source, destination) to make again when it rejoins, and the thread
    // that brings it back with what it waits for.
    std::mutex graphLock;
    std::condition_variable graphChanged;
    bool clientActive = false;
    bool rejoinWanted = false;
    bool stopRejoiner = false;
    std::chrono::steady_clock::time_point lastPortChange;
    std::vector<std::pair<std::string, std::string>> heldConnections;
    std::thread rejoiner;
};

class JackDriver : public AudioDriver<int> {
public:
    // `libraryNames`: the library's file names, tried in order.
    explicit JackDriver(
        AudioEngine* engine, std::vector<std::string> libraryNames = platform::jack::jackLibraryNames());
    // Lets go of the client share; the library is unloaded by exit.
    ~JackDriver() override;

    // "Jack".
    std::string getName() override;
    // Loads and binds the library, opens the client and adds the device.
    // The client is opened on a running server; only when the engine's
    // stored configuration names this driver may the library start one.
    // When the server shuts down later, the device is removed on the GUI
    // thread (the engine hears audioDeviceRemoved): a device whose server
    // is gone can neither play nor open again.
    // True when the library is missing (no device) or a device was added;
    // false when an entry point is missing (the library is unloaded) or the
    // client cannot be opened (no device; the library stays until exit).
    bool init() override;
    // Removes the device, closes the client and unloads the library.
    void exit() override;

    // True while the library is loaded.
    bool isLibraryLoaded() const noexcept { return library.isOpen(); }

private:
    // GUI thread: after the server's shutdown, every device is removed.
    void serverShutDown();

    std::vector<std::string> libraryNames;
    platform::module::Module library;
    std::shared_ptr<JackClient> jackClient;
    // Carries the server's shutdown from the library's thread to the GUI
    // thread, where the device leaves the list.
    GuiThreadCall<JackDriver, &JackDriver::serverShutDown> shutdownReports { *this };
};

} // namespace QV::QSA
