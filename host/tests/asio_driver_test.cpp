/*
 * Runs the ASIO host driver against a loopback module that is loaded as a shared object and
 * steered through a settings record that the tests and the module both access. The fixture gives
 * each test a registry store in a temporary directory. A test first writes driver entries there,
 * then builds the driver, then changes settings fields between calls to make the module report odd
 * values or refuse. Audio is driven by hand, either by ticking a loopback object or by calling the
 * callbacks of a slot directly. Results are read from the recording engine and from the module's
 * counters, and work posted by driver messages runs when a test pumps the async events.
 */
#include "host/asio_driver.h"

#include "platform/module/module.h"
#include "platform/registry/registry_store.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"
#include "varave/gp/async_events.h"

#include "test_devices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace reg = platform::registry;
using QV::QSA::ASIODevice;
using QV::QSA::ASIODriver;

extern "C" {
// The loopback module's settings record (host/tests/stub/asio_loopback.cpp).
struct AsioLoopbackSettings {
    // The order and types of these fields must match the module's own definition, because the
    // pointer comes from an untyped symbol and no compiler check compares the two sides.
    int32_t inputs;
    int32_t outputs;
    int32_t sampleType;
    int32_t preferredFrames;
    int32_t inputLatency;
    int32_t outputLatency;
    double sampleRate;
    int32_t initAnswer;
    int32_t failCreate;
    int32_t failStart;
    // Index of the buffer entry that is left without memory; -1 picks none.
    int32_t nullBufferAt;
    int32_t panelSendsReset;
    // The counters from here on are written by the module. Tests that restart a device note a
    // counter first and compare the difference, since earlier steps have already raised it.
    int32_t createBuffersCalls;
    int32_t lastEntryCount;
    int32_t lastBufferSize;
    int32_t controlPanelCalls;
    int32_t outputReadyCalls;
    int32_t startCalls;
    int32_t liveObjects;
};
}

// Going through the running executable's link makes the lookup independent of the working
// directory. It needs Linux's /proc and throws if the link cannot be read.
std::filesystem::path besideTests(const char* file)
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / file;
}

// A failed ASSERT here returns from this helper only; the calling test carries on with the failure
// recorded.
void setText(reg::Key& key, const char* name, const std::string& text)
{
    const auto data = reg::valueDataFromText(reg::utf16FromUtf8(text));
    ASSERT_EQ(key.setValue(name, reg::ValueType::sz, data), reg::Status::ok);
}

class AsioDriverTest : public ::testing::Test {
protected:
    // The fixture's members are constructed before this runs, so QV_MACHINE_DIR already names the
    // temporary directory when the store is first used.
    void SetUp() override
    {
        reg::closeStore();
        reg::setMachineWriteRights(true);
        QV::UIA::startAsyncEvents();
        ASSERT_TRUE(loopback.open(besideTests(ZT_ASIO_LOOPBACK_FILE).string())) << loopback.error();
        settings = reinterpret_cast<AsioLoopbackSettings* (*)()>(loopback.symbol("asioLoopbackSettings"))();
        objectAt = reinterpret_cast<void* (*)(int32_t)>(loopback.symbol("asioLoopbackObject"));
        tick = reinterpret_cast<int32_t (*)(void*, int32_t)>(loopback.symbol("asioLoopbackTick"));
        *settings = {};
        // The record has just been zeroed, which clears switches and counters. The fields set here
        // are those for which zero would not do: an initAnswer of 0 makes open fail, and a
        // nullBufferAt of 0 could be taken for an index.
        settings->inputs = 2;
        settings->outputs = 2;
        settings->sampleType = 18; // 32-bit integer
        settings->preferredFrames = 64;
        settings->sampleRate = 48000.0;
        settings->initAnswer = 1;
        settings->nullBufferAt = -1;
    }
    void TearDown() override
    {
        // The driver goes first, while the engine and the loaded module are still there. Pumping
        // afterwards drains what the test left posted, so that it cannot run during the next test.
        if (driver) {
            driver->exit();
            driver.reset();
        }
        QV::UIA::pumpAsyncEvents();
        reg::setMachineWriteRights(std::nullopt);
        reg::closeStore();
    }

    // A driver entry under "software\asio" whose class is served by `server`.
    void install(const std::string& key, const std::string& classId, const char* description,
        const std::string& server)
    {
        // A null description leaves that value out altogether, and an empty server leaves the
        // class without its InprocServer32 key, so the entry points to a class that nothing
        // serves.
        reg::Key entry;
        ASSERT_EQ(reg::Key::create(reg::Hive::localMachine, reg::View::bits64, "software\\asio\\" + key, entry),
            reg::Status::ok);
        setText(entry, "clsid", classId);
        if (description != nullptr)
            setText(entry, "description", description);
        if (server.empty())
            return;
        reg::Key cls;
        ASSERT_EQ(reg::Key::create(reg::Hive::localMachine, reg::View::bits64,
                      "software\\classes\\clsid\\" + classId + "\\InprocServer32", cls),
            reg::Status::ok);
        setText(cls, "", server);
    }
    // The number appears in full in the first group and its low byte again at the end: 5 gives
    // {00000005-0000-4000-8000-00000000AB05}. Different numbers therefore give different ids, and
    // both ends of the parsed id can be checked.
    static std::string classId(int n)
    {
        char text[64];
        std::snprintf(text, sizeof text, "{%08X-0000-4000-8000-00000000AB%02X}", n, n & 0xFF);
        return text;
    }
    void installLoopback(const std::string& key, int n, const char* description = nullptr)
    {
        install(key, classId(n), description, besideTests(ZT_ASIO_LOOPBACK_FILE).string());
    }
    // Returns the first device, or null when the registry yields none. The driver stays owned by
    // the fixture, so the pointer is good until the driver is replaced or torn down.
    ASIODevice* makeDriver()
    {
        driver = std::make_unique<ASIODriver>(&engine);
        EXPECT_TRUE(driver->init());
        return driver->getDeviceCount() > 0 ? static_cast<ASIODevice*>(driver->getDevice(0)) : nullptr;
    }
    // Opens the device (unless open) with outputs 0..outputs-1 and inputs
    // 0..inputs-1 active.
    void openActive(ASIODevice* device, unsigned outputs, unsigned inputs)
    {
        // A second open of an open device fails, hence the check. Channels are only ever switched
        // on here, so those activated by an earlier call are not switched off.
        if (!device->isOpen()) {
            ASSERT_TRUE(device->open());
        }
        for (unsigned i = 0; i < outputs; ++i)
            ASSERT_TRUE(device->setOutputChannelActive(i, true));
        for (unsigned i = 0; i < inputs; ++i)
            ASSERT_TRUE(device->setInputChannelActive(i, true));
    }

    // Order matters in these members: the directory must exist before its path goes into the
    // environment, and the driver comes last so that it is destroyed before the engine it points
    // to and the module it uses.
    zt::TempDir dir;
    zt::ScopedEnv machine { "QV_MACHINE_DIR", dir.path().c_str() };
    zt::RecordingEngine engine;
    platform::module::Module loopback;
    AsioLoopbackSettings* settings = nullptr;
    void* (*objectAt)(int32_t) = nullptr;
    int32_t (*tick)(void*, int32_t) = nullptr;
    std::unique_ptr<ASIODriver> driver;
};

TEST_F(AsioDriverTest, ListsRegisteredModulesByDescriptionOrKeyName)
{
    const std::string notAModule = (dir.path() / "notes.so").string();
    zt::writeFile(notAModule, std::string("not a shared object"));
    installLoopback("Alpha", 1);
    installLoopback("Beta", 2, "Loop Beta");
    installLoopback("Gamma", 3, "ASIO DirectX Full Duplex Driver");
    installLoopback("Delta", 4, "ASIO DirectX Full Duplex Driver 2");
    install("Unregistered", classId(5), "Nowhere", "");
    install("Missing file", classId(6), "Gone", (dir.path() / "missing.so").string());
    install("Not a module", classId(7), "Text", notAModule);
    install("No table", classId(8), "Jack", besideTests(ZT_JACK_STUB_FILE).string());

    driver = std::make_unique<ASIODriver>(&engine);
    EXPECT_EQ(driver->getName(), "ASIO");
    // The records are already there after construction, whereas the devices are made by init.
    EXPECT_EQ(driver->getRecordCount(), 4);
    ASSERT_TRUE(driver->init());
    std::vector<std::string> names;
    for (size_t i = 0; i < driver->getDeviceCount(); ++i)
        names.push_back(driver->getDevice(i)->getName());
    // Gamma has a working module but its exact description yields no device. Delta, with the same
    // text followed by " 2", is kept, so the whole text has to match.
    EXPECT_EQ(names, (std::vector<std::string> { "Alpha", "Loop Beta", "ASIO DirectX Full Duplex Driver 2" }));
    EXPECT_EQ(engine.log.lines().size(), 3u);
    // The first group of a class id is stored low byte first, so 00000001 puts 0x01 in byte 0.
    // Byte 15 is the last pair of digits in the text, here also 01.
    EXPECT_EQ(driver->firstRecord()->classId[0], 0x01);
    EXPECT_EQ(driver->firstRecord()->classId[15], 0x01);
}

TEST_F(AsioDriverTest, NoDriverKeyMeansNoDevices)
{
    // makeDriver also expects init to succeed, so an absent key counts as an empty list and not as
    // an error.
    EXPECT_EQ(makeDriver(), nullptr);
    EXPECT_EQ(driver->getRecordCount(), 0);
}

TEST_F(AsioDriverTest, SixteenCallbackSlotsAndAFreedOneIsReused)
{
    for (int i = 0; i < 17; ++i)
        installLoopback("Loop " + std::to_string(100 + i), i);
    makeDriver();
    ASSERT_EQ(driver->getDeviceCount(), 17u);
    const auto device = [&](size_t i) { return static_cast<ASIODevice*>(driver->getDevice(i)); };
    for (size_t i = 0; i < 16; ++i)
        ASSERT_TRUE(device(i)->open()) << i;
    // The seventeenth open finds no slot and must leave nothing behind: its slot stays -1 and the
    // module still counts 16 objects.
    EXPECT_FALSE(device(16)->open());
    EXPECT_EQ(device(16)->getCallbackSlot(), -1);
    EXPECT_EQ(settings->liveObjects, 16);
    // Read before closing, because close hands the slot back.
    const int freed = device(5)->getCallbackSlot();
    device(5)->close();
    EXPECT_EQ(settings->liveObjects, 15);
    ASSERT_TRUE(device(16)->open());
    EXPECT_EQ(device(16)->getCallbackSlot(), freed);
    // One driver object per record.
    EXPECT_FALSE(device(16)->open());
}

TEST_F(AsioDriverTest, OpenFailuresGiveEverythingBack)
{
    installLoopback("Loop", 1);
    ASIODevice* device = makeDriver();
    ASSERT_NE(device, nullptr);
    settings->initAnswer = 0; // the call answers 0 elsewhere; init must answer 1
    EXPECT_FALSE(device->open());
    settings->initAnswer = 1;
    settings->failCreate = 1;
    EXPECT_FALSE(device->open());
    EXPECT_EQ(settings->liveObjects, 0);
    EXPECT_EQ(device->getCallbackSlot(), -1);
    settings->failCreate = 0;
    // This works only if both failed opens released their object, since a record allows one at a
    // time.
    EXPECT_TRUE(device->open());
}

TEST_F(AsioDriverTest, ReportedCountsSizesAndLatencies)
{
    installLoopback("Loop", 1);
    ASIODevice* device = makeDriver();
    int count = -1;
    EXPECT_FALSE(device->getNumOutputChannels(count));
    openActive(device, 2, 0);
    // A count above the limit is cut to 512, while a negative one makes the call fail.
    settings->outputs = 600;
    ASSERT_TRUE(device->getNumOutputChannels(count));
    EXPECT_EQ(count, 512);
    settings->inputs = -3;
    EXPECT_FALSE(device->getNumInputChannels(count));
    settings->inputs = 2;
    settings->outputs = 2;

    settings->preferredFrames = 256;
    settings->outputLatency = 200;
    settings->inputLatency = -5;
    // Both start at 9 so that a result of 0 shows they were written. With a 256-frame buffer, an
    // output latency of 200 comes out of getLatencies as 0, as does the negative input latency,
    // while getOutputLatency passes the 200 on.
    unsigned in = 9, out = 9;
    ASSERT_TRUE(device->getLatencies(in, out));
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(out, 0u);
    ASSERT_TRUE(device->getOutputLatency(out));
    EXPECT_EQ(out, 200u);
    settings->preferredFrames = 0;
    int frames = -1;
    EXPECT_FALSE(device->getBufferSize(frames));
    settings->preferredFrames = 1 << 30;
    ASSERT_TRUE(device->getBufferSize(frames));
    EXPECT_EQ(frames, ASIODevice::kMaxBufferFrames);

    settings->preferredFrames = 128;
    ASSERT_TRUE(device->start());
    EXPECT_EQ(settings->lastBufferSize, 128);
    // Once started with 128 frames, the device goes on reporting the size its buffers were made
    // with, whatever the module now prefers.
    settings->preferredFrames = 512;
    ASSERT_TRUE(device->getBufferSize(frames));
    EXPECT_EQ(frames, 128);

    std::vector<unsigned> rates;
    ASSERT_TRUE(device->getSampleRates(rates));
    EXPECT_EQ(rates, (std::vector<unsigned> { 44100, 48000 }));
    int source = -1;
    ASSERT_TRUE(device->getClockSource(source));
    EXPECT_EQ(source, 1);
    EXPECT_TRUE(device->hasClockSources());
    std::string name;
    ASSERT_TRUE(device->getOutputChannelName(1, name));
    EXPECT_EQ(name, "Loop Out 2");
    device->stop();
}

TEST_F(AsioDriverTest, StartNeedsOutputsBuffersAndADriverThatStarts)
{
    installLoopback("Loop", 1);
    ASIODevice* device = makeDriver();
    ASSERT_TRUE(device->open());
    // Every channel inactive: the buffers are asked for with no entries.
    ASSERT_TRUE(device->start());
    EXPECT_EQ(settings->lastEntryCount, 0);
    device->stop();

    openActive(device, 2, 2);
    settings->nullBufferAt = 1;
    EXPECT_FALSE(device->start());
    EXPECT_FALSE(device->isRunning());
    // Each switch is put back before the next one is tried, so every refusal has a single cause.
    // The successful start that follows shows that the failed ones left the device usable.
    settings->nullBufferAt = -1;

    settings->failStart = 1;
    EXPECT_FALSE(device->start());
    settings->failStart = 0;

    settings->sampleType = 7; // no such type
    EXPECT_FALSE(device->start());
    settings->sampleType = 18;

    ASSERT_TRUE(device->start());
    // Two outputs and two inputs, one entry each.
    EXPECT_EQ(settings->lastEntryCount, 4);
    device->stop();
    device->close();

    // Inputs without outputs: there is no output sample type.
    settings->outputs = 0;
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(device->setInputChannelActive(0, true));
    EXPECT_FALSE(device->start());
}

TEST_F(AsioDriverTest, ActivityChangesRestartARunningDevice)
{
    installLoopback("Loop", 1);
    ASIODevice* device = makeDriver();
    openActive(device, 1, 0);
    ASSERT_TRUE(device->start());
    const int starts = settings->startCalls;
    EXPECT_TRUE(device->setOutputChannelActive(1, true));
    EXPECT_TRUE(device->isRunning());
    EXPECT_EQ(settings->startCalls, starts + 1);
    EXPECT_EQ(settings->lastEntryCount, 2);
    // Channel 7 lies beyond the two outputs. The refused change leaves the device stopped; it does
    // not resume with its former channels.
    EXPECT_FALSE(device->setOutputChannelActive(7, true));
    EXPECT_FALSE(device->isRunning());
}

// Each sample kind goes out through its converter and, looped back, comes in
// again; a 64-bit float driver plays too. The buffer switch allocates
// nothing.
TEST_F(AsioDriverTest, LoopbackPlaysEverySampleKind)
{
    // The expected values follow from a 0.25 signal. In 16 bits, 0.25 × 32767 = 8191.75 is cut to
    // 8191. For type 17 the value 536870848 loses its low byte and becomes 536870656, whereas type
    // 18 keeps it whole.
    installLoopback("Loop", 1);
    ASIODevice* device = makeDriver();
    const struct {
        int32_t type;
        float expected;
    } kinds[] = {
        { 16, 8191.0f / 32768.0f },
        { 17, float(2147483392 / 4 / 256 * 256) / 2147483648.0f },
        { 18, float(536870848) / 2147483648.0f },
        { 19, 0.25f },
        { 20, 0.25f },
        { 4, 0.25f },
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.type);
        // Set while the device is closed; each pass ends with close, so the next one opens with
        // its own type and finds its object at index 0 again.
        settings->sampleType = kind.type;
        openActive(device, 2, 2);
        ASSERT_TRUE(device->start());
        void* object = objectAt(0);
        // No converted sample can be -9, so a buffer switch that delivers no input is noticed.
        engine.lastFirstInputSample = -9.0f;
        const uint64_t calls = engine.calls;
        {
            zt::CountAllocations counter;
            EXPECT_EQ(tick(object, 0), 0);
            EXPECT_EQ(tick(object, 1), 1);
            EXPECT_EQ(counter.count(), 0);
        }
        EXPECT_EQ(engine.calls, calls + 2);
        // 64 frames at 48,000 Hz last 64 × 1,000,000 / 48,000 = 1333.3 microseconds, cut to 1333
        // in the time check below.
        EXPECT_EQ(engine.lastFrames, 64u);
        EXPECT_FLOAT_EQ(engine.lastFirstInputSample, kind.expected);
        // One buffer of 64 frames at 48 kHz either side of now.
        EXPECT_EQ(engine.lastOutputTime - engine.lastInputTime, 2 * 1333);
        device->stop();
        device->close();
    }
}

TEST_F(AsioDriverTest, BufferSwitchOfAnUnknownHalfOnlyReportsReady)
{
    installLoopback("Loop", 1);
    ASIODevice* device = makeDriver();
    openActive(device, 2, 0);
    ASSERT_TRUE(device->start());
    const int ready = settings->outputReadyCalls;
    const uint64_t calls = engine.calls;
    // The halves are 0 and 1, so index 2 has no buffers to process; the engine is not called, yet
    // the driver is still told that output is ready.
    ASIODevice::callbacksOf(device->getCallbackSlot()).bufferSwitch(2, 1);
    EXPECT_EQ(engine.calls, calls);
    EXPECT_EQ(settings->outputReadyCalls, ready + 1);
    device->stop();
    // After stop no callback reaches the engine.
    ASIODevice::callbacksOf(0).bufferSwitch(0, 1);
    EXPECT_EQ(engine.calls, calls);
}

TEST_F(AsioDriverTest, MessagesAnswerAndPostToTheGuiThread)
{
    installLoopback("Loop", 1);
    ASIODevice* device = makeDriver();
    openActive(device, 2, 0);
    ASSERT_TRUE(device->start());
    const auto& callbacks = ASIODevice::callbacksOf(device->getCallbackSlot());
    // Selectors 3 and 4 are kept out of this table because they post work, and the pump after the
    // loop must find nothing.
    const struct {
        int32_t selector, value, answer;
    } answers[] = {
        { 1, 3, 1 }, { 1, 9, 0 }, { 1, 15, 1 }, { 1, 11, 0 }, { 2, 0, 2 }, { 5, 0, 1 }, { 7, 0, 1 },
        { 8, 0, 0 }, { 9, 0, 0 }, { 10, 0, 1 }, { 12, 0, 0 }, { 15, 0, 1 }, { 99, 0, 0 },
    };
    for (const auto& a : answers)
        EXPECT_EQ(callbacks.asioMessage(a.selector, a.value, nullptr, nullptr), a.answer) << a.selector;
    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 0);

    EXPECT_EQ(callbacks.asioMessage(4, 0, nullptr, nullptr), 1);
    // Changed between the message and the pump. The engine is still told 64, the size the running
    // device uses, and not the new 32.
    settings->preferredFrames = 32;
    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 1);
    EXPECT_EQ(engine.log.lines().back(), "size Loop 64");

    const int creates = settings->createBuffersCalls;
    EXPECT_EQ(callbacks.asioMessage(3, 0, nullptr, nullptr), 1);
    // The callback only answers; the restart happens in this pump, and it is the restart that
    // picks up the 32 frames.
    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 1);
    EXPECT_TRUE(device->isRunning());
    EXPECT_EQ(settings->createBuffersCalls, creates + 1);
    EXPECT_EQ(settings->lastBufferSize, 32);

    // Unlike the messages above, a rate change reaches the engine during the callback, without a
    // pump.
    callbacks.sampleRateDidChange(96000.0);
    EXPECT_EQ(engine.log.lines().back(), "rate Loop 96000");

    // The panel restarts the device itself; its reset request posts nothing.
    settings->panelSendsReset = 1;
    settings->sampleRate = 44100.0;
    ASSERT_TRUE(device->showControlPanel());
    EXPECT_EQ(settings->controlPanelCalls, 1);
    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 0);
    EXPECT_TRUE(device->isRunning());
    // One creation came from the reset message and one from the panel, so the panel's own reset
    // request did not cause a second restart.
    EXPECT_EQ(settings->createBuffersCalls, creates + 2);
    device->stop();
}

} // namespace
