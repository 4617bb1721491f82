/*
 * Runs the engine's driver life cycle against fakes that write each step to a shared log, so the
 * tests compare whole sequences of create, init, added, exit, removed and delete lines. A factory
 * table goes in through setDriverFactories before init, which creates the drivers and fills the
 * audio and MIDI lists; exit empties them again. The Windows version fact picks the system
 * interface and outlives a single engine, so a test that changes it puts it back. The last test
 * leaves the fakes and asks the program's own table for its drivers.
 */
#include "host/audio_engine.h"

#include "test_devices.h"
#include "varave/gp/system_facts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using QV::QSA::AudioEngine;
using QV::QSA::BaseDriver;
using QV::QSA::DriverFactories;
using zt::FakeAudioDriver;
using zt::FakeDevice;
using zt::FakeMidiDriver;
using zt::FakeSettings;
using zt::RecordingEngine;

namespace {

using Items = std::vector<QV::QSA::DeviceListItem<QV::QSA::AudioDevice, int>*>;

// Devices named `names`, with ids 1, 2, ...
FakeAudioDriver::DeviceMaker devicesNamed(std::vector<std::string> names)
{
    // The names are captured by copy because the maker runs later, after the argument has gone.
    // The id counter is local to the call, so numbering starts at 1 for every driver: "asio 2"
    // gets id 2 and "jack 1" gets id 1.
    return [names](FakeAudioDriver* driver) {
        Items items;
        int id = 0;
        for (const std::string& name : names) {
            FakeSettings s;
            s.name = name;
            s.id = ++id;
            items.push_back(new FakeDevice(driver, s));
        }
        return items;
    };
}

// A factory table with every driver kind, each a fake with the kind's name.
DriverFactories everyKind(RecordingEngine& engine)
{
    // The engine is captured by reference for its log, so it must outlive the table and the
    // drivers made from it. `result` is what the fake's init reports, not whether the factory
    // succeeds.
    const auto audio
        = [&engine](std::string name, FakeAudioDriver::DeviceMaker devices = {}, bool result = true) {
              return [&engine, name, devices, result](AudioEngine* owner) -> std::unique_ptr<BaseDriver> {
                  return std::make_unique<FakeAudioDriver>(owner, name, engine.log, devices, result);
              };
          };
    DriverFactories f;
    // ASIO is the one kind whose init fails, yet it still brings two devices. That lets the tests
    // show that a failed driver neither stops the others nor makes the engine's init fail.
    f.asio = audio("ASIO", devicesNamed({ "asio 1", "asio 2" }), false);
    f.jack = audio("Jack", devicesNamed({ "jack 1" }));
    f.wasapi = audio("WASAPI");
    f.directSound = audio("DirectSound", devicesNamed({ "ds 1" }));
    f.winMidi = [&engine](AudioEngine* owner) -> std::unique_ptr<BaseDriver> {
        return std::make_unique<FakeMidiDriver>(owner, "WinMidi", engine.log);
    };
    return f;
}

std::vector<std::string> driverNames(const std::vector<BaseDriver*>& drivers)
{
    std::vector<std::string> names;
    for (BaseDriver* driver : drivers)
        names.push_back(driver->getName());
    return names;
}

} // namespace

TEST(AudioEngineTest, InitCreatesTheDriversOnceInTheirOrder)
{
    EXPECT_EQ(QV::GP::windowsMajorVersion(), 10u)
        << "the version fact defaults to the shared-mode generation";
    RecordingEngine engine;
    engine.setDriverFactories(everyKind(engine));
    EXPECT_FALSE(engine.isInitialised());
    ASSERT_TRUE(engine.init());
    EXPECT_TRUE(engine.isInitialised());
    EXPECT_EQ(driverNames(engine.getAudioDrivers()), (std::vector<std::string> { "ASIO", "Jack", "WASAPI" }));
    EXPECT_EQ(driverNames(engine.getMidiDrivers()), (std::vector<std::string> { "WinMidi" }));
    // All drivers exist before the first one is initialised; a driver whose
    // init fails (ASIO here) keeps its place and its devices.
    EXPECT_EQ(engine.log.lines(),
        (std::vector<std::string> { "create ASIO", "create Jack", "create WASAPI", "create WinMidi",
            "init ASIO", "added asio 1", "added asio 2", "init Jack", "added jack 1", "init WASAPI",
            "init WinMidi" }));

    engine.log.clear();
    EXPECT_FALSE(engine.init()) << "a second init";
    EXPECT_TRUE(engine.log.lines().empty()) << "creates nothing";
    EXPECT_EQ(engine.getAudioDrivers().size(), 3u);
}

TEST(AudioEngineTest, TheVersionFactChoosesOneSystemInterface)
{
    // Both DirectSound and WASAPI have a factory in every case, so only the version decides. The
    // limit lies between 5 and 6: 5 still gives DirectSound, 6 gives WASAPI.
    struct Case {
        uint32_t version;
        const char* expected;
    };
    const Case cases[] = { { 4, "DirectSound" }, { 5, "DirectSound" }, { 6, "WASAPI" }, { 10, "WASAPI" } };
    for (const Case& c : cases) {
        QV::GP::setWindowsMajorVersion(c.version);
        RecordingEngine engine;
        engine.setDriverFactories(everyKind(engine));
        ASSERT_TRUE(engine.init());
        EXPECT_EQ(
            driverNames(engine.getAudioDrivers()), (std::vector<std::string> { "ASIO", "Jack", c.expected }))
            << c.version;
        engine.exit();
    }
    // The fact is shared by the whole process, and other tests count on 10, the first one by
    // checking it directly.
    QV::GP::setWindowsMajorVersion(10);
}

TEST(AudioEngineTest, ExitReportsEveryDeviceBeforeItsDriverGoesMidiFirst)
{
    RecordingEngine engine;
    DriverFactories f = everyKind(engine);
    f.wasapi = nullptr; // an interface this build lacks
    engine.setDriverFactories(f);
    ASSERT_TRUE(engine.init());
    // An empty factory leaves a gap and is not replaced: at version 10 the list ends after Jack
    // although the table does have a DirectSound factory.
    ASSERT_EQ(driverNames(engine.getAudioDrivers()), (std::vector<std::string> { "ASIO", "Jack" }));
    engine.log.clear();

    engine.exit();
    // Within a driver the order is exit, its devices' removal, then delete. Devices are made with
    // a pointer to their driver, so listeners must hear of the removal while that driver still
    // exists.
    EXPECT_EQ(engine.log.lines(),
        (std::vector<std::string> { "exit WinMidi", "delete WinMidi", "exit ASIO", "removed asio 1",
            "removed asio 2", "delete ASIO", "exit Jack", "removed jack 1", "delete Jack" }));
    EXPECT_FALSE(engine.isInitialised());
    EXPECT_TRUE(engine.getAudioDrivers().empty());
    EXPECT_TRUE(engine.getMidiDrivers().empty());
    engine.log.clear();
    engine.exit();
    EXPECT_TRUE(engine.log.lines().empty()) << "a second exit does nothing";

    // The engine can be initialised again after exit.
    EXPECT_TRUE(engine.init());
}

TEST(AudioEngineTest, DriverListsRemoveDevicesById)
{
    RecordingEngine engine;
    DriverFactories f;
    f.asio = [&engine](AudioEngine* owner) -> std::unique_ptr<BaseDriver> {
        return std::make_unique<FakeAudioDriver>(
            owner, "ASIO", engine.log, devicesNamed({ "one", "two", "three" }));
    };
    engine.setDriverFactories(f);
    ASSERT_TRUE(engine.init());
    // The other factories are empty, so the front driver is the fake made above and the downcast
    // holds.
    auto* driver = static_cast<FakeAudioDriver*>(engine.getAudioDrivers().front());
    ASSERT_EQ(driver->getDeviceCount(), 3u);
    engine.log.clear();

    // Id 2 is "two", at index 1; id 7 matches nothing and logs nothing. "three" then moves from
    // index 2 to index 1, which leaves index 2 past the end, where getDevice gives null.
    driver->removeDeviceById(2);
    driver->removeDeviceById(7);
    EXPECT_EQ(engine.log.lines(), (std::vector<std::string> { "removed two" }));
    ASSERT_EQ(driver->getDeviceCount(), 2u);
    EXPECT_EQ(driver->getDevice(0)->getName(), "one");
    EXPECT_EQ(driver->getDevice(1)->getName(), "three");
    EXPECT_EQ(driver->getDevice(2), nullptr);
    // The engine's own list shrinks with the driver's: three were reported, one was taken back.
    EXPECT_EQ(engine.added.size(), 2u);
}

// The program's own table: ASIO beside JACK, the shared-mode driver on later
// systems and DirectSound on earlier ones.
TEST(AudioEngineTest, TheProgramsFactoriesMakeEveryAudioDriver)
{
    RecordingEngine engine;
    const QV::QSA::DriverFactories factories = QV::QSA::defaultDriverFactories();
    for (const auto& [factory, name] : { std::pair { &factories.asio, "ASIO" }, std::pair { &factories.directSound, "DirectSound" },
             std::pair { &factories.wasapi, "WASAPI (Shared Mode)" } }) {
        ASSERT_TRUE(*factory) << name;
        // The driver is created and asked for its name but never initialised, and it goes at the
        // end of the pass without having joined the engine's lists.
        const std::unique_ptr<BaseDriver> driver = (*factory)(&engine);
        ASSERT_NE(driver, nullptr) << name;
        EXPECT_EQ(driver->getName(), name);
    }
    EXPECT_TRUE(factories.jack);
}
