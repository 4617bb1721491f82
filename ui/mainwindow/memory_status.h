#pragma once
// The system's memory figures for the status bar's memory line, read from
// the kernel's /proc/meminfo (the machine) and /proc/self/status (this
// process).
//
// Threads: any.

#include <cstdint>
#include <string>
#include <string_view>

struct MemoryStatus {
    // Percent of the physical memory in use, 0 .. 100.
    int32_t memoryLoad = 0;
    // Bytes.
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalPageFile = 0;     // physical memory plus swap
    uint64_t availablePageFile = 0; // available physical memory plus free swap
    uint64_t totalVirtual = 0;      // this process's address space limit (its peak size)
    uint64_t availableVirtual = 0;  // that limit less the size in use
    uint64_t availableExtendedVirtual = 0; // always 0 here
};

// The figures from the two files' texts. Lines that are missing, cut or
// not numbers leave their figures 0; a figure larger than the total it is
// taken from is cut to that total.
MemoryStatus parseMemoryStatus(std::string_view meminfo, std::string_view processStatus);
// Reads both files; all figures 0 for a file that cannot be read.
MemoryStatus readMemoryStatus();
// "MemoryLoad:%d, TotalPhys:%d, AvailPhys:%d, TotalPageFile:%d,
// AvailPageFile:%d, TotalVirtual:%d, AvailVirtual:%d,
// AvailExtendedVirtual:%d", the seven sizes in MiB.
std::string memoryStatusLine(const MemoryStatus& status);
