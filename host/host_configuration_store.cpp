#include "host/host_configuration_store.h"

#include "host/host_midi_device.h"

#include "varave/gp/file_name.h"
#include "varave/gp/registry.h"
#include "varave/gp/storage.h"
#include "varave/gp/stream.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace QV::AB {

using QV::QSA::AudioDevice;

namespace {

// Every value lives in the user's own key.
constexpr int32_t kUserKey = 0;

std::string readText(const char* name)
{
    std::string text;
    QV::GP::readRegistryString(name, "", text, kUserKey);
    return text;
}

void writeText(const char* name, const std::string& text)
{
    QV::GP::writeRegistryString(name, text, kUserKey);
}

void writeAndFlush(const char* name, const std::string& text)
{
    writeText(name, text);
    QV::GP::flushRegistry();
}

// The route of every engine channel of one direction from its value.
bool loadStoredRoutes(InterfaceQSA& host, bool isOutput)
{
    bool all = true;
    for (int i = 0; i < host.getChannelCount(!isOutput); ++i) {
        int32_t channel = -1;
        QV::GP::readRegistryInt(channelValueName(uint32_t(i), isOutput).c_str(), -1, channel, kUserKey);
        all = host.setChannelRoute(i, channel, isOutput) && all;
    }
    return all;
}

void storeRoutes(InterfaceQSA& host, bool isOutput)
{
    for (int i = 0; i < host.getChannelCount(!isOutput); ++i) {
        const std::string name = channelValueName(uint32_t(i), isOutput);
        const int32_t channel = host.getRoute(i, isOutput);
        if (channel == -1)
            QV::GP::deleteRegistryValue(name.c_str(), false);
        else
            QV::GP::writeRegistryInt(name.c_str(), channel, kUserKey);
    }
}

// The stored port list, up to the first incomplete entry (and never past
// kMaxStoredMidiEntries, so that a damaged store cannot make it run on).
std::vector<MidiConfigEntry> readMidiEntries()
{
    std::vector<MidiConfigEntry> entries;
    for (uint32_t n = 0; n < kMaxStoredMidiEntries; ++n) {
        MidiConfigEntry entry;
        QV::GP::readRegistryString(midiEntryValueName(n, "Name").c_str(), "", entry.name, kUserKey);
        QV::GP::readRegistryString(midiEntryValueName(n, "UID").c_str(), "", entry.uniqueId, kUserKey);
        QV::GP::readRegistryInt(midiEntryValueName(n, "PortID").c_str(), kMissingPortId, entry.portId, kUserKey);
        QV::GP::readRegistryInt(midiEntryValueName(n, "Type").c_str(), kMissingPortType, entry.type, kUserKey);
        if (entry.name.empty() || entry.uniqueId.empty() || entry.portId == kMissingPortId ||
            entry.type == kMissingPortType)
            break;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Decimal digits from `pos` on (none gives 0); pos is left after them.
uint32_t readDecimal(const std::string& text, size_t& pos)
{
    uint32_t value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
        value = value * 10 + uint32_t(text[pos++] - '0');
    return value;
}

} // namespace

std::string midiEntryValueName(uint32_t index, const char* field)
{
    return "AB2 MidiDevice" + std::to_string(index) + ' ' + field;
}

std::string channelValueName(uint32_t channel, bool isOutput)
{
    return (isOutput ? "AB2 OutputChannel " : "AB2 InputChannel ") + std::to_string(channel);
}

bool readUserConfigTexts(QV::GP::Stream& stream, UserConfigTexts& texts)
{
    QV::GP::IStorage* storage = stream.storage();
    auto intact = [&] { return storage != nullptr && storage->state() != QV::GP::kStateError; };
    stream.setByteOrder(QV::GP::Stream::kLittleEndian);
    texts.driver = stream.readWideString();
    if (!intact() || texts.driver.empty())
        return false;
    texts.device = stream.readWideString();
    texts.routing = stream.readWideString();
    return intact();
}

bool parseRouting(InterfaceQSA& host, const std::string& text)
{
    for (int i = 0; i < host.getChannelCount(true); ++i)
        host.setChannelRoute(i, -1, false);
    for (int i = 0; i < host.getChannelCount(false); ++i)
        host.setChannelRoute(i, -1, true);
    if (text.empty())
        return false;
    if (text == "none")
        return true;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || (piece[0] != 'I' && piece[0] != 'O'))
            continue;
        size_t pos = 1;
        const uint32_t engineChannel = readDecimal(piece, pos);
        if (pos >= piece.size() || piece[pos] != ' ')
            return false;
        ++pos;
        const uint32_t deviceChannel = readDecimal(piece, pos);
        // Channels past any the host has are refused by the route itself.
        host.setChannelRoute(engineChannel > 0x7FFFFFFFu ? -1 : int(engineChannel),
                             deviceChannel > 0x7FFFFFFFu ? -1 : int(deviceChannel), piece[0] == 'O');
    }
    return true;
}

bool RegistryConfigurationStore::loadRoutingFromRegistry(InterfaceQSA& host, const std::string& storedName)
{
    if (host.hasNoDevice())
        return false;
    const std::string name = storedName.empty() ? readText(kStoredAudioDevice) : storedName;
    if (name != host.storedDeviceName())
        return host.routeByDefault();
    const bool outputs = loadStoredRoutes(host, true);
    const bool inputs = loadStoredRoutes(host, false);
    return outputs && inputs;
}

bool RegistryConfigurationStore::loadUserConfigFile(InterfaceQSA& host, const std::string& path)
{
    if (host.hasNoDevice())
        return false;
    writeAndFlush(kStoredUserConfigFile, "");
    QV::GP::FileStream stream;
    if (!stream.open(QV::GP::FileName(path), QV::GP::kModeRead))
        return false;
    UserConfigTexts texts;
    if (!readUserConfigTexts(stream, texts))
        return false;
    if (texts.driver != host.getDriverName() || texts.device != host.getDeviceName())
        return false;
    if (!parseRouting(host, texts.routing))
        return false;
    writeAndFlush(kStoredUserConfigFile, path);
    return true;
}

bool RegistryConfigurationStore::loadConfiguration(InterfaceQSA& host)
{
    host.setSuspended(true);
    QV::QSA::LockedAudioDevice& holder = host.currentDevice();
    if (holder.isRunning())
        holder.stop();
    holder.close();
    holder.setDevice(nullptr);
    host.resetRouting();

    // Until the device has opened, no device is stored: a device that takes
    // the program down while it opens is not opened again at the next start.
    const std::string storedName = readText(kStoredAudioDevice);
    writeAndFlush(kStoredAudioDevice, "");

    bool opened = false;
    if (AudioDevice* device = storedName.empty() ? nullptr : host.findStoredDevice(storedName)) {
        holder.selectDevice(device);
        opened = holder.open();
    }
    if (opened) {
        const std::string configFile = readText(kStoredUserConfigFile);
        if (configFile.empty() || !loadUserConfigFile(host, configFile))
            loadRoutingFromRegistry(host, storedName);

        uint32_t wanted = 44100;
        if (QV::GP::readRegistryUInt(kStoredOldSampleRate, 44100, wanted, kUserKey))
            QV::GP::deleteRegistryValue(kStoredOldSampleRate, false);
        else
            QV::GP::readRegistryUInt(kStoredSampleRate, 44100, wanted, kUserKey);
        unsigned before = 0;
        holder.getSampleRate(before);
        if (host.setSampleRate(wanted != 0 ? wanted : 44100)) {
            unsigned now = 0;
            if (holder.getSampleRate(now) && now != 0 && now != (wanted != 0 ? wanted : 44100))
                host.setSampleRate(now);
        } else {
            host.setSampleRate(before);
        }

        int32_t blockSize = 512;
        QV::GP::readRegistryInt(kStoredBlockSize, 512, blockSize, kUserKey);
        if (holder.canSetBufferSize())
            holder.setBufferSize(blockSize);

        host.setOutputLatency(host.getLatency());
        writeText(kStoredAudioDevice, storedName);
    } else {
        holder.setDevice(nullptr);
    }

    std::vector<MidiConfigEntry> entries = readMidiEntries();
    if (entries.empty()) {
        // Nothing stored yet (a first start): every input port plays.
        std::vector<QV::AB::LockedMidiDevice*> ports;
        host.listMidiDevices(ports);
        for (QV::AB::LockedMidiDevice* port : ports) {
            if (port->getType() == 0)
                entries.push_back({port->getUniqueId(), port->getName(), 0, std::max(port->getPort(), 0), false});
        }
    }
    host.applyMidiConfiguration(entries, true, true, true, true);

    const bool running = opened && holder.start();
    // A stored device that is absent now stays stored, for when it is back.
    if (!storedName.empty())
        writeAndFlush(kStoredAudioDevice, storedName);

    uint32_t delay = 0;
    QV::GP::readRegistryUInt(kStoredDelayCompensation, 0, delay, kUserKey);
    host.setDelayCompensation(delay <= kMaxDelayCompensationMs ? int(delay) : 0);
    host.setSuspended(false);
    return running;
}

void RegistryConfigurationStore::saveConfiguration(InterfaceQSA& host)
{
    if (!host.hasNoDevice()) {
        const std::string name = host.storedDeviceName();
        if (readText(kStoredAudioDevice) != name)
            writeText(kStoredAudioDevice, name);
        saveRoutingToRegistry(host);
        QV::GP::writeRegistryUInt(kStoredSampleRate, host.getSampleRate(), kUserKey);
        QV::GP::writeRegistryInt(kStoredBlockSize, host.getBlockSize(), kUserKey);
    }
    std::vector<QV::AB::LockedMidiDevice*> ports;
    host.listMidiDevices(ports);
    uint32_t n = 0;
    for (QV::AB::LockedMidiDevice* port : ports) {
        if (!port->isRunning() && !port->wanted.load())
            continue;
        writeText(midiEntryValueName(n, "Name").c_str(), port->getName());
        writeText(midiEntryValueName(n, "UID").c_str(), port->getUniqueId());
        QV::GP::writeRegistryInt(midiEntryValueName(n, "PortID").c_str(), port->getPort(), kUserKey);
        QV::GP::writeRegistryInt(midiEntryValueName(n, "Type").c_str(), port->getType(), kUserKey);
        ++n;
    }
    for (const char* field : {"Name", "UID", "PortID", "Type"})
        QV::GP::deleteRegistryValue(midiEntryValueName(n, field).c_str(), false);
    QV::GP::writeRegistryInt(kStoredDelayCompensation, host.getDelayCompensation(), kUserKey);
    QV::GP::flushRegistry();
}

void RegistryConfigurationStore::saveRoutingToRegistry(InterfaceQSA& host)
{
    storeRoutes(host, true);
    storeRoutes(host, false);
}

bool RegistryConfigurationStore::storesDeviceOf(const std::string& driverName)
{
    return !driverName.empty() && readText(kStoredAudioDevice).rfind(driverName + ' ', 0) == 0;
}

bool RegistryConfigurationStore::probeStartupDevice(InterfaceQSA& host, const std::string& driverName)
{
    // The drivers' order stays from run to run, which the marker needs.
    std::vector<std::pair<AudioDevice*, std::string>> devices;
    host.listDevicesInOrder(devices, driverName);
    if (devices.empty())
        return false;
    size_t first = 0;
    const std::string marker = readText(kStoredStartupDevice);
    bool selected = false;
    if (!marker.empty()) {
        size_t i = 0;
        while (i < devices.size() && devices[i].second != marker)
            ++i;
        first = i == devices.size() ? devices.size() : i + 1;
    }
    for (size_t i = first; i < devices.size() && !selected; ++i) {
        if (devices[i].second.rfind("ASIO Digidesign Driver", 0) == 0)
            continue;
        writeAndFlush(kStoredStartupDevice, devices[i].second);
        if (host.selectDevice(devices[i].first, true)) {
            host.setSampleRate(host.getSampleRate());
            selected = true;
        }
    }
    QV::GP::deleteRegistryValue(kStoredStartupDevice, false);
    QV::GP::flushRegistry();
    return selected;
}

} // namespace QV::AB
