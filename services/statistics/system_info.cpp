#include "services/statistics/system_info.h"

#include "services/statistics/event_store.h"
#include "services/statistics/statistics_clock.h"
#include "services/statistics/statistics_names.h"
#include "services/statistics/statistics_settings.h"
#include "varave/gp/library.h"
#include "varave/gp/system_facts.h"
#include "varave/gp/volumes.h"

#include <memory>
#include <mutex>
#include <random>
#include <utility>

namespace qv::tovk {

namespace {

// The client's own version, packed (1.3.2).
constexpr int32_t kClientVersion = 10300002;

Value signedValue(uint64_t v)
{
    return Value(static_cast<int64_t>(v));
}

// The identifiers of one start of the client, derived once, on first use.
class StoredIdentity {
public:
    const std::pair<std::string, std::string>& distinct()
    {
        std::call_once(distinctOnce_, [this] { distinct_ = deriveDistinctId(); });
        return distinct_;
    }
    const std::string& machine()
    {
        std::call_once(machineOnce_, [this] { machine_ = machineId(); });
        return machine_;
    }

private:
    std::once_flag distinctOnce_;
    std::once_flag machineOnce_;
    std::pair<std::string, std::string> distinct_;
    std::string machine_;
};

} // namespace

std::string flavourName(int32_t flavour)
{
    return flavour >= 0 && flavour < 4 ? names::flavours[flavour] : "";
}

SystemInfoFacts gatherSystemInfoFacts()
{
    SystemInfoFacts facts;
    if (QV::GP::systemVersion().isZero())
        QV::GP::determineWindowsVersion();
    const qv::commons::VersionNumber& os = QV::GP::systemVersion();
    facts.osName = QV::GP::systemName();
    facts.osVersion[0] = os.getMajor();
    facts.osVersion[1] = os.getMinor();
    facts.osVersion[2] = os.getPatch();
    facts.osVersion[3] = os.getBuild();
    facts.architecture = QV::GP::systemFacts().architecture;
    facts.deviceKind = QV::GP::formFactor();
    const QV::GP::ProcessorTopology& cpu = QV::GP::processorTopology();
    facts.cpuName = cpu.brand;
    facts.cpuMHz = cpu.maxClockMHz;
    facts.cpuPackages = cpu.packages;
    facts.cpuCores = cpu.cores;
    facts.cpuLogical = cpu.logicalProcessors;
    facts.memoryBytes = QV::GP::physicalMemory();
    const QV::GP::GraphicsAdapters& adapters = QV::GP::graphicsAdapters();
    facts.gpuNames = adapters.descriptions;
    facts.gpuMemoryBytes = adapters.dedicatedMemory;
    facts.gpuMemoryBytes.resize(facts.gpuNames.size());
    const QV::GP::OpenGLVersion& gl = QV::GP::openGLVersion();
    facts.openGLMajor = gl.major;
    facts.openGLMinor = gl.minor;
    for (size_t i = 0; i < QV::GP::volumeCount(); ++i) {
        QV::GP::VolumeInfo volume;
        if (!QV::GP::volumeAt(i, volume))
            break;
        SystemInfoFacts::Volume entry;
        entry.kind = volume.kind;
        if (volume.kind == QV::GP::kVolumeFixed) {
            entry.freeKiB = QV::GP::volumeFreeKiB(volume);
            entry.totalKiB = QV::GP::volumeTotalKiB(volume);
        }
        facts.volumes.push_back(entry);
    }
    return facts;
}

void setSystemInfoProperties(EventStore& store, const qv::commons::VersionNumber& version, int32_t flavour,
                             const SystemInfoFacts& facts)
{
    store.registerProvider(names::time, [](void*) { return Value(statisticsClock().now() / kTicksPerSecond); });
    auto identity = std::make_shared<StoredIdentity>();
    store.registerProvider(names::hashing, [identity](void*) { return Value(identity->distinct().first); });
    store.registerProvider(names::distinctId, [identity](void*) { return Value(identity->distinct().second); });
    store.setProperty(names::sessionId, Value(static_cast<int64_t>(std::random_device{}())));
    store.setProperty(names::tovkVersion,
                      Value(qv::commons::VersionNumber::toString(qv::commons::VersionNumber(kClientVersion), 3)));
    store.registerProvider(names::tovkMachineId, [identity](void*) { return Value(identity->machine()); });
    store.setProperty(names::appName, Value(QV::GP::applicationName()));
    store.setProperty(names::appVersionMajor, signedValue(version.getMajor()));
    store.setProperty(names::appVersionMinor, signedValue(version.getMinor()));
    store.setProperty(names::appVersionMicro, signedValue(version.getPatch()));
    store.setProperty(names::appVersionBuild, signedValue(version.getBuild()));
    store.setProperty(names::appFlavour, Value(flavourName(flavour)));
    store.setProperty(names::osName, Value(facts.osName));
    store.setProperty(names::osVersionMajor, signedValue(facts.osVersion[0]));
    store.setProperty(names::osVersionMinor, signedValue(facts.osVersion[1]));
    store.setProperty(names::osVersionMicro, signedValue(facts.osVersion[2]));
    store.setProperty(names::osVersionBuild, signedValue(facts.osVersion[3]));
    store.setProperty(names::osArchitecture, Value(QV::GP::architectureName(facts.architecture)));
    store.setProperty(names::appArchitecture, Value(QV::GP::architectureName(2)));
    store.setProperty(names::deviceType, Value(QV::GP::formFactorName(facts.deviceKind)));
    store.setProperty(names::cpuName, Value(facts.cpuName));
    store.setProperty(names::cpuSpeed, signedValue(facts.cpuMHz));
    store.setProperty(names::cpuPacks, signedValue(facts.cpuPackages));
    store.setProperty(names::cpuPhysicalCores, signedValue(facts.cpuCores));
    store.setProperty(names::cpuLogicalCores, signedValue(facts.cpuLogical));
    store.setProperty(names::ramSize, signedValue(facts.memoryBytes >> 20));
    Value::List gpuNames;
    Value::List gpuMemory;
    for (size_t i = 0; i < facts.gpuNames.size(); ++i) {
        gpuNames.emplace_back(facts.gpuNames[i]);
        const uint64_t bytes = i < facts.gpuMemoryBytes.size() ? facts.gpuMemoryBytes[i] : 0;
        gpuMemory.emplace_back(static_cast<int64_t>(bytes) / 1048576);
    }
    store.setProperty(names::gpuCount, signedValue(facts.gpuNames.size()));
    store.setProperty(names::gpuNames, Value(std::move(gpuNames)));
    store.setProperty(names::gpuMemorySizes, Value(std::move(gpuMemory)));
    store.setProperty(names::openGLMajor, Value(int64_t{facts.openGLMajor}));
    store.setProperty(names::openGLMinor, Value(int64_t{facts.openGLMinor}));
    int64_t disks = 0;
    uint64_t freeKiB = 0;
    uint64_t totalKiB = 0;
    for (const SystemInfoFacts::Volume& volume : facts.volumes) {
        if (volume.kind != QV::GP::kVolumeFixed)
            continue;
        ++disks;
        freeKiB += volume.freeKiB;
        totalKiB += volume.totalKiB;
    }
    store.setProperty(names::diskCount, Value(disks));
    store.setProperty(names::diskFree, Value(static_cast<double>(freeKiB) / 1048576.0));
    store.setProperty(names::diskTotal, Value(static_cast<double>(totalKiB) / 1048576.0));
}

} // namespace qv::tovk
