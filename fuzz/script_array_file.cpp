// The script array file readers (.zqa): the input as an integer array file
// and as a text array file, read from memory and from disk into arrays of a
// size the first byte picks, as load_array reads them.

#include "fuzz_support.h"

#include "engine/script/script_array_files.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t cells = size_t(data[0] % 64) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const char* message = nullptr;

    std::vector<int32_t> numbers(cells);
    ScriptArrayFiles::parseIntArray("%arr", bytes, length, numbers, &message);
    std::vector<std::string> texts(cells);
    ScriptArrayFiles::parseTextArray("!names", bytes, length, texts, &message);

    const std::string path = fuzz::scratchFolder() + "/input.zqa";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        const bool written = std::fwrite(bytes, 1, length, f) == length;
        if (std::fclose(f) == 0 && written) {
            ScriptArrayFiles::readIntArrayFile("%arr", path.c_str(), numbers, &message);
            ScriptArrayFiles::readTextArrayFile("!names", path.c_str(), texts, &message);
        }
    }
    return 0;
}
