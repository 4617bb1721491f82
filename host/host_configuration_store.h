#pragma once
// The stored audio and MIDI configuration of the standalone program: the
// device, its rate and block size, the routing of the engine's channels,
// the MIDI ports in use and the master delay compensation, kept as values
// of the program's own key in the user's settings registry.
//
// A device that takes the program down while it opens is not opened blindly
// again: the stored device name is cleared before the device is touched and
// written back only once it opened, and the start-up probe leaves a marker
// naming the device under test, so that the next probe resumes after it.
//
// Threads: GUI thread (the settings registry locks itself).

#include "host/interface_qsa.h"

#include <cstdint>
#include <string>

namespace QV::GP {
class Stream;
}

namespace QV::AB {

// The value names.
inline constexpr const char* kStoredAudioDevice = "AB2 AudioDevice";
inline constexpr const char* kStoredOldSampleRate = "AB2 SampleRate";
inline constexpr const char* kStoredSampleRate = "AB2 AudioSampleRate";
inline constexpr const char* kStoredBlockSize = "AB2 AudioBlockSize";
inline constexpr const char* kStoredUserConfigFile = "AB2 AudioIO UserConfigFile";
inline constexpr const char* kStoredDelayCompensation = "AB2 MasterDelayComp";
inline constexpr const char* kStoredStartupDevice = "AB2 StartupDevice";
// "AB2 MidiDevice" n " Name" and so on.
std::string midiEntryValueName(uint32_t index, const char* field);
std::string channelValueName(uint32_t channel, bool isOutput);

// What a stored port list entry field holds when missing.
inline constexpr int32_t kMissingPortId = -4711;
inline constexpr int32_t kMissingPortType = 10997;
// Stored port lists are read no further than this.
inline constexpr uint32_t kMaxStoredMidiEntries = 256;
inline constexpr uint32_t kMaxDelayCompensationMs = 300;

// The three texts of a user configuration file (driver, device, routing),
// each a little-endian count of UTF-16 units and the units. False when the
// first is empty or a text is cut short.
struct UserConfigTexts {
    std::string driver;
    std::string device;
    std::string routing;
};
bool readUserConfigTexts(QV::GP::Stream& stream, UserConfigTexts& texts);

// Applies a routing text ("I%u %d," and "O%u %d," pieces, or "none") after
// unrouting every channel. False for an empty text or a piece whose engine
// channel is not followed by a blank (pieces before it stay applied).
bool parseRouting(InterfaceQSA& host, const std::string& text);

class RegistryConfigurationStore final : public HostConfigurationStore {
public:
    bool loadConfiguration(InterfaceQSA& host) override;
    void saveConfiguration(InterfaceQSA& host) override;
    void saveRoutingToRegistry(InterfaceQSA& host) override;
    // Tries the devices of `driverName` (all of them for an empty name), in
    // the listing's order, starting after the one a left marker names.
    bool probeStartupDevice(InterfaceQSA& host, const std::string& driverName) override;
    // The stored device's name begins with the driver's name and a blank.
    bool storesDeviceOf(const std::string& driverName) override;

    // Applies the stored routing for `storedName` (empty: the stored device)
    // when it names the current device, else the default one. False without
    // a current device or when a route is refused.
    bool loadRoutingFromRegistry(InterfaceQSA& host, const std::string& storedName);
    // Applies the routing of a user configuration file written for the
    // current device; the stored path is dropped unless it applied.
    bool loadUserConfigFile(InterfaceQSA& host, const std::string& path);
};

} // namespace QV::AB
