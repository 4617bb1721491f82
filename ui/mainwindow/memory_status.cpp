/*
 * Takes named lines out of two /proc texts, derives the memory figures from them and prints them
 * as one line. readMemoryStatus() does the file access, while parseMemoryStatus() works on the
 * texts alone. A missing line counts as 0, and each free figure is limited to its total before
 * subtracting, because the unsigned difference would otherwise wrap to a huge number.
 */
#include "ui/mainwindow/memory_status.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

// The value of a "Name:   1234 kB" line, in bytes; 0 when the line is
// missing or holds no number.
uint64_t kilobyteField(std::string_view text, std::string_view name)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The colon has to follow the name directly, so a longer name with the same start does not
        // match. The length test comes first and keeps the index in range.
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':')
            continue;
        std::size_t i = name.size() + 1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        uint64_t kilobytes = 0;
        bool digits = false;
        constexpr uint64_t kLimit = std::numeric_limits<uint64_t>::max() / 1024 / 10;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            if (kilobytes > kLimit)
                return 0;
            kilobytes = kilobytes * 10 + uint64_t(line[i] - '0');
            digits = true;
        }
        // The unit is not read, the number is taken as kB: "16 kB" gives 16384.
        return digits ? kilobytes * 1024 : 0;
    }
    return 0;
}

// Reads to the end of the stream instead of asking for the size, since /proc files report a size
// of 0.
std::string readWhole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long long mebibytes(uint64_t bytes) { return static_cast<long long>(bytes >> 20); }

} // namespace

MemoryStatus parseMemoryStatus(std::string_view meminfo, std::string_view processStatus)
{
    MemoryStatus s;
    s.totalPhysical = kilobyteField(meminfo, "MemTotal");
    s.availablePhysical = std::min(kilobyteField(meminfo, "MemAvailable"), s.totalPhysical);
    const uint64_t swapTotal = kilobyteField(meminfo, "SwapTotal");
    const uint64_t swapFree = std::min(kilobyteField(meminfo, "SwapFree"), swapTotal);
    s.totalPageFile = s.totalPhysical + swapTotal;
    s.availablePageFile = s.availablePhysical + swapFree;
    // Without a total the load stays 0, avoiding a division by zero. With 16000 total and 4000
    // available it is 75.
    if (s.totalPhysical > 0)
        s.memoryLoad = int32_t((s.totalPhysical - s.availablePhysical) * 100 / s.totalPhysical);
    s.totalVirtual = kilobyteField(processStatus, "VmPeak");
    const uint64_t used = std::min(kilobyteField(processStatus, "VmSize"), s.totalVirtual);
    // Without a VmPeak line both operands are 0, even if VmSize is present.
    s.availableVirtual = s.totalVirtual - used;
    return s;
}

MemoryStatus readMemoryStatus()
{
    return parseMemoryStatus(readWhole("/proc/meminfo"), readWhole("/proc/self/status"));
}

std::string memoryStatusLine(const MemoryStatus& s)
{
    char line[256];
    std::snprintf(line, sizeof line,
                  "MemoryLoad:%d, TotalPhys:%lld, AvailPhys:%lld, TotalPageFile:%lld, AvailPageFile:%lld, "
                  "TotalVirtual:%lld, AvailVirtual:%lld, AvailExtendedVirtual:%lld",
                  s.memoryLoad, mebibytes(s.totalPhysical), mebibytes(s.availablePhysical), mebibytes(s.totalPageFile),
                  mebibytes(s.availablePageFile), mebibytes(s.totalVirtual), mebibytes(s.availableVirtual),
                  mebibytes(s.availableExtendedVirtual));
    return line;
}
