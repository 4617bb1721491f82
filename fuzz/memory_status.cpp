// The status bar's memory figures: the input split at its first NUL byte
// into the machine's and the process's memory texts.

#include "ui/mainwindow/memory_status.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t split = all.find('\0');
    const std::string_view first = all.substr(0, split);
    const std::string_view second = split == std::string_view::npos ? std::string_view{} : all.substr(split + 1);
    memoryStatusLine(parseMemoryStatus(first, second));
    return 0;
}
