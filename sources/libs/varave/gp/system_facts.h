#pragma once
// Facts about the machine: gathered once at library start (system version,
// process kind, processor features, usable processor count) or computed on
// first request (topology, form factor, memory, graphics adapters, OpenGL).
// Also the floating-point mode that real-time threads set for themselves.
//
// Thread safety: the start facts are written by gatherSystemFacts() on the GUI
// thread before other threads exist and are read freely afterwards. The
// on-demand facts are computed once, by whichever thread asks first, and the
// returned references stay valid until the process ends.

#include "varave/gp/version_number.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QV::GP {

// Processor feature flags.
namespace ProcessorFeature {
inline constexpr std::uint32_t mmx = 0x001;
inline constexpr std::uint32_t sse = 0x002;
inline constexpr std::uint32_t amd3DNow = 0x004; // AMD only
inline constexpr std::uint32_t sse2 = 0x008;
inline constexpr std::uint32_t sse3 = 0x010;
inline constexpr std::uint32_t ssse3 = 0x020;
inline constexpr std::uint32_t sse4a = 0x040; // AMD only
inline constexpr std::uint32_t sse41 = 0x080;
inline constexpr std::uint32_t sse42 = 0x100;
inline constexpr std::uint32_t avx = 0x200; // only when the system saves the AVX state
} // namespace ProcessorFeature

// Process kinds: 1 a system before the modern generation, 2 a native process,
// 3 a 32-bit process on a 64-bit system. This build is always 2.
// Architecture codes: 1 ia32, 2 x64, 3 armv7, 4 armv8.
struct StartFacts {
    // The system (kernel) release: major, minor and the third number.
    std::uint32_t osMajor = 0;
    std::uint32_t osMinor = 0;
    std::uint32_t osBuild = 0;
    int processKind = 0;
    int architecture = 0;
    // Processors this process may run on (its affinity set), which sizes the
    // engine's helper threads. The machine's own count is in the topology.
    std::uint32_t logicalProcessors = 0;
    std::uint32_t processorFeatures = 0;
};

// The start facts; all zero before gatherSystemFacts().
const StartFacts& systemFacts();

// The major version of the desktop system whose audio interfaces the program
// offers: above 5 the drivers use the newer shared-mode interface, at 5 and
// below the older one. It is a setting of its own, 10 unless set, and never
// the kernel release of the start facts (a 5.x kernel would choose the old
// interface). Any thread; set it before the audio drivers are created.
std::uint32_t windowsMajorVersion() noexcept;
void setWindowsMajorVersion(std::uint32_t major) noexcept;

// Gathers the start facts. False when the system version cannot be read (the
// other facts are gathered regardless).
bool gatherSystemFacts();
// Reads the processor feature flags from CPUID.
std::uint32_t identifyProcessor();
// Determines the system version (major, minor, third number, no build), keeps
// it apart from the start facts and sets the architecture code. Returns the
// third number. Callable on demand.
std::uint32_t determineWindowsVersion();
// The version determineWindowsVersion() found; isZero() until it has run.
const qv::commons::VersionNumber& systemVersion();
// The system's name, the one whose release systemVersion() holds: the
// kernel's name in lower case ("linux"); empty when it cannot be read.
const std::string& systemName();

struct ProcessorTopology {
    std::uint32_t packages = 0;
    std::uint32_t cores = 0;
    std::uint32_t logicalProcessors = 0; // of the whole machine
    std::string brand;                   // trimmed; empty when the processor has none
    std::uint32_t maxClockMHz = 0;       // 0 when unknown
};
const ProcessorTopology& processorTopology();

// 0 unknown, 1 desktop, 2 laptop (3 "Mobile" is only a name).
int formFactor();
// "Desktop", "Laptop", "Mobile", anything else "unknown".
const std::string& formFactorName(int code);

// Installed physical memory in bytes (the memory the system manages); 0 when
// unknown.
std::uint64_t physicalMemory();

struct GraphicsAdapters {
    std::vector<std::string> descriptions; // UTF-8
    std::vector<std::uint64_t> dedicatedMemory; // bytes, parallel to descriptions; 0 when unknown
};
const GraphicsAdapters& graphicsAdapters();

struct OpenGLVersion {
    int major = 0;
    int minor = 0;
};
// 0.0 while no OpenGL context can be made.
const OpenGLVersion& openGLVersion();

// "ia32", "x64", "armv7", "armv8", else "unknown". The text lives until the
// process ends.
const std::string& architectureName(int code);

// Sets the calling thread's floating-point mode for real-time work: x87 with
// all exceptions masked, round to nearest; status cleared; SSE control 0x9FC0
// (exceptions masked, round to nearest, flush-to-zero, denormals-are-zero).
// Audio thread; no allocation, no locks.
void setRealtimeFloatingPointMode() noexcept;

// The real-time mode for the lifetime of the scope: the calling thread's
// SSE control (MXCSR) and x87 control word are saved, the mode is set, and
// both are put back at the end, so that a thread that renders inside a call
// of someone else's (a host's processing call, an offline render, a test)
// leaves that caller's mode as it was. Audio thread; no allocation, no locks.
class RealtimeFloatingPointScope {
public:
    RealtimeFloatingPointScope() noexcept;
    ~RealtimeFloatingPointScope();
    RealtimeFloatingPointScope(const RealtimeFloatingPointScope&) = delete;
    RealtimeFloatingPointScope& operator=(const RealtimeFloatingPointScope&) = delete;

private:
    std::uint32_t mxcsr_ = 0;
    std::uint16_t x87_ = 0;
};

namespace detail {
// The on-demand facts read from a system tree rooted elsewhere, for tests:
// `sys` stands for /sys and `proc` for /proc.
int formFactorAt(const std::filesystem::path& sys, const std::filesystem::path& proc);
GraphicsAdapters graphicsAdaptersAt(const std::filesystem::path& sys);
ProcessorTopology topologyAt(const std::filesystem::path& sys);
} // namespace detail

} // namespace QV::GP
