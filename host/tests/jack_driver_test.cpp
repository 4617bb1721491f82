#include "host/jack_driver.h"

#include "allocation_counter.h"
#include "jack_server.h"
#include "platform/module/module.h"
#include "test_devices.h"
#include "test_support.h"
#include "varave/gp/async_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <unistd.h>

using QV::QSA::AudioEngine;
using QV::QSA::BaseDriver;
using QV::QSA::JackAudioDevice;
using QV::QSA::JackDriver;
using zt::RecordingEngine;

namespace {

// A factory table with only the JACK driver, loading the given library names.
QV::QSA::DriverFactories jackOnly(std::vector<std::string> names = platform::jack::jackLibraryNames())
{
    QV::QSA::DriverFactories factories;
    factories.jack = [names](AudioEngine* engine) -> std::unique_ptr<BaseDriver> {
        return std::make_unique<JackDriver>(engine, names);
    };
    return factories;
}

std::filesystem::path stubLibrary()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / ZT_JACK_STUB_FILE;
}

bool mapped(const std::string& fileName)
{
    const std::vector<uint8_t> maps = zt::readFile("/proc/self/maps");
    return std::string(maps.begin(), maps.end()).find(fileName) != std::string::npos;
}

// How long a JACK tool may run. Some wait without end for a server cycle
// or a notification (jack_rec for the periods it records, jack_connect for
// the news of its connection): one that never comes ends the tool, and the
// test fails on its exit code instead of waiting for it.
constexpr const char* kToolTimeout = "timeout -k 5 30 ";

// Runs a JACK tool within kToolTimeout; exit code 124 means it timed out.
zt::CommandResult runTool(const std::string& command)
{
    return zt::runCommand(kToolTimeout + command);
}

// The lines a JACK tool prints.
std::vector<std::string> toolLines(const std::string& command)
{
    const zt::CommandResult result = runTool(command + " 2>/dev/null");
    EXPECT_EQ(result.exitCode, 0) << command << " failed (124: still running after 30 s)";
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> ourPorts()
{
    std::vector<std::string> ports;
    for (const std::string& port : toolLines("jack_lsp"))
        if (port.rfind("Quorvane:", 0) == 0)
            ports.push_back(port);
    std::sort(ports.begin(), ports.end());
    return ports;
}

// The connections `jack_lsp -c` shows for `port`, in the server's order.
std::vector<std::string> connectionsOf(const std::string& port)
{
    std::vector<std::string> found;
    bool inside = false;
    for (const std::string& line : toolLines("jack_lsp -c")) {
        if (!line.empty() && line[0] != ' ') {
            inside = line == port;
            continue;
        }
        if (inside)
            found.push_back(line.substr(line.find_first_not_of(' ')));
    }
    return found;
}

// One second of `port` as another client hears it: recorded by jack_rec as
// 16-bit samples and read back with python. The values are scaled to ±1.
struct Recording {
    long frames = 0;
    long rate = 0;
    double tailLowest = 1.0; // over the second half, past any start-up period
    double tailHighest = -1.0;
    double peak = -1.0; // largest magnitude of all samples
};

Recording recordPort(const std::string& port)
{
    zt::TempDir dir;
    const std::string wav = (dir / "out.wav").string();
    Recording r;
    const int recorded = runTool("jack_rec -f " + wav + " -d 1 -b 16 '" + port + "' >/dev/null 2>&1").exitCode;
    if (recorded != 0) {
        ADD_FAILURE() << "jack_rec of " << port << " failed with " << recorded << " (124: still running after 30 s)";
        return r;
    }
    const zt::CommandResult read
        = zt::runCommand("python3 -c \"import wave,struct,sys\n"
                         "w = wave.open(sys.argv[1])\n"
                         "n = w.getnframes()\n"
                         "v = [x / 32768 for x in struct.unpack('<%dh' % n, w.readframes(n))]\n"
                         "tail = v[n // 2:]\n"
                         "print(n, w.getframerate(), min(tail), max(tail), max(map(abs, v)))\" "
            + wav);
    std::istringstream in(read.output);
    in >> r.frames >> r.rate >> r.tailLowest >> r.tailHighest >> r.peak;
    return r;
}

} // namespace

TEST(JackDriverBindingTest, ALibraryThatIsMissingIncompleteOrServerlessOffersNoDevice)
{
    zt::pinJackLibrary();
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", ("zt-none-" + std::to_string(getpid())).c_str(), 1);
    const std::string stub = stubLibrary().string();
    {
        platform::module::Module probe;
        ASSERT_TRUE(probe.open(stub)) << "the stub itself loads: " << probe.error();
    }
    ASSERT_FALSE(mapped(ZT_JACK_STUB_FILE));

    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool initResult;
        bool stays;
    };
    const Case cases[] = {
        { "no library", { "libjack-missing-for-the-test.so.0" }, true, false },
        { "no jack_transport_query", { "libjack-missing-for-the-test.so.0", stub }, false, false },
        { "no server", { "libjack.so.0" }, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingEngine engine;
        engine.setDriverFactories(jackOnly(c.names));
        ASSERT_TRUE(engine.init()) << "driver results do not stop the engine";
        ASSERT_EQ(engine.getAudioDrivers().size(), 1u);
        auto* driver = static_cast<JackDriver*>(engine.getAudioDrivers().front());
        EXPECT_EQ(driver->getName(), "Jack");
        EXPECT_EQ(driver->getDeviceCount(), 0u);
        EXPECT_TRUE(engine.added.empty());
        EXPECT_EQ(driver->isLibraryLoaded(), c.stays);
        EXPECT_FALSE(mapped(ZT_JACK_STUB_FILE)) << "a refused library is unloaded";

        // The driver's own answer, from a second driver.
        JackDriver again(&engine, c.names);
        EXPECT_EQ(again.init(), c.initResult);
        again.exit();
        EXPECT_FALSE(again.isLibraryLoaded());
        engine.exit();
    }
}

namespace {

// An engine whose stored configuration may name the JACK driver.
class StoringEngine : public RecordingEngine {
public:
    bool isStoredDriver(const std::string& driverName) override { return driverName == storedDriver; }
    std::string storedDriver;
};

} // namespace

// Finding devices only asks a running server, and says nothing when none
// runs; a configuration stored with JACK lets the library start one, with
// its messages.
TEST(JackDriverBindingTest, OnlyAStoredJackConfigurationLetsTheLibraryStartAServer)
{
    const std::string stub =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / ZT_JACK_RECORDING_STUB_FILE).string();
    platform::module::Module recorder;
    ASSERT_TRUE(recorder.open(stub)) << recorder.error();
    auto* options = static_cast<int*>(recorder.symbol("zt_jack_stub_options"));
    auto* opens = static_cast<int*>(recorder.symbol("zt_jack_stub_opens"));
    ASSERT_TRUE(options && opens);
    struct Case {
        const char* stored;
        std::vector<int> options;
        std::string said;
    } cases[] = {
        {"", {platform::jack::kNoStartServer}, ""},
        {"WASAPI (Shared Mode)", {platform::jack::kNoStartServer}, ""},
        {"Jack",
         {platform::jack::kNoStartServer, platform::jack::kStartServerIfNeeded},
         "jack server is not running or cannot be started\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        *opens = 0;
        StoringEngine engine;
        engine.storedDriver = c.stored;
        JackDriver driver(&engine, {stub});
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(driver.init()) << "no server, no client";
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(std::vector<int>(options, options + std::min(*opens, 8)), c.options);
        EXPECT_EQ(driver.getDeviceCount(), 0u);
        driver.exit();
    }
}

namespace {

// A library behind the device's table that keeps the client's graph in
// memory: which ports exist, whether the client is active, the connections
// of its ports, and the calls that changed them. An unregistration while
// the client is active is counted: the real library's notification thread
// may then be walking the client's port list and step on the freed entry.
// The device calls it from its own thread too, hence the lock.
struct FakeLibrary {
    static inline FakeLibrary* current = nullptr;

    std::mutex mutex;
    std::vector<std::string> calls;
    bool active = false;
    int unregisteredWhileActive = 0;
    std::vector<std::string> names; // by port handle - 1; empty once unregistered
    std::vector<std::pair<std::string, std::string>> connections;

    static platform::jack::Port* handle(size_t index) { return reinterpret_cast<platform::jack::Port*>(index + 1); }
    static size_t index(const platform::jack::Port* port) { return reinterpret_cast<uintptr_t>(port) - 1; }

    static int setProcessCallback(platform::jack::Client*, platform::jack::ProcessCallback, void*) { return 0; }
    static int activate(platform::jack::Client*)
    {
        std::lock_guard hold(current->mutex);
        current->calls.push_back("activate");
        current->active = true;
        return 0;
    }
    static int deactivate(platform::jack::Client*)
    {
        std::lock_guard hold(current->mutex);
        current->calls.push_back("deactivate");
        // An inactive client has no connections.
        current->active = false;
        current->connections.clear();
        return 0;
    }
    static platform::jack::Port* portRegister(
        platform::jack::Client*, const char* name, const char*, unsigned long, unsigned long)
    {
        std::lock_guard hold(current->mutex);
        current->calls.push_back(std::string("register ") + name);
        current->names.push_back(std::string("Quorvane:") + name);
        return handle(current->names.size() - 1);
    }
    static int portUnregister(platform::jack::Client*, platform::jack::Port* port)
    {
        std::lock_guard hold(current->mutex);
        std::string& name = current->names.at(index(port));
        current->calls.push_back("unregister " + name.substr(name.find(':') + 1));
        if (current->active)
            ++current->unregisteredWhileActive;
        auto& all = current->connections;
        all.erase(std::remove_if(all.begin(), all.end(),
                      [&](const auto& c) { return c.first == name || c.second == name; }),
            all.end());
        name.clear();
        return 0;
    }
    static const char** portGetConnections(const platform::jack::Port* port)
    {
        std::lock_guard hold(current->mutex);
        const std::string& name = current->names.at(index(port));
        std::vector<const char*> others;
        for (const auto& [source, destination] : current->connections)
            if (source == name || destination == name)
                others.push_back(source == name ? destination.c_str() : source.c_str());
        if (others.empty())
            return nullptr;
        auto* list = static_cast<const char**>(std::malloc(sizeof(char*) * (others.size() + 1)));
        std::copy(others.begin(), others.end(), list);
        list[others.size()] = nullptr;
        return list;
    }
    static platform::jack::Frames getBufferSize(platform::jack::Client*) { return 256; }
    static const char* portName(const platform::jack::Port* port)
    {
        std::lock_guard hold(current->mutex);
        return current->names.at(index(port)).c_str();
    }
    static int connect(platform::jack::Client*, const char* source, const char* destination)
    {
        std::lock_guard hold(current->mutex);
        current->calls.push_back(std::string("connect ") + source + " " + destination);
        if (!current->active)
            return -1;
        current->connections.emplace_back(source, destination);
        return 0;
    }

    std::shared_ptr<QV::QSA::JackClient> client()
    {
        auto table = std::make_unique<QV::QSA::JackFunctions>();
        table->setProcessCallback = &setProcessCallback;
        table->activate = &activate;
        table->deactivate = &deactivate;
        table->portRegister = &portRegister;
        table->portUnregister = &portUnregister;
        table->portGetConnections = &portGetConnections;
        table->getBufferSize = &getBufferSize;
        auto shared = std::make_shared<QV::QSA::JackClient>(std::move(table));
        shared->client = reinterpret_cast<platform::jack::Client*>(this);
        shared->connections = { &portName, &connect };
        return shared;
    }
    template <class F> auto read(F f)
    {
        std::lock_guard hold(mutex);
        return f();
    }
    std::vector<std::pair<std::string, std::string>> sortedConnections()
    {
        return read([this] {
            auto all = connections;
            std::sort(all.begin(), all.end());
            return all;
        });
    }
    FakeLibrary() { current = this; }
    ~FakeLibrary() { current = nullptr; }
};

} // namespace

// The host moves channels in runs (a setup's OK gives every channel its
// route again): no port goes while the client is in the server's graph.
// The first one that goes takes the client out, the rest of the run is
// done outside it, and once the run is over the client is back, with the
// connections of the ports that stayed.
TEST(JackDevicePortsTest, PortsGoOnlyWhileTheClientIsOutOfTheGraphAndItsConnectionsComeBack)
{
    using Connections = std::vector<std::pair<std::string, std::string>>;
    FakeLibrary library;
    RecordingEngine engine;
    engine.outputNames = { "Main", "Aux", "Cue" };
    engine.inputNames = { "Mic" };
    JackDriver driver(&engine, {});
    {
        JackAudioDevice device(&driver, library.client());
        ASSERT_TRUE(device.open());
        for (unsigned c = 0; c < 3; ++c)
            ASSERT_TRUE(device.setOutputChannelActive(c, true));
        ASSERT_TRUE(device.setInputChannelActive(0, true));
        EXPECT_EQ(library.read([&] { return library.calls; }),
            (std::vector<std::string> { "activate", "register Out 1 - Main", "register Out 2 - Aux",
                "register Out 3 - Cue", "register In 1 - Mic" }))
            << "new ports join an active client";
        library.read([&] {
            library.connections = { { "Quorvane:Out 1 - Main", "system:playback_1" },
                { "Quorvane:Out 1 - Main", "Quorvane:In 1 - Mic" }, { "Quorvane:Out 2 - Aux", "system:playback_2" },
                { "system:capture_1", "Quorvane:In 1 - Mic" }, { "Quorvane:Out 3 - Cue", "system:playback_1" } };
            library.calls.clear();
            return 0;
        });

        // A run: the second output moves away, the third is routed again.
        ASSERT_TRUE(device.setOutputChannelActive(1, false));
        ASSERT_TRUE(device.setOutputChannelActive(2, false));
        ASSERT_TRUE(device.setOutputChannelActive(2, true));
        EXPECT_EQ(library.read([&] { return library.calls.front(); }), "deactivate");
        ASSERT_TRUE(zt::waitFor([&] { return library.read([&] { return library.active; }); }))
            << "the client is back in the graph after the run";
        EXPECT_EQ(library.read([&] { return library.unregisteredWhileActive; }), 0);
        // The ports that stayed have their connections again, our own output
        // into our own input once; those of the ports replaced are gone.
        EXPECT_EQ(library.sortedConnections(),
            (Connections { { "Quorvane:Out 1 - Main", "Quorvane:In 1 - Mic" },
                { "Quorvane:Out 1 - Main", "system:playback_1" }, { "system:capture_1", "Quorvane:In 1 - Mic" } }));
        const std::vector<std::string> calls = library.read([&] { return library.calls; });
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "register Out 3 - Cue"), 1);
        EXPECT_EQ(calls.back(), "connect system:capture_1 Quorvane:In 1 - Mic");

        // Closed before the run was over: a closed device stays out.
        ASSERT_TRUE(device.setOutputChannelActive(0, false));
        device.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(library.read([&] { return library.active; }));
        EXPECT_EQ(library.read([&] { return library.unregisteredWhileActive; }), 0);
        EXPECT_EQ(library.read([&] { return library.names; }), std::vector<std::string>(library.names.size()))
            << "close unregisters every port";
    }
    driver.exit();
}

namespace {

// The name of the running test, for its hang report.
std::string currentTest()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
}

// How long one test with a server may take, even on a loaded machine (they
// take a few seconds): a JACK call or tool that never returns ends the
// process with a report of where it waits (zt::HangGuard).
constexpr double kTestSeconds = 120.0;

// One private server per test, and an engine whose JACK driver talks to it.
class JackDeviceTest : public ::testing::Test {
protected:
    // First, so that it also watches the fixture's end.
    zt::HangGuard guard { currentTest(), kTestSeconds };

    void SetUp() override
    {
        server = std::make_unique<zt::JackServer>();
        if (!server->running())
            GTEST_SKIP() << server->skipReason();
        engine = std::make_unique<RecordingEngine>();
        engine->outputNames = { "Main", "Aux" };
        engine->inputNames = { "Mic", "" };
        engine->setDriverFactories(jackOnly());
        ASSERT_TRUE(engine->init());
        ASSERT_EQ(engine->added.size(), 1u);
        device = dynamic_cast<JackAudioDevice*>(engine->added.front());
        ASSERT_NE(device, nullptr);
    }

    void TearDown() override
    {
        engine.reset();
        server.reset();
    }

    std::unique_ptr<zt::JackServer> server;
    std::unique_ptr<RecordingEngine> engine;
    JackAudioDevice* device = nullptr;
};

} // namespace

// Each JACK server deletes the metadata store that all servers of a user
// share under /dev/shm as it stops; a client of another test's server that
// opened the store meanwhile crashed inside the library. The servers a test
// process starts keep their state apart, in a /dev/shm of its own, and
// still take clients there.
TEST(JackServerTest, ATestProcessesServersKeepTheirStateApartFromOtherProcesses)
{
    const zt::HangGuard guard(currentTest(), kTestSeconds);
    zt::JackServer server;
    if (!server.running())
        GTEST_SKIP() << server.skipReason();
    if (const std::string refused = zt::jackStateSharedBecause(); !refused.empty())
        GTEST_SKIP() << "this process may not have a /dev/shm of its own (" << refused << ")";
    EXPECT_TRUE(zt::jackStateIsPrivate()) << "/dev/shm is the machine's own";
    RecordingEngine engine;
    engine.setDriverFactories(jackOnly());
    ASSERT_TRUE(engine.init());
    EXPECT_EQ(engine.added.size(), 1u) << "the server takes the driver's client";
    const std::string store = "/dev/shm/jack_db-" + std::to_string(geteuid());
    EXPECT_TRUE(std::filesystem::exists(store)) << "the library's metadata store, in this process's /dev/shm";
    engine.exit();
}

// A test that waits for a JACK call or tool that never returns ends, within
// its bound, with a report of what it waits in and for, and without leaving
// the tool behind.
TEST(JackServerTest, AHungTestEndsWithAReportOfItsThreadsAndTheToolsItWaitsFor)
{
    EXPECT_EXIT(
        {
            const zt::HangGuard guard("a call to the server", 2.0);
            zt::runCommand("sleep 30");
        },
        ::testing::KilledBySignal(SIGABRT),
        "a call to the server: still running after 2 s\n"
        "  thread [0-9]+ \\([^)]*\\) waits in [^\n]+\n.*"
        "  child [0-9]+: sh -c sleep 30");
}

TEST_F(JackDeviceTest, OneDeviceWithAPortPerActiveEngineChannel)
{
    EXPECT_EQ(engine->log.lines(), std::vector<std::string> { "added Jack audio device" });
    unsigned rate = 1;
    EXPECT_FALSE(device->getSampleRate(rate));
    EXPECT_EQ(rate, 0u);
    EXPECT_FALSE(device->setOutputChannelActive(0, true)) << "closed";

    ASSERT_TRUE(device->open());
    EXPECT_FALSE(device->open()) << "already open";
    ASSERT_TRUE(device->getSampleRate(rate));
    EXPECT_EQ(rate, 48000u);
    std::vector<unsigned> rates;
    ASSERT_TRUE(device->getSampleRates(rates));
    EXPECT_EQ(rates, std::vector<unsigned> { 48000 });
    int frames = 0;
    int minimum = 0;
    int maximum = 0;
    ASSERT_TRUE(device->getBufferSize(frames));
    ASSERT_TRUE(device->getBufferSizeLimits(minimum, maximum));
    EXPECT_EQ(frames, 256);
    EXPECT_EQ(minimum, 256);
    EXPECT_EQ(maximum, 256);
    EXPECT_FALSE(device->setSampleRate(44100));
    EXPECT_TRUE(device->setSampleRate(48000));
    frames = 512;
    EXPECT_FALSE(device->setBufferSize(frames));
    frames = 256;
    EXPECT_TRUE(device->setBufferSize(frames));
    EXPECT_FALSE(device->canSetBufferSize());
    int outputs = 0;
    ASSERT_TRUE(device->getNumOutputChannels(outputs));
    EXPECT_EQ(outputs, 2);
    EXPECT_TRUE(ourPorts().empty()) << "no port before a channel is switched on";

    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->setInputChannelActive(0, true));
    ASSERT_TRUE(device->setInputChannelActive(1, true));
    EXPECT_FALSE(device->setOutputChannelActive(2, true)) << "beyond the engine's channels";
    EXPECT_EQ(ourPorts(),
        (std::vector<std::string> { "Quorvane:In 1 - Mic", "Quorvane:Input 2", "Quorvane:Out 1 - Main" }));

    // Without a name from the engine the port has a plain one.
    engine->outputNames[0] = "";
    ASSERT_TRUE(device->setOutputChannelActive(0, false));
    EXPECT_EQ(ourPorts(), (std::vector<std::string> { "Quorvane:In 1 - Mic", "Quorvane:Input 2" }));
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->setOutputChannelActive(1, true));
    EXPECT_EQ(ourPorts(),
        (std::vector<std::string> {
            "Quorvane:In 1 - Mic", "Quorvane:Input 2", "Quorvane:Out 2 - Aux", "Quorvane:Output 1" }));
    // The port that went took the client out of the graph for the run of
    // changes; its ports can be connected again once it is back.
    ASSERT_TRUE(zt::waitFor(
        [] { return runTool("jack_connect system:capture_2 Quorvane:'Input 2' 2>/dev/null").exitCode == 0; }));

    // Channel names show the server's connections in the server's order.
    std::string name;
    ASSERT_TRUE(device->getOutputChannelName(0, name));
    EXPECT_EQ(name, "Output 1");
    ASSERT_EQ(runTool("jack_connect Quorvane:'Output 1' system:playback_2").exitCode, 0);
    ASSERT_EQ(runTool("jack_connect Quorvane:'Output 1' system:playback_1").exitCode, 0);
    const std::vector<std::string> connected = connectionsOf("Quorvane:Output 1");
    ASSERT_EQ(connected.size(), 2u);
    ASSERT_TRUE(device->getOutputChannelName(0, name));
    EXPECT_EQ(name, "Output 1 (" + connected[0] + ", " + connected[1] + ")");
    ASSERT_TRUE(device->getOutputChannelName(1, name));
    EXPECT_EQ(name, "Output 2");
    ASSERT_TRUE(device->getInputChannelName(1, name));
    EXPECT_EQ(name, "Port 2");

    unsigned inputLatency = 1;
    unsigned outputLatency = 1;
    EXPECT_TRUE(device->getLatencies(inputLatency, outputLatency));

    device->close();
    EXPECT_FALSE(device->isOpen());
    EXPECT_TRUE(ourPorts().empty()) << "close unregisters every port";
    EXPECT_FALSE(device->getOutputChannelName(0, name));
    ASSERT_TRUE(device->open()) << "a closed device opens again";
    EXPECT_TRUE(ourPorts().empty());
}

TEST_F(JackDeviceTest, ARunningDeviceCallsTheEngineOncePerServerPeriod)
{
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->setInputChannelActive(0, true));
    ASSERT_TRUE(device->start());
    EXPECT_FALSE(device->start()) << "already running";
    EXPECT_FALSE(device->setSampleRate(48000)) << "not while running";
    ASSERT_TRUE(zt::waitFor([&] { return engine->calls.load() >= 20; })) << "the server calls the device";
    EXPECT_EQ(engine->lastFrames.load(), 256u);
    EXPECT_EQ(engine->lastDevice.load(), device);
    EXPECT_EQ(engine->lastOutputChannels.load(), 2u);
    EXPECT_EQ(engine->lastInputChannels.load(), 2u);

    device->close();
    EXPECT_TRUE(device->isOpen()) << "close does nothing while running";
    EXPECT_EQ(ourPorts().size(), 2u);

    // What the engine writes reaches the server, as another client hears it.
    const Recording heard = recordPort("Quorvane:Out 1 - Main");
    EXPECT_GT(heard.frames, 24000);
    EXPECT_EQ(heard.rate, 48000);
    EXPECT_NEAR(heard.tailLowest, 0.25, 1e-3);
    EXPECT_NEAR(heard.tailHighest, 0.25, 1e-3);

    // The input ports feed the input block: our own output played back in.
    ASSERT_EQ(runTool("jack_connect Quorvane:'Out 1 - Main' Quorvane:'In 1 - Mic'").exitCode, 0);
    EXPECT_TRUE(zt::waitFor([&] { return engine->lastFirstInputSample.load() == 0.25f; }));

    // The callback path allocates nothing (one period run on this thread).
    engine->watchedThread = std::this_thread::get_id();
    {
        zt::CountAllocations allocations;
        for (int attempt = 0; attempt < 1000 && engine->watchedCalls.load() == 0; ++attempt)
            EXPECT_EQ(JackAudioDevice::processCallback(256, device), 0);
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_GE(engine->watchedCalls.load(), 1u);

    device->stop();
    EXPECT_FALSE(device->isRunning());
    const uint64_t calls = engine->calls.load();
    EXPECT_EQ(JackAudioDevice::processCallback(256, device), 0) << "a stopped device touches nothing";
    EXPECT_EQ(engine->calls.load(), calls);
    device->close();
    EXPECT_FALSE(device->isOpen());
    EXPECT_TRUE(ourPorts().empty());
}

TEST_F(JackDeviceTest, ANewServerPeriodLengthReachesTheBlocksTheEngineAndThePorts)
{
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(zt::waitFor([&] { return engine->calls.load() >= 5; }));
    EXPECT_EQ(engine->lastFrames.load(), 256u);

    // A patchbay changes the server's period while the device runs, longer
    // and then shorter: the engine renders whole periods of each length.
    for (const unsigned frames : { 1024u, 128u }) {
        SCOPED_TRACE(frames);
        ASSERT_EQ(runTool("jack_bufsize " + std::to_string(frames) + " >/dev/null 2>&1").exitCode, 0);
        ASSERT_TRUE(zt::waitFor([&] { return engine->lastFrames.load() == frames; }));
        int size = 0;
        ASSERT_TRUE(device->getBufferSize(size));
        EXPECT_EQ(size, int(frames)) << "the set-up shows the server's length";
        EXPECT_TRUE(device->isRunning());
        const std::vector<std::string> lines = engine->log.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "size Jack audio device " + std::to_string(frames)),
            lines.end())
            << "the engine hears of the change";
        const Recording heard = recordPort("Quorvane:Out 1 - Main");
        EXPECT_GT(heard.frames, 24000);
        EXPECT_NEAR(heard.tailLowest, 0.25, 1e-3) << "the engine's output reaches the port";
        EXPECT_NEAR(heard.tailHighest, 0.25, 1e-3);
    }
    EXPECT_EQ(device->getOversizedPeriods(), 0u);

    // A period longer than the blocks that no notice announced cannot pass
    // through them: it is silenced and counted, and the engine is not called.
    // (The server's own periods may hold the device's lock: a call finding it
    // taken does nothing, so the test tries until one gets through.)
    engine->watchedThread = std::this_thread::get_id();
    for (int attempt = 0; attempt < 1000 && device->getOversizedPeriods() == 0; ++attempt)
        EXPECT_EQ(JackAudioDevice::processCallback(2048, device), 0);
    EXPECT_EQ(device->getOversizedPeriods(), 1u);
    EXPECT_EQ(engine->watchedCalls.load(), 0u);

    device->stop();
    device->close();
    engine->exit();
    const std::vector<std::string> lines = engine->log.lines();
    EXPECT_EQ(lines.front(), "added Jack audio device");
    EXPECT_EQ(lines.back(), "removed Jack audio device");
}

TEST_F(JackDeviceTest, TheServersShutdownRemovesTheRunningDeviceOnTheGuiThread)
{
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(zt::waitFor([&] { return engine->calls.load() >= 5; }));
    const auto removed = [&] {
        const std::vector<std::string> lines = engine->log.lines();
        return std::find(lines.begin(), lines.end(), "removed Jack audio device") != lines.end();
    };

    // The server dies while the device plays. Its library's thread only
    // posts the news: the device leaves the list when the GUI loop runs.
    server.reset();
    EXPECT_TRUE(zt::waitFor([&] {
        QV::UIA::pumpAsyncEvents();
        return removed();
    })) << "the device of a server that is gone stays offered";
    EXPECT_EQ(engine->log.lines().size(), 2u) << "added, then removed once";
    // The driver's exit, which closes the client of the dead server, ends.
    engine->exit();
    EXPECT_EQ(engine->log.lines().size(), 2u);
}

// The host routes every channel again after each change of its set-up (an
// options page closed, an output strip deleted): a channel switched on again
// under the name its port has keeps the port and what a patchbay connected to
// it; one that now carries another name gets a port made anew.
TEST_F(JackDeviceTest, AChannelSwitchedOnAgainKeepsItsPortUnlessItsNameChanged)
{
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->setOutputChannelActive(1, true));
    ASSERT_TRUE(device->start());
    ASSERT_EQ(runTool("jack_connect Quorvane:'Out 1 - Main' system:playback_1").exitCode, 0);
    ASSERT_EQ(runTool("jack_connect Quorvane:'Out 2 - Aux' system:playback_2").exitCode, 0);

    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->setOutputChannelActive(1, true));
    EXPECT_EQ(connectionsOf("Quorvane:Out 1 - Main"), std::vector<std::string> { "system:playback_1" });
    EXPECT_EQ(connectionsOf("Quorvane:Out 2 - Aux"), std::vector<std::string> { "system:playback_2" });

    engine->outputNames[1] = "Drums";
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->setOutputChannelActive(1, true));
    EXPECT_EQ(ourPorts(), (std::vector<std::string> { "Quorvane:Out 1 - Main", "Quorvane:Out 2 - Drums" }));
    EXPECT_TRUE(zt::waitFor([&] { return !connectionsOf("Quorvane:Out 1 - Main").empty(); }))
        << "the client is back in the graph after the run";
    EXPECT_EQ(connectionsOf("Quorvane:Out 1 - Main"), std::vector<std::string> { "system:playback_1" });
    EXPECT_TRUE(connectionsOf("Quorvane:Out 2 - Drums").empty()) << "a port made anew starts unconnected";

    device->stop();
    device->close();
    EXPECT_TRUE(ourPorts().empty());
}

// A channel moved while the device plays: the client is out of the graph
// for the run of port changes and back once the GUI loop runs, with the
// connections of the ports that stayed, and plays on.
TEST_F(JackDeviceTest, AChannelMovedWhileTheDevicePlaysLeavesTheOtherPortsConnected)
{
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    ASSERT_TRUE(device->setOutputChannelActive(1, true));
    ASSERT_TRUE(device->setInputChannelActive(0, true));
    ASSERT_TRUE(device->start());
    ASSERT_EQ(runTool("jack_connect Quorvane:'Out 1 - Main' system:playback_1").exitCode, 0);
    ASSERT_EQ(runTool("jack_connect Quorvane:'Out 1 - Main' Quorvane:'In 1 - Mic'").exitCode, 0);
    ASSERT_EQ(runTool("jack_connect Quorvane:'Out 2 - Aux' system:playback_2").exitCode, 0);
    ASSERT_EQ(runTool("jack_connect system:capture_1 Quorvane:'In 1 - Mic'").exitCode, 0);

    ASSERT_TRUE(device->setOutputChannelActive(1, false));
    ASSERT_TRUE(device->setOutputChannelActive(1, true));
    const auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_TRUE(zt::waitFor([&] { return !connectionsOf("Quorvane:Out 1 - Main").empty(); }))
        << "the client is back in the graph after the run";
    EXPECT_EQ(sorted(connectionsOf("Quorvane:Out 1 - Main")),
        (std::vector<std::string> { "Quorvane:In 1 - Mic", "system:playback_1" }));
    EXPECT_EQ(sorted(connectionsOf("Quorvane:In 1 - Mic")),
        (std::vector<std::string> { "Quorvane:Out 1 - Main", "system:capture_1" }));
    EXPECT_TRUE(connectionsOf("Quorvane:Out 2 - Aux").empty()) << "a port made anew starts unconnected";
    EXPECT_EQ(ourPorts().size(), 3u);
    const uint64_t calls = engine->calls.load();
    EXPECT_TRUE(zt::waitFor([&] { return engine->calls.load() >= calls + 10; })) << "the device plays on";
    const Recording heard = recordPort("Quorvane:Out 1 - Main");
    EXPECT_NEAR(heard.tailLowest, 0.25, 1e-3) << "the engine's output reaches the port";
    EXPECT_NEAR(heard.tailHighest, 0.25, 1e-3);

    device->stop();
    device->close();
    EXPECT_TRUE(ourPorts().empty());
}
