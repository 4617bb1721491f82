// The convolution effect's impulse-file reader: the input written as a
// ".wav" or ".aif" file (the first byte picks which), checked as a dropped
// file is (impulseFileLoadable), its frames counted as the panel shows them
// (impulseFileFrames), and read through readImpulseFile with a
// small frame bound, then its sample bytes decoded directly in every format
// code and byte order.

#include "engine/paths/path.h"
#include "engine/effects/effect_irc.h"
#include "fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool aiff = data[0] & 1;
    const std::string path = fuzz::writeScratchFile(aiff ? "impulse.aif" : "impulse.wav", data + 1, size - 1);
    impulseFileLoadable(BPath(path.c_str()), 1 << 16);
    impulseFileFrames(BPath(path.c_str()), 1 << 16);
    BImpulseFile file;
    readImpulseFile(BPath(path.c_str()), 1 << 16, file);
    for (int32_t code : {0, 1, 2, 3, 4, 21, 5, 99})
        for (int32_t channels : {1, 2, 17})
            decodeImpulseSamples(data, int64_t(size), code, (data[0] & 2) != 0, channels, int64_t(size), file);
    return 0;
}
