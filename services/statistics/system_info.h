#pragma once
// The description of the installation, the application and the computer
// that every event carries once the client has started with system
// information: fixed properties of the event store, and the "time"
// provider. Internal to the client.

#include "varave/gp/version_number.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv::tovk {

class EventStore;

// What the platform library knows of the machine.
struct SystemInfoFacts {
    std::string osName; // "linux"
    uint32_t osVersion[4] = {0, 0, 0, 0};
    int architecture = 0; // 1 ia32, 2 x64, 3 armv7, 4 armv8
    int deviceKind = 0;   // 1 desktop, 2 laptop, 3 mobile
    std::string cpuName;
    uint32_t cpuMHz = 0;
    uint32_t cpuPackages = 0;
    uint32_t cpuCores = 0;
    uint32_t cpuLogical = 0;
    uint64_t memoryBytes = 0;
    std::vector<std::string> gpuNames;
    std::vector<uint64_t> gpuMemoryBytes; // parallel to gpuNames
    int openGLMajor = 0;
    int openGLMinor = 0;
    struct Volume {
        uint32_t kind = 0; // the volume list's kinds; only 1 (fixed) counts
        uint64_t freeKiB = 0;
        uint64_t totalKiB = 0;
    };
    std::vector<Volume> volumes;
};

// From the platform library's system facts and volume list.
SystemInfoFacts gatherSystemInfoFacts();

// Registers the "time" provider and sets the system properties. The
// installation's identifiers ("Hashing", "distinct_id", "TOVK machine id")
// are providers that read them, or make and store them, when the first
// event is tracked: events are tracked only while transfers are allowed, so
// with transfers off nothing is stored for them.
void setSystemInfoProperties(EventStore& store, const qv::commons::VersionNumber& version, int32_t flavour,
                             const SystemInfoFacts& facts);

// "Productive", "Beta", "Test", "Demo"; empty for any other code.
std::string flavourName(int32_t flavour);

} // namespace qv::tovk
