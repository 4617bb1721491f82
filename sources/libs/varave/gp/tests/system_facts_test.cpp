/*
 * Checks the facts a process gathers about its machine against independent sources: the kernel's
 * /proc files, awk, python3 and uname. Where the real machine cannot supply a case, small
 * directory trees in a temporary folder are passed to the detail functions, which take their root
 * paths as arguments. Facts that would alter the test process are probed elsewhere: the affinity
 * mask in a child process, the floating-point mode in a worker thread. The last test covers the
 * variant value type that can carry such facts as nested maps and lists.
 */
#include "varave/gp/system_facts.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace QV::GP;

// The flags of the first processor in /proc/cpuinfo, as the kernel reports them.
std::set<std::string> cpuinfoFlags(std::string* vendor) {
    // The vendor is returned through the pointer and must come in empty, since a filled string is
    // left as it is. It stays empty when no vendor_id line precedes the flags.
    std::ifstream in("/proc/cpuinfo");
    std::set<std::string> flags;
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 is a prefix test. The + 2 skips the colon and the blank after it,
        // so "vendor_id : AuthenticAMD" yields "AuthenticAMD".
        if (line.rfind("vendor_id", 0) == 0 && vendor->empty())
            *vendor = line.substr(line.find(':') + 2);
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            for (std::string w; words >> w;)
                flags.insert(w);
            // Later processors repeat the same block, so reading ends after the first flags line.
            break;
        }
    }
    return flags;
}

TEST(SystemFacts, FeatureFlagsAgreeWithTheKernel) {
    std::string vendor;
    const std::set<std::string> flags = cpuinfoFlags(&vendor);
    // An empty set would make every row below expect a missing feature, so the test stops here
    // instead of comparing against nothing.
    ASSERT_FALSE(flags.empty());
    const std::uint32_t features = identifyProcessor();
    const bool amd = vendor == "AuthenticAMD";
    struct Row {
        const char* kernelName;
        std::uint32_t flag;
        bool amdOnly;
    };
    // The kernel's word can differ from the flag's name: it reports SSE3 as "pni".
    for (const Row& r : {Row{"mmx", ProcessorFeature::mmx, false}, Row{"sse", ProcessorFeature::sse, false},
                         Row{"sse2", ProcessorFeature::sse2, false}, Row{"pni", ProcessorFeature::sse3, false},
                         Row{"ssse3", ProcessorFeature::ssse3, false}, Row{"sse4_1", ProcessorFeature::sse41, false},
                         Row{"sse4_2", ProcessorFeature::sse42, false}, Row{"avx", ProcessorFeature::avx, false},
                         Row{"3dnowext", ProcessorFeature::amd3DNow, true},
                         Row{"sse4a", ProcessorFeature::sse4a, true}}) {
        // A row marked amdOnly expects a clear bit on any other vendor, even if the kernel lists
        // the word there. The comparison works both ways: a bit set without its word fails just
        // like a missing one.
        const bool expected = flags.count(r.kernelName) != 0 && (amd || !r.amdOnly);
        EXPECT_EQ((features & r.flag) != 0, expected) << r.kernelName;
    }
}

TEST(SystemFacts, StartFactsUseTheAffinitySetWhileTopologyDescribesTheMachine) {
    // EXPECT_EXIT runs the block in a child process, so neither the narrowed affinity nor the
    // facts gathered under it reach the tests that follow. The mask has to be set before
    // gatherSystemFacts(), which is expected to count 1 processor while the topology still counts
    // the whole machine. Exit code 3 means the mask was refused and 1 that a fact was wrong; both
    // fail the test.
    EXPECT_EXIT(
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0)
                std::exit(3);
            gatherSystemFacts();
            const auto& t = processorTopology();
            const bool ok = systemFacts().logicalProcessors == 1 &&
                            t.logicalProcessors == std::thread::hardware_concurrency() &&
                            systemFacts().architecture == 2 && systemFacts().processKind == 2;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // The child's facts ended with it, so this process gathers its own before reading them.
    ASSERT_TRUE(gatherSystemFacts());
    // The shell and python inherit this process's affinity mask, which makes their count
    // comparable with ours.
    const auto python = zt::runCommand("python3 -c 'import os; print(len(os.sched_getaffinity(0)))'");
    ASSERT_EQ(python.exitCode, 0);
    EXPECT_EQ(std::to_string(systemFacts().logicalProcessors) + "\n", python.output);
    EXPECT_EQ(systemFacts().processorFeatures, identifyProcessor());

    // The version is the kernel release, as uname reports it.
    const auto uname = zt::runCommand("uname -r | cut -d- -f1");
    std::ostringstream ours;
    ours << systemFacts().osMajor << '.' << systemFacts().osMinor;
    // The release has more parts than we compare, so ours must be its beginning: "6.8" matches
    // "6.8.0" at position 0.
    EXPECT_EQ(uname.output.rfind(ours.str(), 0), 0u) << uname.output;
    EXPECT_FALSE(systemVersion().isZero());
    EXPECT_EQ(systemVersion().getMajor(), systemFacts().osMajor);

    const ProcessorTopology& t = processorTopology();
    EXPECT_GT(t.packages, 0u);
    EXPECT_GE(t.cores, t.packages);
    EXPECT_GE(t.logicalProcessors, t.cores);
    // Equal addresses show that repeated calls hand out one object, so a reference to it can be
    // kept.
    EXPECT_EQ(&t, &processorTopology());
}

TEST(SystemFacts, PhysicalMemoryMatchesMeminfo) {
    // MemTotal is given in units of 1024 bytes. The "%.0f" prints the product as plain digits,
    // where awk's default format could turn a large number into an exponent.
    const auto awk = zt::runCommand("awk '/^MemTotal:/ { printf \"%.0f\\n\", $2 * 1024 }' /proc/meminfo");
    ASSERT_EQ(awk.exitCode, 0);
    EXPECT_EQ(std::to_string(physicalMemory()) + "\n", awk.output);
}

TEST(SystemFacts, NameTables) {
    // Codes outside 1 to 4 must give a name too: 0 and 9 stand for the values below and above the
    // table.
    const std::pair<int, const char*> architectures[] = {{1, "ia32"}, {2, "x64"}, {3, "armv7"}, {4, "armv8"}, {0, "unknown"}, {9, "unknown"}};
    for (const auto& [code, name] : architectures)
        EXPECT_EQ(architectureName(code), name);
    EXPECT_EQ(&architectureName(2), &architectureName(2)); // callers keep the reference
    const std::pair<int, const char*> forms[] = {{1, "Desktop"}, {2, "Laptop"}, {3, "Mobile"}, {0, "unknown"}, {-1, "unknown"}};
    for (const auto& [code, name] : forms)
        EXPECT_EQ(formFactorName(code), name);
}

// Small /sys and /proc trees stand in for machines we do not have.
TEST(SystemFacts, FormFactorAndAdaptersFromTheSystemTree) {
    // The steps below build on one tree, so their order matters: each adds or removes one thing
    // and the result is blamed on that change.
    zt::TempDir root;
    const fs::path sys = root / "sys", proc = root / "proc";
    EXPECT_EQ(detail::formFactorAt(sys, proc), 0); // no power information

    fs::create_directories(sys / "class/power_supply/AC");
    zt::writeFile(sys / "class/power_supply/AC/type", std::string("Mains\n"));
    EXPECT_EQ(detail::formFactorAt(sys, proc), 1);

    fs::create_directories(sys / "class/power_supply/hidpp_battery_0");
    zt::writeFile(sys / "class/power_supply/hidpp_battery_0/type", std::string("Battery\n"));
    // The scope "Device" marks a battery that powers a peripheral. BAT0 further down has no scope
    // file and does count.
    zt::writeFile(sys / "class/power_supply/hidpp_battery_0/scope", std::string("Device\n"));
    EXPECT_EQ(detail::formFactorAt(sys, proc), 1); // a mouse battery makes no laptop

    fs::create_directories(sys / "class/power_supply/BAT0");
    zt::writeFile(sys / "class/power_supply/BAT0/type", std::string("Battery\n"));
    EXPECT_EQ(detail::formFactorAt(sys, proc), 2); // built-in battery, no lid
    EXPECT_EQ(formFactorName(detail::formFactorAt(sys, proc)), "Laptop");

    // With BAT0 gone, the mains supply and the peripheral battery give 1 as before, so the 2
    // expected next comes from the lid alone.
    fs::remove_all(sys / "class/power_supply/BAT0");
    fs::create_directories(proc / "acpi/button/lid/LID0");
    EXPECT_EQ(detail::formFactorAt(sys, proc), 2);

    // A missing class/drm directory gives empty lists, not an error.
    EXPECT_TRUE(detail::graphicsAdaptersAt(sys).descriptions.empty());
    fs::create_directories(sys / "class/drm/card0/device");
    // A connector and a render node sit beside the cards under class/drm. Neither may appear as an
    // adapter, which the two-entry lists below confirm.
    fs::create_directories(sys / "class/drm/card0-HDMI-A-1");
    fs::create_directories(sys / "class/drm/renderD128");
    zt::writeFile(sys / "class/drm/card0/device/uevent", std::string("DRIVER=amdgpu\nPCI_ID=1002:73BF\n"));
    zt::writeFile(sys / "class/drm/card0/device/mem_info_vram_total", std::string("17163091968\n"));
    fs::create_directories(sys / "class/drm/card1/device");
    zt::writeFile(sys / "class/drm/card1/device/uevent", std::string("DRIVER=i915\nPCI_ID=8086:9A49\n"));
    const GraphicsAdapters a = detail::graphicsAdaptersAt(sys);
    EXPECT_EQ(a.descriptions, (std::vector<std::string>{"amdgpu (1002:73BF)", "i915 (8086:9A49)"}));
    // Both lists run in parallel, one entry per card. The second card has no mem_info_vram_total
    // file, and its 0 keeps the indexes aligned.
    EXPECT_EQ(a.dedicatedMemory, (std::vector<std::uint64_t>{17163091968ull, 0}));

    // Processor topology: two packages of two cores with two threads each, one offline.
    for (int cpu = 0; cpu < 9; ++cpu) {
        const fs::path dir = sys / "devices/system/cpu" / ("cpu" + std::to_string(cpu));
        fs::create_directories(dir);
        if (cpu == 8)
            continue; // offline: no topology
        fs::create_directories(dir / "topology");
        // Processor 5 gets package 5 / 4 = 1 and core (5 / 2) % 2 = 0. Core numbers start again in
        // each package, so cores must be told apart by package and core together; by core number
        // alone the count would be 2, not 4.
        zt::writeFile(dir / "topology/physical_package_id", std::to_string(cpu / 4) + "\n");
        zt::writeFile(dir / "topology/core_id", std::to_string((cpu / 2) % 2) + "\n");
    }
    fs::create_directories(sys / "devices/system/cpu/cpu0/cpufreq");
    // The kernel gives this frequency in kHz: 4200000 becomes 4200 MHz.
    zt::writeFile(sys / "devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", std::string("4200000\n"));
    const ProcessorTopology t = detail::topologyAt(sys);
    EXPECT_EQ(t.packages, 2u);
    EXPECT_EQ(t.cores, 4u);
    EXPECT_EQ(t.logicalProcessors, 8u);
    EXPECT_EQ(t.maxClockMHz, 4200u);
}

TEST(SystemFacts, RealtimeFloatingPointModeFlushesDenormals) {
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;
    float product = 1.0f;
    // MXCSR and the x87 control word belong to a thread, so the mode is set in a worker and the
    // test's own thread keeps its defaults. The captured results are read after join().
    std::thread worker([&] {
        // Raise a status flag first, so the test shows the status is cleared.
        volatile float zero = 0.0f;
        // volatile keeps the compiler from working out the division beforehand; it has to run to
        // raise the divide-by-zero flag.
        volatile float one = 1.0f;
        volatile float inf = one / zero;
        (void)inf;
        setRealtimeFloatingPointMode();
        __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
        __asm__ volatile("fnstcw %0" : "=m"(x87));
        volatile float a = 1e-20f, b = 1e-20f; // 1e-40 is a denormal float
        product = a * b;
    });
    worker.join();
    // 0x8000 flushes denormal results to zero, 0x1F80 masks the six exceptions and 0x0040 reads
    // denormal inputs as zero. The sum is 0x9FC0, with the six status bits at the bottom clear.
    EXPECT_EQ(mxcsr, 0x9FC0u);
    // The mask 0x0F3F keeps the exception, precision and rounding fields and ignores the reserved
    // bits between and above them.
    EXPECT_EQ(x87 & 0x0F3F, 0x033F); // exceptions masked, 64-bit precision, round to nearest
    EXPECT_EQ(product, 0.0f);
    volatile float a = 1e-20f, b = 1e-20f; // other threads keep gradual underflow
    EXPECT_GT(a * b, 0.0f);
}

} // namespace

#include "varave/gp/statistics_property_value.h"

namespace {

TEST(StatisticsPropertyValue, HoldsEachKindAndNestsDeepCopies) {
    using V = StatisticsPropertyValue;
    // The integers are spelled with their exact types because signed and unsigned values are
    // separate kinds. 1 << 40 also needs more than 32 bits.
    V::Map host{{"architecture", V(QV::GP::architectureName(2))},
                {"memory", V(std::uint64_t{1} << 40)},
                {"cores", V(std::int64_t{-1})},
                {"clock", V(3.5)},
                {"adapters", V(V::List{V("amdgpu"), V("i915")})}};
    V value(host);
    V copy = value;
    // Emptying the source after both copies were made shows that they share nothing with it.
    host.clear();
    ASSERT_EQ(copy.kind(), V::Kind::map);
    EXPECT_EQ(copy.asMap().at("architecture").asText(), "x64");
    EXPECT_EQ(copy.asMap().at("memory").kind(), V::Kind::unsignedInteger);
    EXPECT_EQ(copy.asMap().at("cores").asSigned(), -1);
    EXPECT_EQ(copy.asMap().at("clock").asDouble(), 3.5);
    EXPECT_EQ(copy.asMap().at("adapters").asList().at(1).asText(), "i915");
    EXPECT_EQ(copy, value);
    EXPECT_THROW((void)copy.asText(), std::bad_variant_access);
    // Equality compares the kind before the number, so a signed 1 and an unsigned 1 differ.
    EXPECT_FALSE(V(std::int64_t{1}) == V(std::uint64_t{1}));
}

} // namespace
