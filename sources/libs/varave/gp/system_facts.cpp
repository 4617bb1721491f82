/*
 * Answers questions about the machine from four sources: uname for the kernel release and name,
 * CPUID for processor features and brand, the scheduler for usable processors, and /proc and /sys
 * for the rest. The start facts land in file-level globals: gatherSystemFacts() fills them,
 * calling determineWindowsVersion() when no version is held yet and identifyProcessor() at the
 * end. The slower facts sit in function-local statics behind std::call_once, filled by the
 * path-taking functions in detail, or directly for memory. Small readers turn one system file into
 * a line or a number. The last part sets, saves and restores the floating-point control registers
 * with inline assembly.
 */
#include "varave/gp/system_facts.h"

#include <cpuid.h>
#include <sched.h>
#include <sys/utsname.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

namespace QV::GP {

namespace fs = std::filesystem;

namespace {

// Plain data without a lock, so writes must be finished before other threads read it.
// gatherSystemFacts() writes most fields; the architecture code comes from
// determineWindowsVersion().
StartFacts gStartFacts;
qv::commons::VersionNumber gVersion;
// Atomic because it can be set and read from different threads. Relaxed order is enough, as the
// number publishes no other data.
std::atomic<std::uint32_t> gWindowsMajorVersion{10};

// The four registers in the order a, b, c, d with nothing between them. processorBrand() copies
// the struct as 16 raw bytes, so neither the order nor the size may change.
struct Cpuid {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

// Runs one CPUID leaf with subleaf 0. It does not check that the processor has the leaf; callers
// compare with the highest supported leaf first where that matters.
Cpuid cpuid(unsigned leaf) {
    Cpuid r;
    __cpuid_count(leaf, 0, r.a, r.b, r.c, r.d);
    return r;
}

bool bit(unsigned value, int n) { return ((value >> n) & 1u) != 0; }

// The first line of a small system file, without its line end; empty when unreadable.
std::string readLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// Parses the number at the start of the first line; text after it is ignored. An empty or
// unreadable file leaves out untouched, so callers preset it to the value that means unknown.
bool readNumber(const fs::path& p, std::uint64_t& out) {
    const std::string line = readLine(p);
    if (line.empty())
        return false;
    std::istringstream in(line);
    return static_cast<bool>(in >> out);
}

std::string trim(std::string s) {
    const char* blanks = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The brand is 48 bytes spread over leaves 0x80000002 to 0x80000004, 16 per leaf, so the highest
// extended leaf is checked first. The 49th byte of the buffer stays zero and ends the text even
// when all 48 are used.
std::string processorBrand() {
    if (cpuid(0x80000000).a < 0x80000004)
        return {};
    char text[49] = {};
    for (unsigned i = 0; i < 3; ++i) {
        const Cpuid r = cpuid(0x80000002 + i);
        std::memcpy(text + 16 * i, &r, 16);
    }
    return trim(text);
}

// Reads "<major>.<minor>.<third>..." of the kernel release.
bool readSystemVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& third) {
    utsname u{};
    if (uname(&u) != 0)
        return false;
    unsigned parts[3] = {0, 0, 0};
    const char* p = u.release;
    // Stops at the first part that does not begin with a digit, leaving the rest 0.
    // "6.8.0-45-generic" gives 6, 8, 0; "6.8-rc1" gives 6, 8 and 0, because the '-' ends the loop.
    for (unsigned& part : parts) {
        if (*p < '0' || *p > '9')
            break;
        while (*p >= '0' && *p <= '9')
            part = part * 10 + static_cast<unsigned>(*p++ - '0');
        if (*p == '.')
            ++p;
    }
    major = parts[0];
    minor = parts[1];
    third = parts[2];
    // A release without a leading number counts as unread, since major stays 0.
    return major != 0;
}

// The kernel may withhold features the processor reports (a "clearcpuid"
// setting, a hypervisor's mask, a state it does not save); its first "flags"
// line in /proc/cpuinfo says what the system supports. Empty when unreadable.
std::set<std::string> kernelProcessorFlags() {
    std::ifstream in("/proc/cpuinfo");
    std::set<std::string> flags;
    for (std::string line; std::getline(in, line);) {
        // Only a line that begins with "flags" counts, so a line such as "vmx flags" is passed
        // over.
        if (line.rfind("flags", 0) != 0 || line.find(':') == std::string::npos)
            continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string w; words >> w;)
            flags.insert(w);
        // The line is repeated for each processor; the first one stands for all.
        break;
    }
    return flags;
}

// Accepts "cpu0" or "cpu12" but not "cpu", "cpufreq" or "cpuidle". topologyAt() relies on this
// when it converts everything after the third character to a number.
bool isCpuFolder(const std::string& name) {
    return name.size() > 3 && name.compare(0, 3, "cpu") == 0 &&
           name.find_first_not_of("0123456789", 3) == std::string::npos;
}

} // namespace

const StartFacts& systemFacts() { return gStartFacts; }

std::uint32_t windowsMajorVersion() noexcept { return gWindowsMajorVersion.load(std::memory_order_relaxed); }

void setWindowsMajorVersion(std::uint32_t major) noexcept {
    gWindowsMajorVersion.store(major, std::memory_order_relaxed);
}

const qv::commons::VersionNumber& systemVersion() { return gVersion; }

// The lambda runs once, on the first call, and the language makes that initialisation thread-safe.
// The cast to unsigned char keeps std::tolower defined for bytes above 127.
const std::string& systemName() {
    static const std::string name = [] {
        utsname u{};
        std::string lower;
        if (uname(&u) == 0)
            for (const char* p = u.sysname; *p != '\0'; ++p)
                lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        return lower;
    }();
    return name;
}

// When the release cannot be read, the version keeps its earlier value, while the architecture
// code is set in either case.
std::uint32_t determineWindowsVersion() {
    std::uint32_t major = 0, minor = 0, third = 0;
    if (readSystemVersion(major, minor, third))
        gVersion = qv::commons::VersionNumber(major, minor, third);
    gStartFacts.architecture = 2;
    return gVersion.getPatch();
}

// Collects flags from CPUID first, then removes those the kernel does not list. The kernel list
// can only clear flags, never add one.
std::uint32_t identifyProcessor() {
    const Cpuid leaf0 = cpuid(0);
    // The vendor text comes in register order b, d, c, not b, c, d. Twelve bytes are copied and
    // the thirteenth stays zero for strcmp.
    char vendor[13] = {};
    std::memcpy(vendor, &leaf0.b, 4);
    std::memcpy(vendor + 4, &leaf0.d, 4);
    std::memcpy(vendor + 8, &leaf0.c, 4);
    std::uint32_t flags = 0;
    if (leaf0.a >= 1) {
        const Cpuid f = cpuid(1);
        if (bit(f.d, 23)) flags |= ProcessorFeature::mmx;
        if (bit(f.d, 25)) flags |= ProcessorFeature::sse;
        if (bit(f.d, 26)) flags |= ProcessorFeature::sse2;
        if (bit(f.c, 0)) flags |= ProcessorFeature::sse3;
        if (bit(f.c, 9)) flags |= ProcessorFeature::ssse3;
        if (bit(f.c, 19)) flags |= ProcessorFeature::sse41;
        if (bit(f.c, 20)) flags |= ProcessorFeature::sse42;
        // AVX is usable only when the system saves the YMM state: OSXSAVE set
        // and XCR0 enabling both the SSE and the AVX state.
        if (bit(f.c, 28) && bit(f.c, 27)) {
            unsigned lo = 0, hi = 0;
            // xgetbv is an invalid instruction unless OSXSAVE (bit 27) is set, so it must stay
            // inside this test. In the result, bit 1 is the SSE state and bit 2 the AVX state,
            // hence the mask 0x6.
            __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            if ((lo & 0x6u) == 0x6u)
                flags |= ProcessorFeature::avx;
        }
    }
    if (cpuid(0x80000000).a != 0 && std::strcmp(vendor, "AuthenticAMD") == 0) {
        const Cpuid e = cpuid(0x80000001);
        if (bit(e.d, 30)) flags |= ProcessorFeature::amd3DNow;
        if (bit(e.c, 6)) flags |= ProcessorFeature::sse4a;
    }
    const std::set<std::string> kernel = kernelProcessorFlags();
    // An empty set means the list could not be read, not that nothing is supported, so the CPUID
    // result then stands as it is.
    if (!kernel.empty()) {
        // Pairs each flag with the kernel's own word for it, which can differ from the usual name:
        // SSE3 is listed as "pni". A flag missing from this table would escape the kernel check.
        const std::pair<std::uint32_t, const char*> names[] = {
            {ProcessorFeature::mmx, "mmx"},        {ProcessorFeature::sse, "sse"},
            {ProcessorFeature::amd3DNow, "3dnowext"}, {ProcessorFeature::sse2, "sse2"},
            {ProcessorFeature::sse3, "pni"},       {ProcessorFeature::ssse3, "ssse3"},
            {ProcessorFeature::sse4a, "sse4a"},    {ProcessorFeature::sse41, "sse4_1"},
            {ProcessorFeature::sse42, "sse4_2"},   {ProcessorFeature::avx, "avx"}};
        for (const auto& [flag, name] : names)
            if (kernel.count(name) == 0)
                flags &= ~flag;
    }
    return flags;
}

// The result reports this call's own reading of the release, even if a version found earlier fills
// the fields.
bool gatherSystemFacts() {
    std::uint32_t major = 0, minor = 0, third = 0;
    const bool versionRead = readSystemVersion(major, minor, third);
    gStartFacts.osMajor = major;
    gStartFacts.osMinor = minor;
    gStartFacts.osBuild = third;
    gStartFacts.processKind = 2;
    // If a version is already held, determineWindowsVersion() has run before and has set the
    // architecture code too, so it need not run again.
    if (gVersion.isZero())
        determineWindowsVersion();
    if (!gVersion.isZero()) {
        gStartFacts.osMajor = gVersion.getMajor();
        gStartFacts.osMinor = gVersion.getMinor();
        gStartFacts.osBuild = gVersion.getPatch();
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        gStartFacts.logicalProcessors = static_cast<std::uint32_t>(CPU_COUNT(&set));
    else
        gStartFacts.logicalProcessors = 1;
    gStartFacts.processorFeatures = identifyProcessor();
    return versionRead;
}

namespace detail {

// Counts by distinct ids: one package with 4 cores of 2 threads each gives 8 folders, 4 cores and
// 1 package. An unreadable tree gives zero counts without throwing, through ec. The brand comes
// from CPUID, so it describes the running machine whatever sys points to.
ProcessorTopology topologyAt(const fs::path& sys) {
    ProcessorTopology t;
    const fs::path cpus = sys / "devices/system/cpu";
    std::set<std::uint64_t> packages;
    // Core ids can repeat in different packages, so a core is identified by the pair. Two packages
    // with cores 0 to 3 each make 8 cores, not 4.
    std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
    std::uint64_t firstCpu = UINT64_MAX;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cpus, ec)) {
        const std::string name = entry.path().filename().string();
        std::uint64_t package = 0, core = 0;
        if (!isCpuFolder(name) || !readNumber(entry.path() / "topology/physical_package_id", package) ||
            !readNumber(entry.path() / "topology/core_id", core))
            continue; // offline processors have no topology
        packages.insert(package);
        cores.emplace(package, core);
        ++t.logicalProcessors;
        // Directory order is unspecified, so the lowest number is tracked to make the clock come
        // from a fixed processor. UINT64_MAX remains when none was counted.
        firstCpu = std::min<std::uint64_t>(firstCpu, std::stoull(name.substr(3)));
    }
    t.packages = static_cast<std::uint32_t>(packages.size());
    t.cores = static_cast<std::uint32_t>(cores.size());
    t.brand = processorBrand();
    std::uint64_t kHz = 0;
    // The file holds kHz: 4200000 becomes 4200 MHz.
    if (firstCpu != UINT64_MAX &&
        readNumber(cpus / ("cpu" + std::to_string(firstCpu)) / "cpufreq/cpuinfo_max_freq", kHz))
        t.maxClockMHz = static_cast<std::uint32_t>(kHz / 1000);
    return t;
}

int formFactorAt(const fs::path& sys, const fs::path& proc) {
    std::error_code ec;
    fs::directory_iterator supplies(sys / "class/power_supply", ec);
    // Only a folder that cannot be opened means unknown; one that opens but is empty continues and
    // can end as a desktop.
    if (ec)
        return 0; // no power information at all
    // A supply without a scope file reads as an empty scope and so still counts as a system
    // battery.
    bool battery = false;
    for (const auto& entry : supplies) {
        // Batteries of mice and other peripherals say scope "Device".
        if (readLine(entry.path() / "type") == "Battery" && readLine(entry.path() / "scope") != "Device")
            battery = true;
    }
    bool lid = false;
    // A missing lid folder only sets ec and yields an empty range, so lid stays false.
    for (const auto& entry : fs::directory_iterator(proc / "acpi/button/lid", ec)) {
        (void)entry;
        lid = true;
    }
    return (lid || battery) ? 2 : 1;
}

GraphicsAdapters graphicsAdaptersAt(const fs::path& sys) {
    GraphicsAdapters a;
    std::error_code ec;
    std::set<std::string> cards; // ordered: card0, card1, ...
    for (const auto& entry : fs::directory_iterator(sys / "class/drm", ec)) {
        const std::string name = entry.path().filename().string();
        // Connectors ("card0-HDMI-A-1") and render nodes are not adapters.
        if (name.size() > 4 && name.compare(0, 4, "card") == 0 &&
            name.find_first_not_of("0123456789", 4) == std::string::npos)
            cards.insert(name);
    }
    for (const std::string& card : cards) {
        const fs::path device = sys / "class/drm" / card / "device";
        std::string driver, pciId;
        std::ifstream uevent(device / "uevent");
        // Both prefixes are 7 characters long, hence substr(7). A driver "amdgpu" with id
        // "1002:73BF" becomes "amdgpu (1002:73BF)"; without a driver the card's folder name takes
        // its place.
        for (std::string line; std::getline(uevent, line);) {
            if (line.rfind("DRIVER=", 0) == 0)
                driver = line.substr(7);
            else if (line.rfind("PCI_ID=", 0) == 0)
                pciId = line.substr(7);
        }
        std::string description = driver.empty() ? card : driver;
        if (!pciId.empty())
            description += " (" + pciId + ")";
        std::uint64_t vram = 0;
        // The result can be ignored, because vram stays 0 for a driver that offers no such file.
        readNumber(device / "mem_info_vram_total", vram);
        // Both lists grow in the same pass, which keeps their indexes matched.
        a.descriptions.push_back(std::move(description));
        a.dedicatedMemory.push_back(vram);
    }
    return a;
}

} // namespace detail

// If the computation throws, call_once leaves the flag unset and the next caller tries again.
const ProcessorTopology& processorTopology() {
    static std::once_flag once;
    static ProcessorTopology topology;
    std::call_once(once, [] { topology = detail::topologyAt("/sys"); });
    return topology;
}

int formFactor() {
    static std::once_flag once;
    static int code = 0;
    std::call_once(once, [] { code = detail::formFactorAt("/sys", "/proc"); });
    return code;
}

const std::string& formFactorName(int code) {
    static const std::string desktop = "Desktop", laptop = "Laptop", mobile = "Mobile", unknown = "unknown";
    switch (code) {
    case 1: return desktop;
    case 2: return laptop;
    case 3: return mobile;
    default: return unknown;
    }
}

std::uint64_t physicalMemory() {
    static std::once_flag once;
    static std::uint64_t bytes = 0;
    std::call_once(once, [] {
        std::ifstream in("/proc/meminfo");
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string key, unit;
            std::uint64_t value = 0;
            // The line "MemTotal: 16384000 kB" splits into key, value and unit and gives 16384000
            // * 1024 = 16777216000 bytes. Lines without all three fields are skipped.
            if (fields >> key >> value >> unit && key == "MemTotal:" && unit == "kB") {
                bytes = value * 1024;
                break;
            }
        }
    });
    return bytes;
}

const GraphicsAdapters& graphicsAdapters() {
    static std::once_flag once;
    static GraphicsAdapters adapters;
    std::call_once(once, [] { adapters = detail::graphicsAdaptersAt("/sys"); });
    return adapters;
}

const OpenGLVersion& openGLVersion() {
    // No OpenGL stack is part of this build; the version stays 0.0 ("not
    // found"), which every reader already handles.
    static const OpenGLVersion none;
    return none;
}

// The names are static, so the returned reference outlives the call.
const std::string& architectureName(int code) {
    static const std::string ia32 = "ia32", x64 = "x64", armv7 = "armv7", armv8 = "armv8", unknown = "unknown";
    switch (code) {
    case 1: return ia32;
    case 2: return x64;
    case 3: return armv7;
    case 4: return armv8;
    default: return unknown;
    }
}

void setRealtimeFloatingPointMode() noexcept {
    // x87: every exception masked (0x3F), 64-bit precision, round to nearest.
    const std::uint16_t x87 = 0x037F;
    // fnclex drops exception flags left over from earlier x87 work.
    __asm__ volatile("fldcw %0\n\tfnclex" : : "m"(x87));
    // 0x8000 flushes denormal results to zero, 0x1F80 masks the six exceptions and 0x0040 reads
    // denormal inputs as zero. The low six bits are 0, which also clears the SSE status flags.
    const std::uint32_t mxcsr = 0x9FC0;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

// Both registers must be stored before the mode is set, or the destructor would put back the
// real-time mode instead of the caller's.
RealtimeFloatingPointScope::RealtimeFloatingPointScope() noexcept {
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr_));
    __asm__ volatile("fnstcw %0" : "=m"(x87_));
    setRealtimeFloatingPointMode();
}

// The registers belong to the thread, so the scope must end on the thread that opened it.
RealtimeFloatingPointScope::~RealtimeFloatingPointScope() {
    __asm__ volatile("fldcw %0" : : "m"(x87_));
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr_));
}

} // namespace QV::GP
