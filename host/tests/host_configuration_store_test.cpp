// The stored audio configuration in the user's registry hive: what a save
// writes (read back with sqlite3), what a load rebuilds, the routing texts
// of user configuration files and the crash-safe start-up probe.
#include "host/host_configuration_store.h"

#include "fake_device_host.h"

#include "host/host_midi_device.h"
#include "varave/abcore/instrument.h"

#include "platform/registry/registry_store.h"
#include "testsupport/test_support.h"
#include "varave/gp/registry.h"
#include "varave/gp/stream.h"
#include "varave/gp/storage.h"
#include "varave/gp/async_events.h"
#include "varave/gp/memory_storage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using QV::AB::InterfaceQSA;
using QV::AB::RegistryConfigurationStore;
using zt::FakeSettings;

// Gives each test a registry of its own in a temporary directory and a host over three fake
// devices. The registry stays open across host restarts within a test, which is how one host's
// saved values reach the next.
class HostConfigurationStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
        // Closed after the variable is set, so that the registry opened next is placed under the
        // temporary directory.
        platform::registry::closeStore();
        ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
        QV::UIA::startAsyncEvents();
        // The returned reference points into a vector, so it is used at once: the next addDevice
        // may move the elements.
        for (const char* name : {"Alpha", "Beta", "Gamma"})
            fake.addDevice(name).outputs = 2;
        // Gamma alone has inputs and more than two outputs, so the routing tests use it to reach
        // device outputs 2 and 3.
        devices[2].outputs = 4;
        devices[2].inputs = 2;
    }
    void TearDown() override
    {
        // The host stops first, then events still waiting are delivered while the registry is
        // open, and only then do the registry and its store close.
        fake.stop();
        QV::UIA::pumpAsyncEvents();
        QV::GP::closeRegistry();
        platform::registry::closeStore();
    }
    void startHost() { ASSERT_TRUE(fake.start(2, &store)); }
    QV::QSA::AudioDevice* device(const std::string& name) { return fake.device(name); }
    // A missing value reads as the empty default, so this cannot tell missing from empty; `has`
    // can.
    static std::string text(const char* name)
    {
        std::string value;
        QV::GP::readRegistryString(name, "", value, 0);
        return value;
    }
    static bool has(const std::string& name)
    {
        int32_t v = 0;
        std::string t;
        // The type of the value is not known here, so a successful read as either a number or a
        // text counts as present.
        return QV::GP::readRegistryInt(name.c_str(), 0, v, 0) || QV::GP::readRegistryString(name.c_str(), "", t, 0);
    }
    // A value of the user hive as sqlite3 reads it from the file.
    std::string hiveValue(const std::string& name)
    {
        // sqlite3 is a separate process that reads the file, so pending writes must reach it
        // first. A found value comes back as hex digits and a newline, a missing one as nothing at
        // all.
        QV::GP::flushRegistry();
        const auto hive = dir.path() / "config" / "Quorvane" / "registry-user.sqlite";
        return zt::runCommand("sqlite3 '" + hive.string() + "' \"SELECT hex(data) FROM entries WHERE name = '" + name +
                              "'\"")
            .output;
    }

    // Declared first and so destroyed last, after everything that may still use files in it.
    zt::TempDir dir;
    RegistryConfigurationStore store;
    zt::FakeDeviceHost fake;
    zt::EventLog& log = fake.log;
    std::vector<FakeSettings>& devices = fake.devices;
    // A reference to the pointer itself, so after reset and startHost it names the new host.
    std::unique_ptr<InterfaceQSA>& host = fake.host;
};

TEST_F(HostConfigurationStoreTest, ASavedConfigurationIsWhatTheNextLoadOpens)
{
    if (!zt::haveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 reads the hive";
    startHost();
    ASSERT_TRUE(host->useDevice(device("Gamma")));
    // Engine channel 0 goes to device output 3, and channel 1 to output 2. The routes are crossed
    // so that a load which merely numbered the channels in order would fail below.
    ASSERT_TRUE(host->setChannelRoute(0, 3, true));
    ASSERT_TRUE(host->setChannelRoute(1, 2, true));
    ASSERT_TRUE(host->setSampleRate(48000));
    host->setDelayCompensation(120);
    // The fourth field is the port: 2 for Keys A and 1 for Pads, which is the value checked under
    // PortID.
    std::vector<QV::AB::MidiConfigEntry> ports{{"uid-a", "Keys A", 0, 2, false}, {"uid-b", "Pads", 0, 1, false}};
    host->applyMidiConfiguration(ports, true, true, true, true);
    host->saveConfiguration();

    // The stored text is the driver's name, a space and the device's name, while getDeviceName
    // gives the last part alone.
    EXPECT_EQ(text("AB2 AudioDevice"), "Fake Gamma");
    // 48000 is 0xBB80, so the lowest byte, 80, comes first.
    EXPECT_EQ(hiveValue("AB2 AudioSampleRate"), "80BB0000\n"); // 48000, little-endian
    EXPECT_EQ(hiveValue("AB2 OutputChannel 0"), "03000000\n");
    EXPECT_EQ(hiveValue("AB2 OutputChannel 2"), "") << "an unrouted channel is deleted";
    EXPECT_EQ(text("AB2 MidiDevice0 Name"), "Keys A");
    EXPECT_EQ(text("AB2 MidiDevice1 UID"), "uid-b");
    EXPECT_EQ(hiveValue("AB2 MidiDevice1 PortID"), "01000000\n");
    EXPECT_FALSE(has("AB2 MidiDevice2 Name"));

    // A new run: a host of its own reads it all back.
    host->stop();
    // Dropping the host leaves the registry as the only source, so what the next host reports must
    // have been read from it.
    host.reset();
    startHost();
    EXPECT_TRUE(host->loadConfiguration());
    EXPECT_EQ(host->getDeviceName(), "Gamma");
    EXPECT_TRUE(host->isDeviceRunning());
    EXPECT_EQ(host->getSampleRate(), 48000u);
    EXPECT_EQ(host->getRoute(0, true), 3);
    EXPECT_EQ(host->getRoute(1, true), 2);
    EXPECT_EQ(host->getRoute(2, true), -1);
    EXPECT_EQ(host->getDelayCompensation(), 120);
    const auto& known = host->knownMidiDevices();
    std::vector<QV::AB::LockedMidiDevice*> listed;
    host->listMidiDevices(listed);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->getName(), "Keys A");
    EXPECT_EQ(listed[1]->getPort(), 1);
    (void)known;
    EXPECT_EQ(text("AB2 AudioDevice"), "Fake Gamma");
}

TEST_F(HostConfigurationStoreTest, StoredValuesAtTheirEdges)
{
    startHost();
    // A device that is gone stays stored for its return; the old rate value
    // wins once and is deleted; delays past 300 ms load as none.
    QV::GP::writeRegistryString("AB2 AudioDevice", "Fake Missing", 0);
    // 301 is the first value past the limit and loads as 0. The load returns false for the missing
    // device, so a false result does not mean that stored values were left unread.
    QV::GP::writeRegistryUInt("AB2 MasterDelayComp", 301, 0);
    EXPECT_FALSE(host->loadConfiguration());
    EXPECT_TRUE(host->hasNoDevice());
    EXPECT_EQ(text("AB2 AudioDevice"), "Fake Missing");
    EXPECT_EQ(host->getDelayCompensation(), 0);

    QV::GP::writeRegistryString("AB2 AudioDevice", "Fake Alpha", 0);
    // The two rates differ so that the result shows which was read: 48000 can only come from the
    // old value.
    QV::GP::writeRegistryUInt("AB2 SampleRate", 48000, 0);
    QV::GP::writeRegistryUInt("AB2 AudioSampleRate", 44100, 0);
    QV::GP::writeRegistryUInt("AB2 MasterDelayComp", 150, 0);
    EXPECT_TRUE(host->loadConfiguration());
    EXPECT_EQ(host->getSampleRate(), 48000u);
    EXPECT_FALSE(has("AB2 SampleRate"));
    EXPECT_EQ(host->getDelayCompensation(), 150);

    // A port list ends at the first incomplete entry.
    for (uint32_t n : {0u, 2u}) {
        QV::GP::writeRegistryString(QV::AB::midiEntryValueName(n, "Name").c_str(), "P" + std::to_string(n), 0);
        QV::GP::writeRegistryString(QV::AB::midiEntryValueName(n, "UID").c_str(), "u" + std::to_string(n), 0);
        QV::GP::writeRegistryInt(QV::AB::midiEntryValueName(n, "PortID").c_str(), 0, 0);
        QV::GP::writeRegistryInt(QV::AB::midiEntryValueName(n, "Type").c_str(), 0, 0);
    }
    // Entry 1 has no PortID, which makes it incomplete. Reading stops there, so P2 is not listed
    // although its entry is whole; entries must be numbered without gaps.
    QV::GP::writeRegistryString(QV::AB::midiEntryValueName(1, "Name").c_str(), "P1", 0);
    QV::GP::writeRegistryString(QV::AB::midiEntryValueName(1, "UID").c_str(), "u1", 0);
    QV::GP::writeRegistryInt(QV::AB::midiEntryValueName(1, "Type").c_str(), 0, 0);
    host->loadConfiguration();
    std::vector<QV::AB::LockedMidiDevice*> listed;
    host->listMidiDevices(listed);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->getName(), "P0");
}

TEST_F(HostConfigurationStoreTest, RoutingTexts)
{
    startHost();
    ASSERT_TRUE(host->useDevice(device("Gamma")));
    struct Case {
        const char* text;
        bool result;
        std::vector<int32_t> outputs; // engine outputs 0..3
        int32_t input0;
    };
    const Case cases[] = {
        {"I0 1,O1 0,", true, {-1, 0, -1, -1}, 1},
        {"O0 2,O1 3,", true, {2, 3, -1, -1}, -1},
        {"O0 2,O1x3,", false, {2, -1, -1, -1}, -1},
        {",,I0 0,", true, {-1, -1, -1, -1}, 0},
        {"X5 1,O3 1", true, {-1, -1, -1, 1}, -1},
        {"none", true, {-1, -1, -1, -1}, -1},
        {"", false, {-1, -1, -1, -1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A route is set beforehand to show that parsing clears the old ones first, even when it
        // returns false: only a case that names output 0 may leave it routed. The inputs are
        // cleared too, since input 0 from the first case is gone in the second.
        host->setChannelRoute(0, 0, true);
        EXPECT_EQ(QV::AB::parseRouting(*host, c.text), c.result);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(host->getRoute(i, true), c.outputs[size_t(i)]) << i;
        EXPECT_EQ(host->getRoute(0, false), c.input0);
    }
}

TEST_F(HostConfigurationStoreTest, AUserConfigurationFileAppliesToItsOwnDeviceOnly)
{
    startHost();
    QV::GP::writeRegistryString("AB2 AudioDevice", "Fake Gamma", 0);
    auto write = [&](const std::string& device, const std::string& routing) {
        const auto path = dir.path() / "routing.cfg";
        // The file's layout: per text a little-endian count of UTF-16 units
        // and the units (ASCII here).
        std::ofstream out(path, std::ios::binary);
        for (const std::string& text : {std::string("Fake"), device, routing}) {
            const uint32_t n = uint32_t(text.size());
            // The bytes are written one by one, lowest first, so the layout does not depend on the
            // machine. "Gamma" gives 05 00 00 00 and then ten bytes, each letter followed by a
            // zero.
            const char count[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
            out.write(count, 4);
            for (char c : text)
                out.put(c).put('\0');
        }
        // Closed before the path is stored, so that the load finds the complete file.
        out.close();
        QV::GP::writeRegistryString("AB2 AudioIO UserConfigFile", path.string(), 0);
        return path.string();
    };
    const std::string path = write("Gamma", "O0 3,");
    // The driver and device texts match the stored "Fake Gamma", so the file's routing is used.
    // Output 1, which it does not name, ends up unrouted, and the file's path stays stored for
    // later loads.
    EXPECT_TRUE(host->loadConfiguration());
    EXPECT_EQ(host->getRoute(0, true), 3);
    EXPECT_EQ(host->getRoute(1, true), -1);
    EXPECT_EQ(text("AB2 AudioIO UserConfigFile"), path);

    // Written for another device: dropped, and the registry's routing (none
    // stored: every channel) applies.
    write("Alpha", "O0 3,");
    // A file for the wrong device does not fail the load, because Gamma itself still opens. The
    // path is emptied, so the file is not tried again.
    EXPECT_TRUE(host->loadConfiguration());
    EXPECT_EQ(host->getRoute(0, true), -1);
    EXPECT_EQ(text("AB2 AudioIO UserConfigFile"), "");

    // Cut short: nothing read, nothing applied.
    QV::GP::MemoryStream memory;
    // The count promises five units, but the data ends after one.
    uint8_t cut[] = {5, 0, 0, 0, 'F', 0};
    ASSERT_TRUE(memory.memoryStorage().openExternal(QV::GP::kModeRead, cut, sizeof cut));
    QV::AB::UserConfigTexts texts;
    EXPECT_FALSE(QV::AB::readUserConfigTexts(memory, texts));
}

TEST_F(HostConfigurationStoreTest, TheStartupProbeResumesAfterTheDeviceThatCrashed)
{
    startHost();
    // "Alpha" was under test when the program died.
    QV::GP::writeRegistryString("AB2 StartupDevice", "Alpha", 0);
    // The marker names the device to skip, not the one to try: after Alpha comes Beta. Once a
    // device runs, the marker is removed, so the next start does not take this one for a crash.
    EXPECT_TRUE(store.probeStartupDevice(*host, ""));
    EXPECT_EQ(host->getDeviceName(), "Beta");
    EXPECT_FALSE(has("AB2 StartupDevice"));

    // A device that does not open is passed over; the next one runs.
    host->stop();
    host.reset();
    // Changed while there is no host, because the fake devices are made from these settings when
    // the next one starts.
    devices[0].opens = false;
    startHost();
    // The text limits the probe to one driver by name. An empty text, as above, sets no limit, and
    // a name that matches no driver gives false, as at the end of this test.
    EXPECT_TRUE(store.probeStartupDevice(*host, "Fake"));
    EXPECT_EQ(host->getDeviceName(), "Beta");

    // A marker naming no present device probes nothing and goes.
    host->stop();
    host.reset();
    startHost();
    QV::GP::writeRegistryString("AB2 StartupDevice", "Unplugged", 0);
    // Beta could open, as the step before shows, yet it is not tried: without the marked device in
    // the list there is no place to resume from.
    EXPECT_FALSE(store.probeStartupDevice(*host, ""));
    EXPECT_TRUE(host->hasNoDevice());
    EXPECT_FALSE(has("AB2 StartupDevice"));
    EXPECT_FALSE(store.probeStartupDevice(*host, "No Such Driver"));
}

} // namespace
