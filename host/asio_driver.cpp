/*
 * Finds the ASIO drivers registered on the machine, loads their modules and runs them as audio
 * devices. The ASIODriver constructor turns registry entries into a linked list of records, and
 * the devices made by init find their record again by index. open claims a callback slot and the
 * record's driver object, start creates the driver's double buffers and the converters, and stop
 * and close undo these in reverse. While running, the driver's callbacks convert inputs, call
 * processAudio and convert outputs. Control calls and callbacks meet at `lock` and
 * `callbacksActive`; reset requests are posted and return through handleEvent.
 */
#include "host/asio_driver.h"

#include "host/audio_engine.h"
#include "platform/registry/registry_store.h"
#include "varave/gp/text_encoding.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace QV::QSA {

namespace {

namespace reg = platform::registry;

constexpr const char* kFullDuplexName = "ASIO DirectX Full Duplex Driver";
// A registry key with a longer name is skipped altogether, whereas the texts limited by the next
// two constants are cut to size.
constexpr size_t kMaxKeyName = 127;
constexpr size_t kMaxText = 255;
constexpr size_t kMaxServerPath = 511;
constexpr uint32_t kAsioFallbackRate = 44100;

// The open devices by callback slot. Changed on the GUI thread only.
ASIODevice* asioCallbackOwners[ASIODevice::kCallbackSlots] = {};

// A text value of a key, as UTF-8, cut to `limit` bytes; false when the
// value is missing or is no text.
bool readAsioText(const reg::Key& key, const char* name, size_t limit, std::string& out)
{
    reg::Value value;
    // On failure `out` keeps its old content, so the caller has to supply its own fallback, as the
    // constructor does for a missing description.
    if (key.queryValue(name, value) != reg::Status::ok || !reg::isTextType(value.type))
        return false;
    out = reg::utf8FromUtf16(reg::textFromValueData(value.data));
    if (out.size() > limit)
        out.resize(limit);
    return true;
}

bool fileExists(const std::string& path)
{
    // A directory or other non-regular file counts as missing, so a class registered with one
    // yields no driver.
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Letter case aside, as the system compares names and paths (ASCII only).
bool equalFolded(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The driver module a class id is registered with, or empty: the first
// sub-key of the class list whose name matches without regard to case
// decides.
std::string registeredServer(const std::string& classId)
{
    reg::Key classes;
    if (reg::Key::open(reg::Hive::localMachine, reg::View::bits64, "software\\classes\\clsid", false, classes)
        != reg::Status::ok)
        return {};
    std::string name;
    for (size_t i = 0; classes.subKeyName(i, name) == reg::Status::ok; ++i) {
        if (!equalFolded(name, classId))
            continue;
        reg::Key server;
        std::string path;
        if (classes.openSubKey(name + "\\InprocServer32", false, server) != reg::Status::ok
            || !readAsioText(server, "", kMaxServerPath, path) || !fileExists(path))
            return {};
        return path;
    }
    return {};
}

// Sample types: bytes per sample and the kind asked of the converters; 0
// bytes for a type the device does not take.
struct SampleKind {
    uint32_t bytes = 0;
    bool isFloat = false;
};

SampleKind sampleKindOf(int32_t type) noexcept
{
    // Codes from 16 up are folded once onto the codes from 0, so 19 becomes 3 and gives 4 float
    // bytes, just as 3 does. Codes without a case, such as 5 or a negative one, end with 0 bytes,
    // on which start refuses an output and leaves an input unconverted.
    const int32_t t = type >= 16 ? type - 16 : type;
    switch (t) {
    case 0:
        return { 2, false };
    case 1:
        return { 3, false };
    case 2:
    case 8:
    case 9:
    case 10:
    case 11:
        return { 4, false };
    case 3:
        return { 4, true };
    case 4:
        return { 8, true };
    default:
        return {};
    }
}

std::unique_ptr<QV::AB::SampleConverter> converterFor(SampleKind kind, bool toDevice)
{
    // 64-bit float has its own ready-made converters; the other kinds go through the general
    // constructor below.
    if (kind.isFloat && kind.bytes == 8)
        return std::make_unique<QV::AB::SampleConverter>(
            toDevice ? QV::AB::SampleConverter::float32ToFloat64() : QV::AB::SampleConverter::float64ToFloat32());
    // The constructor arguments describe the source first and the destination second, and the
    // engine's side is 32-bit float in both directions. A 3-byte integer output therefore converts
    // from float 32 to integer 24.
    const auto bits = int32_t(kind.bytes * 8);
    if (toDevice)
        return std::make_unique<QV::AB::SampleConverter>(1, false, true, 32, 1, false, kind.isFloat, bits);
    return std::make_unique<QV::AB::SampleConverter>(1, false, kind.isFloat, bits, 1, false, true, 32);
}

// The buffer and rate callbacks carry nothing that tells which device they are for, so each slot K
// gets its own set of static functions with the slot number compiled in. A callback that finds its
// slot empty does nothing and answers 0 or null.
template <int K> struct SlotCallbacks {
    static ASIODevice* owner() noexcept { return asioCallbackOwners[K]; }
    static void bufferSwitch(int32_t half, int32_t)
    {
        if (ASIODevice* d = owner())
            d->bufferSwitch(half);
    }
    static void sampleRateDidChange(double rate)
    {
        if (ASIODevice* d = owner())
            d->sampleRateDidChange(rate);
    }
    static int32_t asioMessage(int32_t selector, int32_t value, void*, double*)
    {
        ASIODevice* d = owner();
        return d != nullptr ? d->asioMessage(selector, value) : 0;
    }
    static AsioTime* bufferSwitchTimeInfo(AsioTime* time, int32_t half, int32_t)
    {
        ASIODevice* d = owner();
        return d != nullptr ? d->bufferSwitchTimeInfo(time, half) : nullptr;
    }
    static constexpr AsioCallbacks set { &bufferSwitch, &sampleRateDidChange, &asioMessage, &bufferSwitchTimeInfo };
};

template <size_t... K> constexpr std::array<AsioCallbacks, sizeof...(K)> callbackSets(std::index_sequence<K...>)
{
    return { SlotCallbacks<int(K)>::set... };
}
// These sets have static storage, so the address passed to createBuffers stays valid for as long
// as a driver may hold it.
constexpr auto kCallbackSets = callbackSets(std::make_index_sequence<ASIODevice::kCallbackSlots>());

// A table with a missing entry would be called through a null pointer.
bool tableComplete(const AsioDriverTable* t) noexcept
{
    return t != nullptr && t->create && t->release && t->init && t->start && t->stop && t->getChannels
        && t->getLatencies && t->getBufferSize && t->canSampleRate && t->getSampleRate && t->setSampleRate
        && t->getClockSources && t->setClockSource && t->getSamplePosition && t->getChannelInfo && t->createBuffers
        && t->disposeBuffers && t->controlPanel && t->outputReady;
}

// getSampleRates tries the rates in this order, so its result is ascending. A rate that is not
// listed here is not reported, although setSampleRate still accepts it when the driver does.
constexpr unsigned kProbeRates[] = { 11025, 12000, 22050, 24000, 44100, 48000, 88200, 96000, 176400, 192000 };

unsigned truncateRate(double rate) noexcept
{
    // Written as a negated comparison so that NaN also ends up as 0, along with negative rates and
    // those below 1. The upper clamp is needed because converting an out-of-range double to
    // unsigned is undefined; 44100.9 simply becomes 44100.
    if (!(rate >= 1.0))
        return 0;
    return rate >= 4294967295.0 ? 4294967295u : unsigned(rate);
}

} // namespace

bool parseGuid(const std::string& text, std::array<uint8_t, 16>& out) noexcept
{
    // Cleared first, so text that fails any check below leaves 16 zero bytes behind together with
    // the false result.
    out.fill(0);
    std::string t = text;
    // 38 characters are the 36 of the plain form plus the two braces; both forms are accepted.
    if (t.size() == 38 && t.front() == '{' && t.back() == '}')
        t = t.substr(1, 36);
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        return false;
    std::string hex;
    for (size_t i = 0; i < t.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(t[i])))
            return false;
        hex += t[i];
    }
    uint8_t bytes[16];
    // stoi cannot throw here, because every character in `hex` has passed isxdigit and there are
    // exactly 32 of them.
    for (int i = 0; i < 16; ++i)
        bytes[i] = uint8_t(std::stoi(hex.substr(size_t(i) * 2, 2), nullptr, 16));
    // Data1..Data3 are stored little-endian, Data4 as written.
    const int order[16] = { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
    // Text beginning 01020304-0506-0708 gives the bytes 04 03 02 01 06 05 08 07; the remaining
    // eight keep their written order.
    for (int i = 0; i < 16; ++i)
        out[size_t(i)] = bytes[order[i]];
    return true;
}

// ---- ASIODriver ------------------------------------------------------------

ASIODriver::ASIODriver(AudioEngine* engine)
    : AudioDriver<int>(engine)
{
    reg::Key asio;
    if (reg::Key::open(reg::Hive::localMachine, reg::View::bits64, "software\\asio", false, asio) != reg::Status::ok)
        return;
    // `tail` points at the empty link where the next record goes, so records keep registry order
    // without a walk to the end of the list.
    std::unique_ptr<ASIODriverRecord>* tail = &records;
    std::string keyName;
    for (size_t i = 0; asio.subKeyName(i, keyName) == reg::Status::ok; ++i) {
        if (keyName.size() > kMaxKeyName)
            continue;
        reg::Key entry;
        std::string classId;
        if (asio.openSubKey(keyName, false, entry) != reg::Status::ok || !readAsioText(entry, "clsid", kMaxText, classId))
            continue;
        // The class id is matched as text, apart from letter case, so the braces have to be
        // written the same way in both registry places.
        const std::string server = registeredServer(classId);
        if (server.empty())
            continue;
        auto record = std::make_unique<ASIODriverRecord>();
        // The module stands in for the class's server: one that does not
        // load or exports no driver table is no driver.
        if (!record->module.open(server))
            continue;
        const auto entryPoint = reinterpret_cast<AsioDriverEntry>(record->module.symbol(ASIO_DRIVER_ENTRY_NAME));
        record->table = entryPoint != nullptr ? entryPoint() : nullptr;
        if (!tableComplete(record->table))
            continue;
        // Counted only once the module and table have been accepted, so indices run from 0 without
        // gaps, and init can loop up to recordCount.
        record->index = recordCount++;
        record->classIdText = classId;
        // The result is not tested: a class id that does not parse keeps its record with a zeroed
        // binary id, and open creates the driver from the text form.
        parseGuid(classId, record->classId);
        if (!readAsioText(entry, "description", kMaxText, record->name))
            record->name = keyName;
        *tail = std::move(record);
        tail = &(*tail)->next;
    }
}

ASIODriver::~ASIODriver()
{
    // Driver objects go before any record does, because the release function lives in the module
    // the record holds. Objects already given back by a device were set to null in releaseObject
    // and are not released twice.
    for (ASIODriverRecord* r = records.get(); r != nullptr; r = r->next.get()) {
        if (r->driverObject != nullptr)
            r->table->release(r->driverObject);
        r->driverObject = nullptr;
    }
    // Unlinks iteratively: a long list must not recurse through destructors.
    while (records)
        records = std::move(records->next);
}

std::unique_ptr<BaseDriver> ASIODriver::create(AudioEngine* engine) { return std::make_unique<ASIODriver>(engine); }

std::string ASIODriver::getName() { return "ASIO"; }

bool ASIODriver::init()
{
    for (int32_t i = 0; i < recordCount; ++i) {
        // The device gets the head of the list and an index, not its own record, so the list must
        // outlive the devices. Leaving out the full-duplex entry does not renumber the others.
        auto* device = new ASIODevice(this, records.get(), i);
        if (device->getName() == kFullDuplexName) {
            delete device;
            continue;
        }
        addDevice(device);
    }
    return true;
}

// ---- ASIODevice ------------------------------------------------------------

ASIODevice::ASIODevice(BaseDriver* driver, ASIODriverRecord* records, int32_t driverIndex) noexcept
    : AudioDeviceOS<int>(driver)
    , driverIndex(driverIndex)
    , records(records)
{
}

ASIODevice::~ASIODevice()
{
    // close returns without effect while the device is running, so stop has to come first or the
    // driver object would stay in use.
    if (running)
        stop();
    close();
}

const AsioCallbacks& ASIODevice::callbacksOf(int slot) noexcept { return kCallbackSets[size_t(slot)]; }

ASIODriverRecord* ASIODevice::findRecord() const noexcept
{
    for (ASIODriverRecord* r = records; r != nullptr; r = r->next.get())
        if (r->index == driverIndex)
            return r;
    return nullptr;
}

std::string ASIODevice::getName()
{
    const ASIODriverRecord* record = findRecord();
    std::string name = record != nullptr ? record->name : std::string();
    // Names of 128 bytes or more become 124 bytes plus three dots, 127 in total.
    if (name.size() >= 128)
        name = name.substr(0, 124) + "...";
    return name;
}

// Also serves as the clean-up of a half-finished open, so each part is checked before it is
// undone. The owner entry is emptied before the lock is destroyed, so that a later callback finds
// no device instead of a dead lock.
void ASIODevice::freeSlot() noexcept
{
    if (callbackSlot >= 0 && asioCallbackOwners[callbackSlot] == this)
        asioCallbackOwners[callbackSlot] = nullptr;
    callbackSlot = -1;
    if (lockCreated)
        lock.destroy();
    lockCreated = false;
}

void ASIODevice::releaseObject() noexcept
{
    ASIODriverRecord* record = findRecord();
    if (asioDriver != nullptr && table != nullptr)
        table->release(asioDriver);
    // Clearing the record's pointer is what lets a later open succeed, since open refuses a record
    // whose driver object is still set.
    if (record != nullptr && record->driverObject == asioDriver)
        record->driverObject = nullptr;
    asioDriver = nullptr;
    table = nullptr;
}

// Takes the lock, a callback slot, the record and the driver object in that order; each failure
// gives back what was taken so far, so open can be tried again.
bool ASIODevice::open()
{
    if (isOpen() || lockCreated)
        return false;
    if (!lock.create())
        return false;
    lockCreated = true;
    for (int k = 0; k < kCallbackSlots; ++k) {
        if (asioCallbackOwners[k] == nullptr) {
            asioCallbackOwners[k] = this;
            callbackSlot = k;
            break;
        }
    }
    // All slots belong to other open devices, so at most kCallbackSlots devices can be open at
    // once.
    if (callbackSlot < 0) {
        freeSlot();
        return false;
    }
    ASIODriverRecord* record = findRecord();
    // A record carries one driver object at a time; a non-null one means it is already in use.
    if (record == nullptr || record->driverObject != nullptr || record->table == nullptr) {
        freeSlot();
        return false;
    }
    void* object = record->table->create(record->classIdText.c_str());
    if (object == nullptr) {
        freeSlot();
        return false;
    }
    record->driverObject = object;
    asioDriver = object;
    table = record->table;
    // init reports success as 1, unlike the calls whose answer is compared with kAsioOk.
    if (table->init(asioDriver, nullptr) != 1) {
        releaseObject();
        freeSlot();
        return false;
    }
    return true;
}

void ASIODevice::close()
{
    if (running || !isOpen())
        return;
    releaseObject();
    freeSlot();
}

bool ASIODevice::channelCounts(int32_t& inputs, int32_t& outputs) noexcept
{
    inputs = outputs = 0;
    if (!isOpen() || table->getChannels(asioDriver, &inputs, &outputs) != kAsioOk)
        return false;
    return true;
}

bool ASIODevice::getNumOutputChannels(int& count) noexcept
{
    count = 0;
    int32_t in = 0, out = 0;
    if (!channelCounts(in, out) || out < 0)
        return false;
    // Only a negative count is a failure. Zero is a valid answer, and start refuses only when both
    // directions have none.
    count = std::min(out, kMaxChannels);
    return true;
}

bool ASIODevice::getNumInputChannels(int& count) noexcept
{
    count = 0;
    int32_t in = 0, out = 0;
    if (!channelCounts(in, out) || in < 0)
        return false;
    count = std::min(in, kMaxChannels);
    return true;
}

bool ASIODevice::setActive(bool outputSide, unsigned index, bool active)
{
    if (!isOpen())
        return false;
    // start asks the driver for buffers only for channels that are not silent, so a running device
    // has to stop and start again for a switch to take effect.
    const bool wasRunning = running;
    if (wasRunning)
        stop();
    const bool changed = outputSide ? AudioDevice::setOutputChannelActive(index, active)
                                    : AudioDevice::setInputChannelActive(index, active);
    if (!changed)
        return false;
    return wasRunning ? start() : true;
}

bool ASIODevice::setOutputChannelActive(unsigned index, bool active) { return setActive(true, index, active); }
bool ASIODevice::setInputChannelActive(unsigned index, bool active) { return setActive(false, index, active); }

bool ASIODevice::getOutputChannelName(unsigned index, std::string& name)
{
    AsioChannelInfo info {};
    // Clamped so that a huge index does not turn into a negative channel number.
    info.channel = int32_t(std::min<unsigned>(index, INT32_MAX));
    info.isInput = 0;
    if (isOpen() && table->getChannelInfo(asioDriver, &info) == kAsioOk) {
        // The name may fill the whole array without a terminating zero, so strnlen bounds the
        // read.
        name = QV::GP::makeStringFromEncoding(info.name, strnlen(info.name, sizeof info.name), QV::GP::kEncodingWindows1252);
        return true;
    }
    return AudioDevice::getOutputChannelName(index, name);
}

bool ASIODevice::getInputChannelName(unsigned index, std::string& name)
{
    AsioChannelInfo info {};
    info.channel = int32_t(std::min<unsigned>(index, INT32_MAX));
    info.isInput = 1;
    if (isOpen() && table->getChannelInfo(asioDriver, &info) == kAsioOk) {
        name.assign(info.name, strnlen(info.name, sizeof info.name));
        return true;
    }
    return AudioDevice::getInputChannelName(index, name);
}

bool ASIODevice::getSampleRates(std::vector<unsigned>& rates)
{
    rates.clear();
    if (!isOpen())
        return false;
    for (const unsigned rate : kProbeRates)
        if (table->canSampleRate(asioDriver, double(rate)) == kAsioOk)
            rates.push_back(rate);
    return true;
}

bool ASIODevice::getSampleRate(unsigned& rate) noexcept
{
    rate = 0;
    double value = 0.0;
    if (!isOpen() || table->getSampleRate(asioDriver, &value) != kAsioOk)
        return false;
    rate = truncateRate(value);
    return true;
}

bool ASIODevice::setSampleRate(unsigned rate)
{
    // Refused while running, because the buffers and the period timing in use belong to the
    // current run.
    if (!isOpen() || running)
        return false;
    return table->canSampleRate(asioDriver, double(rate)) == kAsioOk
        && table->setSampleRate(asioDriver, double(rate)) == kAsioOk;
}

bool ASIODevice::getClockSources(std::vector<std::string>& names)
{
    names.clear();
    if (!isOpen())
        return false;
    AsioClockSource sources[32] {};
    // On the way in this is the room in the array, on the way out the driver's number of sources.
    // The clamp below keeps the loop inside the 32 entries whatever the driver answers.
    int32_t count = 32;
    if (table->getClockSources(asioDriver, sources, &count) != kAsioOk)
        return false;
    count = std::clamp(count, 0, 32);
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(sources[i].name, strnlen(sources[i].name, sizeof sources[i].name));
    return true;
}

bool ASIODevice::getClockSource(int& index)
{
    index = 0;
    if (!isOpen())
        return false;
    AsioClockSource sources[32] {};
    int32_t count = 32;
    if (table->getClockSources(asioDriver, sources, &count) != kAsioOk)
        return false;
    count = std::clamp(count, 0, 32);
    for (int32_t i = 0; i < count; ++i) {
        if (sources[i].isCurrentSource != 0) {
            index = i;
            return true;
        }
    }
    return false;
}

bool ASIODevice::setClockSource(int index)
{
    return isOpen() && !running && table->setClockSource(asioDriver, index) == kAsioOk;
}

bool ASIODevice::hasClockSources()
{
    std::vector<std::string> names;
    // A single source leaves nothing to choose, so it counts as having none.
    return getClockSources(names) && names.size() >= 2;
}

bool ASIODevice::getBufferSize(int& frames) noexcept
{
    frames = 0;
    if (!isOpen())
        return false;
    // bufferFrames is non-zero only during a run, and the size of that run then wins over what the
    // driver would now prefer. Stopped, the answer is the driver's preferred size, limited to
    // kMaxBufferFrames.
    if (bufferFrames != 0) {
        frames = int(bufferFrames);
        return true;
    }
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (table->getBufferSize(asioDriver, &minimum, &maximum, &preferred, &granularity) != kAsioOk || preferred < 1)
        return false;
    frames = std::min(preferred, kMaxBufferFrames);
    return true;
}

// start takes its size from getBufferSize, that is from the driver's preference, so the size
// cannot be set from this side.
bool ASIODevice::setBufferSize(int&) { return false; }
bool ASIODevice::canSetBufferSize() { return false; }

bool ASIODevice::getBufferSizeLimits(int& minimum, int& maximum)
{
    minimum = maximum = 0;
    return false;
}

bool ASIODevice::getLatencies(unsigned& input, unsigned& output)
{
    input = output = 0;
    int32_t in = 0, out = 0;
    int frames = 0;
    if (!isOpen() || table->getLatencies(asioDriver, &in, &out) != kAsioOk || !getBufferSize(frames))
        return false;
    input = unsigned(std::max(in, 0));
    // One buffer is taken off the driver's output figure: 1000 frames with a 512-frame buffer give
    // 488, and 300 frames give 0, not a negative number. getOutputLatency returns the figure
    // without this deduction.
    output = unsigned(std::max(int64_t(std::max(out, 0)) - frames, int64_t(0)));
    return true;
}

bool ASIODevice::getOutputLatency(unsigned& frames)
{
    frames = 0;
    int32_t in = 0, out = 0;
    if (!isOpen() || table->getLatencies(asioDriver, &in, &out) != kAsioOk)
        return false;
    frames = unsigned(std::max(out, 0));
    return true;
}

// Needs an open driver with created buffers. The list is emptied as well, since its pointers lead
// into memory the driver has just taken back.
void ASIODevice::disposeBuffers() noexcept
{
    table->disposeBuffers(asioDriver);
    bufferInfos.clear();
}

// Writes silence to both halves of each output buffer, for example 512 * 3 = 1536 bytes per half
// for 24-bit samples. With bufferFrames or bytesPerSample still 0 it clears nothing, so start sets
// them first.
void ASIODevice::clearOutputHalves() noexcept
{
    for (const auto& info : bufferInfos)
        if (info.isInput == 0)
            for (void* half : info.buffers)
                if (half != nullptr)
                    std::memset(half, 0, size_t(bufferFrames) * bytesPerSample);
}

bool ASIODevice::start()
{
    if (!isOpen() || running)
        return false;
    // Comes first because the combined channel counts and silent flags read below belong to the
    // prepared input and output blocks.
    if (!prepareBuffers())
        return false;
    int inputs = 0, outputs = 0, frames = 0;
    if (!getNumInputChannels(inputs) || !getNumOutputChannels(outputs) || (inputs == 0 && outputs == 0)
        || !getBufferSize(frames))
        return false;

    bufferInfos.clear();
    const uint32_t outBlock = std::min<uint32_t>(output.channelCount, uint32_t(outputs));
    const uint32_t inBlock = std::min<uint32_t>(input.channelCount, uint32_t(inputs));
    // Silent channels get no driver buffer. With outputs 0 to 3 and 1 silent, the list holds 0, 2
    // and 3, so the callbacks must go by channelNum and not by position in the list.
    for (uint32_t i = 0; i < outBlock; ++i)
        if (!output.isChannelSilent(i))
            bufferInfos.push_back({ 0, int32_t(i), { nullptr, nullptr } });
    for (uint32_t j = 0; j < inBlock; ++j)
        if (!input.isChannelSilent(j))
            bufferInfos.push_back({ 1, int32_t(j), { nullptr, nullptr } });

    // The driver fills in the two half pointers of each entry. When this call fails there are no
    // buffers to dispose of, so only the list is cleared; later failures go through `fail`.
    if (table->createBuffers(asioDriver, bufferInfos.data(), int32_t(bufferInfos.size()), frames,
            &callbacksOf(callbackSlot))
        != kAsioOk) {
        bufferInfos.clear();
        return false;
    }
    const auto fail = [this]() {
        disposeBuffers();
        inputConverter.reset();
        outputConverter.reset();
        bufferFrames = bytesPerSample = inputBytesPerSample = 0;
        return false;
    };
    // The callback and clearOutputHalves work on both halves, and the callback does not test the
    // pointers, so a missing half has to stop the start here.
    for (const auto& info : bufferInfos)
        if (info.buffers[0] == nullptr || info.buffers[1] == nullptr)
            return fail();

    // The type of output channel 0 stands for all outputs, and below, that of input channel 0 for
    // all inputs.
    AsioChannelInfo outInfo {};
    outInfo.channel = 0;
    outInfo.isInput = 0;
    const SampleKind outKind
        = table->getChannelInfo(asioDriver, &outInfo) == kAsioOk ? sampleKindOf(outInfo.type) : SampleKind {};
    if (outKind.bytes == 0)
        return fail();
    outputConverter = converterFor(outKind, true);
    if (inputs > 0) {
        AsioChannelInfo inInfo {};
        inInfo.channel = 0;
        inInfo.isInput = 1;
        const SampleKind inKind
            = table->getChannelInfo(asioDriver, &inInfo) == kAsioOk ? sampleKindOf(inInfo.type) : SampleKind {};
        // An input type that is not supported does not prevent the start: without an input
        // converter the callback skips the inputs and still plays.
        if (inKind.bytes != 0) {
            inputConverter = converterFor(inKind, false);
            inputBytesPerSample = inKind.bytes;
        }
    }
    bufferFrames = uint32_t(frames);
    bytesPerSample = outKind.bytes;
    clearOutputHalves();

    // Set before the driver starts, because it may call back from within its start call, and a
    // callback that sees false does no processing.
    callbacksActive = true;
    if (table->start(asioDriver) != kAsioOk) {
        callbacksActive = false;
        return fail();
    }
    running = true;
    return true;
}

void ASIODevice::stop()
{
    if (!running)
        return;
    clearOutputHalves();
    // Entering waits for a callback that is still working. The halves are cleared again
    // afterwards, because that callback may have written sound after the first clearing.
    lock.enter();
    clearOutputHalves();
    callbacksActive = false;
    lock.leave();
    // Converters and buffers go only after the driver has stopped, since callbacks use them. The
    // lock is already released here, and callbacks arriving meanwhile find callbacksActive false
    // and just answer outputReady.
    table->stop(asioDriver);
    inputConverter.reset();
    outputConverter.reset();
    disposeBuffers();
    // Back to 0, so that getBufferSize asks the driver again and the next start picks up a changed
    // size.
    bufferFrames = bytesPerSample = inputBytesPerSample = 0;
    running = false;
}

void ASIODevice::bufferSwitch(int32_t half) noexcept
{
    // Only tried, so the driver's thread does not wait for the control thread. If stop holds the
    // lock, this period goes unprocessed, but the driver is still told that the output is ready.
    const bool taken = lock.tryEnter();
    if (taken && callbacksActive) {
        AsioTime time {};
        // The sample-rate flag stays clear, so bufferSwitchTimeInfo will ask the driver for the
        // rate itself.
        if (table->getSamplePosition(asioDriver, &time.samplePosition, &time.systemTime) == kAsioOk)
            time.flags = kAsioSystemTimeValid | kAsioSamplePositionValid;
        bufferSwitchTimeInfo(&time, half);
    } else {
        table->outputReady(asioDriver);
    }
    if (taken)
        lock.leave();
}

AsioTime* ASIODevice::bufferSwitchTimeInfo(AsioTime* time, int32_t half) noexcept
{
    const int64_t now = nowMicroseconds();
    // When called from bufferSwitch, the same thread already holds the lock, so it has to be
    // recursive for this second attempt to succeed.
    const bool taken = lock.tryEnter();
    // A half the driver cannot have given is not processed.
    if (!taken || !callbacksActive || (half != 0 && half != 1)) {
        table->outputReady(asioDriver);
        if (taken)
            lock.leave();
        return nullptr;
    }
    // The smallest of the sizes in play, so no side is overrun. An input block with 0 frames is
    // left out of the comparison: 512 driver frames, 0 input and 480 output frames give 480.
    const uint32_t n = std::min({ bufferFrames, input.frames > 0 ? input.frames : bufferFrames, output.frames });
    if (inputConverter) {
        for (const auto& info : bufferInfos) {
            // The list dates from start, so each channel is checked against the block as it is now
            // before its pointer is used.
            if (info.isInput == 0 || uint32_t(info.channelNum) >= input.channelCount || input.channels == nullptr)
                continue;
            const void* source[1] = { info.buffers[half] };
            void* destination[1] = { input.channels[info.channelNum] };
            inputConverter->convertChecked(source, bufferFrames, 0, destination, input.frames, 0, n);
        }
    }
    // The rate comes from the time info if it is flagged valid there, then from the driver, and
    // last from the fallback, so the division below cannot be by zero.
    unsigned rate = 0;
    if (time != nullptr && (time->flags & kAsioSampleRateValid) != 0 && time->sampleRate != 0.0)
        rate = truncateRate(time->sampleRate);
    if (rate == 0) {
        double value = 0.0;
        if (table->getSampleRate(asioDriver, &value) == kAsioOk)
            rate = truncateRate(value);
    }
    if (rate == 0)
        rate = kAsioFallbackRate;
    // 480 frames at 48000 are 10000 microseconds, so the input is stamped 10 ms before now and the
    // output 10 ms after. The product is formed in 64 bits, as 32 bits would overflow from 4295
    // frames on.
    const auto duration = int64_t(uint64_t(n) * 1'000'000 / rate);
    processAudio(now - duration, now + duration);
    // Runs after processAudio, which fills the output block; converting earlier would send the
    // previous period's samples.
    if (outputConverter) {
        for (const auto& info : bufferInfos) {
            if (info.isInput != 0 || uint32_t(info.channelNum) >= output.channelCount || output.channels == nullptr)
                continue;
            const void* source[1] = { output.channels[info.channelNum] };
            void* destination[1] = { info.buffers[half] };
            outputConverter->convertChecked(source, output.frames, 0, destination, bufferFrames, 0, n);
        }
    }
    table->outputReady(asioDriver);
    lock.leave();
    return nullptr;
}

void ASIODevice::sampleRateDidChange(double rate) noexcept
{
    AudioEngine* engine = getEngine();
    // While the control panel is open the change is not passed on from here; showControlPanel
    // compares the rates before and after, and reports the difference once.
    if (!inControlPanel && engine != nullptr)
        engine->sampleRateChanged(this, truncateRate(rate));
}

int32_t ASIODevice::asioMessage(int32_t selector, int32_t value) noexcept
{
    switch (selector) {
    case kAsioSelectorSupported:
        // Here `value` is itself a selector, and the driver is asking whether this device answers
        // it.
        switch (value) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 10:
        case 15:
            return 1;
        default:
            return 0;
        }
    case kAsioEngineVersion:
        return 2;
    case kAsioResetRequest:
        // The control panel reopens the device itself when it returns.
        if (!inControlPanel)
            QV::UIA::postCommand(targetId(), kEventReset);
        return 1;
    case kAsioBufferSizeChange:
        QV::UIA::postCommand(targetId(), kEventBufferSizeChanged);
        return 1;
    case kAsioResyncRequest:
        return 1;
    case kAsioLatenciesChanged:
        QV::UIA::postCommand(targetId(), kEventLatenciesChanged);
        return 1;
    case kAsioSupportsTimeInfo:
        return 1;
    case kAsioSupportsInputMonitor:
        return 1;
    case kAsioOverload:
        return 1;
    default:
        return 0;
    }
}

// The running state is noted before stop clears it. If open fails, the device stays closed and is
// not started.
void ASIODevice::reopen()
{
    const bool wasRunning = running;
    if (wasRunning)
        stop();
    close();
    if (open() && wasRunning)
        start();
}

bool ASIODevice::handleEvent(int32_t code, intptr_t)
{
    if (code != kEventReset && code != kEventBufferSizeChanged && code != kEventLatenciesChanged)
        return false;
    // The device may have been closed between posting and delivery; the event then counts as
    // handled and is dropped.
    if (!isOpen())
        return true;
    if (code == kEventReset) {
        reopen();
        return true;
    }
    // Buffer size and latency changes are both passed to the engine as a buffer size notice.
    int frames = 0;
    AudioEngine* engine = getEngine();
    if (getBufferSize(frames) && engine != nullptr)
        engine->bufferSizeChanged(this, unsigned(frames));
    return true;
}

bool ASIODevice::showControlPanel()
{
    if (!isOpen())
        return false;
    // Stays 0 when the rate cannot be read, so any non-zero rate afterwards counts as a change.
    unsigned before = 0;
    getSampleRate(before);
    inControlPanel = true;
    table->controlPanel(asioDriver);
    inControlPanel = false;
    // Done whether or not anything was changed, because reset requests made while the panel was
    // open were acknowledged without being posted.
    reopen();
    unsigned after = 0;
    AudioEngine* engine = getEngine();
    if (getSampleRate(after) && after != before && engine != nullptr)
        engine->sampleRateChanged(this, after);
    return true;
}

} // namespace QV::QSA
