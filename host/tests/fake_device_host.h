#pragma once
// The program's audio interface over fake audio devices, as the dialog and
// configuration tests start it: the WASAPI slot makes a FakeAudioDriver
// holding one FakeDevice per entry of `devices`, the MIDI clock is idle, and
// an instrument that renders nothing lets the host start.
//
// Threads: the test's thread; stop (or the destructor) before the registry
// the store writes to is closed.

#include "host/interface_qsa.h"
#include "host/tests/idle_clock.h"
#include "host/tests/test_devices.h"
#include "varave/abcore/instrument.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zt {

class SilentInstrument : public QV::AB::IInstrument {
public:
    explicit SilentInstrument(QV::AB::InterfaceQSA* host) : IInstrument(host, 0) {}
    void process() override {}
    void activate() override {}
    void channelsChanged() override {}
    void setSampleRate(uint32_t) override {}
    void reset() override {}
};

class FakeDeviceHost {
public:
    FakeDeviceHost() = default;
    ~FakeDeviceHost() { stop(); }
    FakeDeviceHost(const FakeDeviceHost&) = delete;
    FakeDeviceHost& operator=(const FakeDeviceHost&) = delete;

    // Appends a device with a 44,100 Hz rate and the next id.
    FakeSettings& addDevice(const std::string& name)
    {
        FakeSettings settings;
        settings.name = name;
        settings.rate = 44100;
        settings.id = int(devices.size());
        devices.push_back(settings);
        return devices.back();
    }

    // Makes and starts the host; `factories` may carry further drivers (its
    // WASAPI slot is replaced). The store may be null.
    bool start(uint32_t inputs, QV::AB::HostConfigurationStore* store, uint32_t outputs = 8)
    {
        host = std::make_unique<QV::AB::InterfaceQSA>(inputs, outputs, [](QV::AB::InterfaceBase& h, float bpm) {
            QV::AB::HostClocks clocks;
            clocks.midi = std::make_shared<IdleClock>(&h, bpm);
            return clocks;
        });
        QV::QSA::DriverFactories made = factories;
        made.wasapi = [this](QV::QSA::AudioEngine* engine) -> std::unique_ptr<QV::QSA::BaseDriver> {
            return std::make_unique<FakeAudioDriver>(engine, "Fake", log, [this](FakeAudioDriver* driver) {
                std::vector<QV::QSA::DeviceListItem<QV::QSA::AudioDevice, int>*> list;
                for (const FakeSettings& s : devices)
                    list.push_back(new FakeDevice(driver, s, &log));
                return list;
            });
        };
        host->setDriverFactories(made);
        host->setConfigurationStore(store);
        host->instrument = new SilentInstrument(host.get());
        return host->start();
    }

    // Stops and drops the host; nothing when there is none.
    void stop()
    {
        if (host)
            host->stop();
        host.reset();
    }

    // The listed device of a name, or null.
    QV::QSA::AudioDevice* device(const std::string& name)
    {
        std::map<QV::QSA::AudioDevice*, std::string> listed;
        host->listDevices(listed, "");
        for (const auto& [d, n] : listed)
            if (n == name)
                return d;
        return nullptr;
    }

    EventLog log;
    std::vector<FakeSettings> devices;
    QV::QSA::DriverFactories factories;
    std::unique_ptr<QV::AB::InterfaceQSA> host;
};

} // namespace zt
