// The file-version reader of binaries: the input as a PE file in memory and
// as a file on disk.

#include "fuzz_support.h"

#include "platform/fileversion/file_version.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::fileversion::FixedFileVersion version;
    platform::fileversion::readFixedFileVersion({data, size}, version);

    const std::string path = fuzz::scratchFolder() + "/input.dll";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        const bool written = std::fwrite(data, 1, size, f) == size;
        if (std::fclose(f) == 0 && written)
            platform::fileversion::readFileVersion(path, version);
    }
    return 0;
}
