#pragma once
// The shared-mode audio driver, "WASAPI (Shared Mode)": the standalone
// program's main audio driver. init lists the active endpoints of the audio
// service once (platform/audio: ALSA cards and named PCMs, and the null
// device, unless another enumerator is given) and offers them as devices:
// an adapter with one endpoint as a WASAPIDevice named "<description>
// (<adapter>)", an adapter with several as a grouped device named after the
// adapter whose members are the endpoints, named by their descriptions.
// The list does not change until exit, endpoint notifications are ignored,
// except that a device whose running stream is lost (its card unplugged) is
// removed on the GUI thread, so that the host hears that it has gone.
//
// Grouping: the first remaining endpoint's adapter name is the key; every
// remaining endpoint with that name, byte for byte, joins, held sorted by
// description in byte order (a shorter description before a longer one
// with the same beginning, equal ones in list order). Each member is opened
// once to read its buffer size; the first with outputs sets the group's
// size, and only members of that size join (the others are left out, as a
// group cannot run members of different sizes). A group without a member
// that has outputs is not offered: it could not pace itself.
//
// Threads: init and exit on the thread that runs AudioEngine::init and exit.

#include "host/aggregated_device.h"
#include "host/audio_engine.h"
#include "host/base_driver.h"
#include "host/gui_thread_call.h"
#include "host/wasapi_device.h"
#include "platform/audio/alsa_backend.h"
#include "platform/audio/audio_endpoint.h"
#include "varave/gp/async_events.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QV::QSA {

// One endpoint found by the scan.
struct WasapiEndpoint {
    std::shared_ptr<platform::audio::Endpoint> endpoint;
    std::string adapterName;
    std::string description;
    bool isCapture = false;
};

class WASAPIDriver : public AudioDriver<EndpointId> {
public:
    // Makes the enumerator init lists the endpoints with; null: none.
    using EnumeratorFactory = std::function<std::unique_ptr<platform::audio::EndpointEnumerator>()>;

    explicit WASAPIDriver(
        AudioEngine* engine, EnumeratorFactory makeEnumerator = platform::audio::makeSystemEnumerator);
    ~WASAPIDriver() override;
    // A driver over the system's endpoints, for the engine's factory table.
    static std::unique_ptr<BaseDriver> create(AudioEngine* engine);
    // Makes drivers over the named ALSA PCMs alone, without the sound cards
    // (a device that needs no hardware: the null PCM, a file PCM).
    static DriverFactory overAlsaPcms(std::vector<platform::audio::AlsaPcm> pcms);

    // "WASAPI (Shared Mode)".
    std::string getName() override;
    // Lists the endpoints and adds the devices; false, with the enumerator
    // let go, when the list cannot be read.
    bool init() override;
    // Lets go of the enumerator and removes every device.
    void exit() override;

private:
    void addGroup(const std::string& adapter, const std::vector<WasapiEndpoint>& records);
    // Removes every device (or group with a member) whose stream is lost.
    void removeLostDevices();

    EnumeratorFactory makeEnumerator;
    std::unique_ptr<platform::audio::EndpointEnumerator> enumerator;
    // Hears the devices' lost streams on the GUI thread.
    GuiThreadCall<WASAPIDriver, &WASAPIDriver::removeLostDevices> lossReports { *this };
};

using WASAPIMember = AggregationClient<WASAPIDevice>;

} // namespace QV::QSA
