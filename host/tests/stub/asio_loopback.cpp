// The loopback ASIO driver module for the tests: a driver without hardware
// whose behaviour the test sets through asioLoopbackSettings() (reached by
// loading the same module again, which gives the same copy). A tick plays
// one buffer: the host's buffer switch for the next half, after which every
// output channel's half is copied into the input channel of the same number,
// so the next tick hands the host what it played (equal sample types only).

#include "host/asio_driver_api.h"

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {

// The fields before the "Recorded" mark steer the driver, those after it are written by the
// driver. The struct is defined in this source and handed out by pointer, so a reader in another
// module needs the same fields in the same order.
struct AsioLoopbackSettings {
    int32_t inputs;
    int32_t outputs;
    int32_t sampleType; // of every channel
    int32_t preferredFrames;
    int32_t inputLatency;
    int32_t outputLatency;
    double sampleRate;
    int32_t initAnswer; // 1 is success
    int32_t failCreate;
    int32_t failStart;
    int32_t nullBufferAt; // entry whose second half is left null, or -1
    int32_t panelSendsReset;
    // Recorded.
    int32_t createBuffersCalls;
    int32_t lastEntryCount;
    int32_t lastBufferSize;
    int32_t controlPanelCalls;
    int32_t outputReadyCalls;
    int32_t startCalls;
    int32_t liveObjects;
};
}

namespace {

// One copy serves all driver objects. It starts zeroed, so until the test sets it, init answers 0
// and entry 0 gets a null second half.
AsioLoopbackSettings settings;

struct Loopback {
    std::vector<AsioBufferInfo> infos;
    // Two byte blocks per entry: the halves of entry i are at 2 * i and 2 * i + 1.
    std::vector<std::vector<unsigned char>> storage;
    const AsioCallbacks* callbacks = nullptr;
    int32_t frames = 0;
    // The half the next tick plays, 0 or 1.
    int32_t half = 0;
    bool started = false;
};

// Objects in creation order, not owned here; release() both takes an object out and deletes it.
std::vector<Loopback*> live;

// Bytes per sample. A type of 16 or more has the size of the type 16 below it: 17 becomes 1, which
// is 3 bytes. Types not listed count as 4 bytes.
int32_t bytesOf(int32_t type)
{
    switch (type >= 16 ? type - 16 : type) {
    case 0:
        return 2;
    case 1:
        return 3;
    case 4:
        return 8;
    default:
        return 4;
    }
}

Loopback* self(void* driver) { return static_cast<Loopback*>(driver); }

void* create(const char*)
{
    // A refused creation returns before anything is counted, so liveObjects covers real objects
    // only.
    if (settings.failCreate != 0)
        return nullptr;
    auto* d = new Loopback;
    live.push_back(d);
    ++settings.liveObjects;
    return d;
}

void release(void* driver)
{
    // The object leaves the list before it is deleted, so asioLoopbackObject() can't hand out a
    // dangling pointer. It was added once, so a single entry goes.
    for (size_t i = 0; i < live.size(); ++i)
        if (live[i] == driver)
            live.erase(live.begin() + long(i));
    --settings.liveObjects;
    delete self(driver);
}

int32_t init(void*, void*) { return settings.initAnswer; }

int32_t start(void* driver)
{
    // Counted before the failure check, so refused starts are included.
    ++settings.startCalls;
    if (settings.failStart != 0)
        return kAsioError;
    self(driver)->started = true;
    return kAsioOk;
}

int32_t stop(void* driver)
{
    // Buffers, callbacks and the current half stay, so a later start goes on with the half that
    // was due.
    self(driver)->started = false;
    return kAsioOk;
}

int32_t getChannels(void*, int32_t* inputs, int32_t* outputs)
{
    *inputs = settings.inputs;
    *outputs = settings.outputs;
    return kAsioOk;
}

int32_t getLatencies(void*, int32_t* input, int32_t* output)
{
    *input = settings.inputLatency;
    *output = settings.outputLatency;
    return kAsioOk;
}

int32_t getBufferSize(void*, int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity)
{
    *minimum = 16;
    *maximum = 8192;
    *preferred = settings.preferredFrames;
    *granularity = 1;
    return kAsioOk;
}

int32_t canSampleRate(void*, double rate) { return rate == 44100.0 || rate == 48000.0 ? kAsioOk : kAsioError; }

int32_t getSampleRate(void*, double* rate)
{
    *rate = settings.sampleRate;
    return kAsioOk;
}

int32_t setSampleRate(void*, double rate)
{
    // Stored without asking canSampleRate. The value is shared: getSampleRate on any object
    // returns it, and ticks with time information pass it on.
    settings.sampleRate = rate;
    return kAsioOk;
}

int32_t getClockSources(void*, AsioClockSource* sources, int32_t* count)
{
    // On entry count is the room in the caller's array, on success the number of entries filled.
    // Too little room leaves it unchanged.
    if (*count < 2)
        return kAsioError;
    const char* names[2] = { "Internal", "Word Clock" };
    for (int32_t i = 0; i < 2; ++i) {
        // Clearing first matters for the name: strncpy stops one byte short of the field, so the
        // last byte stays the terminating zero.
        std::memset(&sources[i], 0, sizeof sources[i]);
        sources[i].index = i;
        sources[i].isCurrentSource = i == 1;
        std::strncpy(sources[i].name, names[i], sizeof sources[i].name - 1);
    }
    *count = 2;
    return kAsioOk;
}

int32_t setClockSource(void*, int32_t index) { return index == 0 || index == 1 ? kAsioOk : kAsioError; }

int32_t getSamplePosition(void*, int64_t* position, int64_t* systemTime)
{
    *position = 0;
    *systemTime = 0;
    return kAsioOk;
}

int32_t getChannelInfo(void*, AsioChannelInfo* info)
{
    // The caller sets isInput and channel before the call. Channel numbers start at 0 but names at
    // 1, so input 0 is "Loop In 1".
    const int32_t count = info->isInput != 0 ? settings.inputs : settings.outputs;
    if (info->channel < 0 || info->channel >= count)
        return kAsioError;
    info->type = settings.sampleType;
    std::snprintf(info->name, sizeof info->name, "%s %d", info->isInput != 0 ? "Loop In" : "Loop Out",
        int(info->channel + 1));
    return kAsioOk;
}

// Gives each entry two halves, writes their addresses into the caller's array and keeps a copy of
// the entries, so ticks don't depend on that array. Calling it again drops the previous buffers
// and starts from half 0.
int32_t createBuffers(void* driver, AsioBufferInfo* infos, int32_t count, int32_t frames, const AsioCallbacks* callbacks)
{
    Loopback* d = self(driver);
    ++settings.createBuffersCalls;
    settings.lastEntryCount = count;
    settings.lastBufferSize = frames;
    d->infos.assign(infos, infos + count);
    d->storage.clear();
    d->storage.reserve(size_t(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
        for (int h = 0; h < 2; ++h) {
            // The fill isn't zero, so a half that nobody wrote differs from silence.
            d->storage.emplace_back(size_t(frames) * size_t(bytesOf(settings.sampleType)), 0x5A);
            // The storage exists even for the half reported as null, so the two-blocks-per-entry
            // layout holds.
            infos[i].buffers[h] = (i == settings.nullBufferAt && h == 1) ? nullptr : d->storage.back().data();
        }
        d->infos[size_t(i)] = infos[i];
    }
    // Only the pointer is kept, so the host's callback table must live until disposeBuffers.
    d->callbacks = callbacks;
    d->frames = frames;
    d->half = 0;
    return kAsioOk;
}

int32_t disposeBuffers(void* driver)
{
    Loopback* d = self(driver);
    d->infos.clear();
    d->storage.clear();
    // A null here makes a tick answer -1 even if the object is still marked as started.
    d->callbacks = nullptr;
    return kAsioOk;
}

int32_t controlPanel(void* driver)
{
    ++settings.controlPanelCalls;
    Loopback* d = self(driver);
    // The reset request reaches the host inside its own controlPanel call, on the same thread, and
    // only while buffers exist.
    if (settings.panelSendsReset != 0 && d->callbacks != nullptr)
        d->callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
    return kAsioOk;
}

int32_t outputReady(void*)
{
    ++settings.outputReadyCalls;
    return kAsioOk;
}

// The entries are matched by position, so their order has to follow the declaration of
// AsioDriverTable.
const AsioDriverTable kTable = { &create, &release, &init, &start, &stop, &getChannels, &getLatencies,
    &getBufferSize, &canSampleRate, &getSampleRate, &setSampleRate, &getClockSources, &setClockSource,
    &getSamplePosition, &getChannelInfo, &createBuffers, &disposeBuffers, &controlPanel, &outputReady };

} // namespace

extern "C" {

__attribute__((visibility("default"))) const AsioDriverTable* asioDriverEntry(void) { return &kTable; }

__attribute__((visibility("default"))) AsioLoopbackSettings* asioLoopbackSettings(void) { return &settings; }

// The driver object `index` (creation order among the live ones), or null.
__attribute__((visibility("default"))) void* asioLoopbackObject(int32_t index)
{
    return index >= 0 && size_t(index) < live.size() ? live[size_t(index)] : nullptr;
}

// Plays one buffer of a started object through the plain (timeInfo 0) or
// the time-information buffer switch; the half used is answered, -1 when the
// object does not run.
__attribute__((visibility("default"))) int32_t asioLoopbackTick(void* driver, int32_t timeInfo)
{
    Loopback* d = self(driver);
    if (d == nullptr || !d->started || d->callbacks == nullptr)
        return -1;
    // The callback runs on the thread that called the tick. It is over before the copy below, so
    // the copy sees what the host has just written.
    const int32_t half = d->half;
    if (timeInfo != 0) {
        AsioTime time {};
        time.flags = kAsioSampleRateValid;
        time.sampleRate = settings.sampleRate;
        d->callbacks->bufferSwitchTimeInfo(&time, half, 1);
    } else {
        d->callbacks->bufferSwitch(half, 1);
    }
    const size_t bytes = size_t(d->frames) * size_t(bytesOf(settings.sampleType));
    for (const auto& out : d->infos) {
        if (out.isInput != 0)
            continue;
        // Output half h goes to input half 1 - h: after a tick on half 0, output 3 is in half 1 of
        // input 3, which the host reads in the next tick. Null halves are skipped.
        for (const auto& in : d->infos)
            if (in.isInput != 0 && in.channelNum == out.channelNum && out.buffers[half] != nullptr
                && in.buffers[1 - half] != nullptr)
                std::memcpy(in.buffers[1 - half], out.buffers[half], bytes);
    }
    d->half = 1 - half;
    return half;
}
}
