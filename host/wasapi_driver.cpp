/*
 * Lists the audio service's endpoints and turns them into host devices. init asks the enumerator
 * once, takes the endpoints one adapter at a time and adds either a single device or, through
 * addGroup, a group. Devices are told where to report a lost stream before they are opened or
 * added; such a report later runs removeLostDevices, which drops what was lost from the base
 * class's device list.
 */
#include "host/wasapi_driver.h"

#include <algorithm>

namespace QV::QSA {

WASAPIDriver::WASAPIDriver(AudioEngine* engine, EnumeratorFactory makeEnumerator)
    : AudioDriver<EndpointId>(engine)
    , makeEnumerator(std::move(makeEnumerator))
{
}

WASAPIDriver::~WASAPIDriver() = default;

std::unique_ptr<BaseDriver> WASAPIDriver::create(AudioEngine* engine)
{
    return std::make_unique<WASAPIDriver>(engine);
}

DriverFactory WASAPIDriver::overAlsaPcms(std::vector<platform::audio::AlsaPcm> pcms)
{
    platform::audio::AlsaOptions options;
    options.scanCards = false;
    options.pcms = std::move(pcms);
    // Both lambdas hold their own copy of options, so the factory still works after this function
    // has returned, and each driver can make its enumerator anew.
    return [options](AudioEngine* engine) -> std::unique_ptr<BaseDriver> {
        return std::make_unique<WASAPIDriver>(
            engine, [options] { return std::make_unique<platform::audio::AlsaEnumerator>(options); });
    };
}

std::string WASAPIDriver::getName()
{
    return "WASAPI (Shared Mode)";
}

bool WASAPIDriver::init()
{
    enumerator = makeEnumerator ? makeEnumerator() : nullptr;
    std::vector<std::shared_ptr<platform::audio::Endpoint>> endpoints;
    if (!enumerator || !enumerator->enumerate(endpoints)) {
        enumerator.reset();
        return false;
    }
    std::vector<WasapiEndpoint> records;
    for (auto& endpoint : endpoints)
        if (endpoint)
            records.push_back({ endpoint, endpoint->adapterName(), endpoint->description(), endpoint->isCapture() });

    // Each round removes at least the front record, so the loop ends. Adapters A, B, A give a
    // group of two for A, then a single device for B.
    while (!records.empty()) {
        // A copy, because the partition moves records about and they are erased while the name is
        // still needed.
        const std::string adapter = records.front().adapterName;
        const auto rest = std::stable_partition(
            records.begin(), records.end(), [&](const WasapiEndpoint& r) { return r.adapterName == adapter; });
        std::vector<WasapiEndpoint> group(
            std::make_move_iterator(records.begin()), std::make_move_iterator(rest));
        records.erase(records.begin(), rest);
        // std::string compares its characters as unsigned bytes.
        std::stable_sort(group.begin(), group.end(),
            [](const WasapiEndpoint& a, const WasapiEndpoint& b) { return a.description < b.description; });
        if (group.size() == 1) {
            const WasapiEndpoint& only = group.front();
            auto* device = new WASAPIDevice(this, only.endpoint, only.description + " (" + adapter + ")",
                only.isCapture);
            device->reportLossTo(lossReports.targetId());
            addDevice(device);
        } else {
            addGroup(adapter, group);
        }
    }
    return true;
}

void WASAPIDriver::addGroup(const std::string& adapter, const std::vector<WasapiEndpoint>& records)
{
    auto* group = new AggregatedDeviceOS<EndpointId>(this, adapter);
    struct Opened {
        WASAPIMember* member;
        int frames;
    };
    std::vector<Opened> opened;
    int reference = 0;
    bool haveReference = false;
    for (const WasapiEndpoint& record : records) {
        auto* member = new WASAPIMember(group, this, record.endpoint, record.description, record.isCapture);
        member->reportLossTo(lossReports.targetId());
        int frames = 0;
        if (!member->open() || !member->getBufferSize(frames)) {
            member->close();
            delete member;
            continue;
        }
        int outputs = 0;
        // Sizes are kept until the loop ends, as the reference may come late: an input of 480
        // frames, then outputs of 441 and 441, make 441 the reference and leave the input out.
        if (!haveReference && member->getNumOutputChannels(outputs) && outputs > 0) {
            reference = frames;
            haveReference = true;
        }
        opened.push_back({ member, frames });
    }
    for (const Opened& entry : opened)
        entry.member->close();
    for (const Opened& entry : opened) {
        if (haveReference && entry.frames == reference)
            group->addMember(entry.member);
        else
            delete entry.member;
    }
    // Without a reference the loop above has deleted all the members, so the group is empty here.
    if (haveReference)
        addDevice(group);
    else
        delete group;
}

namespace {

// False when the cast fails, so a group has to be asked through its members.
bool runsLostStream(AudioDevice* device)
{
    auto* own = dynamic_cast<WASAPIDevice*>(device);
    return own != nullptr && own->streamLost();
}

} // namespace

void WASAPIDriver::removeLostDevices()
{
    QV::GP::ScopedCriticalSection guard(lock);
    // Goes from the back, so removing entry i leaves the indexes still to be visited unchanged.
    for (size_t i = devices.size(); i-- > 0;) {
        bool lost = runsLostStream(devices[i]->getDevice());
        if (auto* group = dynamic_cast<AggregatedDeviceOS<EndpointId>*>(devices[i]))
            for (auto* member : group->getMemberItems())
                lost = lost || runsLostStream(member->getDevice());
        if (lost)
            removeDevice(i);
    }
}

void WASAPIDriver::exit()
{
    enumerator.reset();
    AudioDriver<EndpointId>::exit();
}

} // namespace QV::QSA
