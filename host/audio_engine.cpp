/*
 * Builds and tears down the drivers an engine owns. The constructor fills the factory table with
 * the default factories, setDriverFactories may swap it, and init runs the factories to fill two
 * lists of raw owning pointers before it initialises a single driver. From then on the drivers
 * report to the engine by themselves, until exit empties both lists through deleteDrivers.
 */
#include "host/audio_engine.h"

#include "host/asio_driver.h"
#include "host/base_driver.h"
#include "host/directsound_driver.h"
#include "host/jack_driver.h"
#include "host/wasapi_driver.h"
#include "host/win_midi_driver.h"
#include "varave/gp/system_facts.h"

namespace QV::QSA {

namespace {

// The last major version without the shared-mode audio interface.
constexpr uint32_t kLastVersionWithoutSharedMode = 5;

void deleteDrivers(std::vector<BaseDriver*>& drivers)
{
    for (BaseDriver* driver : drivers) {
        driver->exit();
        delete driver;
    }
    // Drops the pointers that now dangle, so that a later init starts from an empty list.
    drivers.clear();
}

} // namespace

DriverFactories defaultDriverFactories()
{
    DriverFactories factories;
    factories.asio = &ASIODriver::create;
    factories.wasapi = &WASAPIDriver::create;
    factories.directSound = &DirectSoundDriver::create;
    factories.jack = [](AudioEngine* engine) -> std::unique_ptr<BaseDriver> {
        return std::make_unique<JackDriver>(engine);
    };
    factories.winMidi = [](AudioEngine* engine) -> std::unique_ptr<BaseDriver> {
        return std::make_unique<WinMidiDriver>(engine);
    };
    return factories;
}

AudioEngine::AudioEngine()
    : factories(defaultDriverFactories())
{
}

AudioEngine::~AudioEngine() = default;

void AudioEngine::audioDeviceChanged(AudioDevice*)
{
}

bool AudioEngine::isStoredDriver(const std::string&)
{
    return false;
}

void AudioEngine::setDriverFactories(DriverFactories replacement)
{
    factories = std::move(replacement);
}

bool AudioEngine::init()
{
    if (initialised)
        return false;
    const auto make = [this](const DriverFactory& factory, std::vector<BaseDriver*>& list) {
        if (!factory)
            return;
        std::unique_ptr<BaseDriver> driver = factory(this);
        if (!driver)
            return;
        // The driver leaves the unique_ptr only after push_back has succeeded, so a push_back that
        // throws cannot leak it.
        list.push_back(driver.get());
        driver.release();
    };
    make(factories.asio, audioDrivers);
    make(factories.jack, audioDrivers);
    if (QV::GP::windowsMajorVersion() > kLastVersionWithoutSharedMode)
        make(factories.wasapi, audioDrivers);
    else
        make(factories.directSound, audioDrivers);
    make(factories.winMidi, midiDrivers);
    // Set before the drivers' init, so device reports sent from there already find isInitialised()
    // true.
    initialised = true;
    for (BaseDriver* driver : audioDrivers)
        driver->init();
    for (BaseDriver* driver : midiDrivers)
        driver->init();
    return true;
}

void AudioEngine::exit()
{
    if (!initialised)
        return;
    deleteDrivers(midiDrivers);
    deleteDrivers(audioDrivers);
    // Cleared last: removal reports sent during the teardown still see an initialised engine.
    initialised = false;
}

} // namespace QV::QSA
