// Picture decoding: the PNG, JPEG and Targa loaders on their own and the
// format-trying load, in both stream byte orders (Targa reads its header
// and pixels in the stream's order), with and without transparency
// detection.

#include "fuzz_support.h"

#include "ui/window/picture.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Loader = bool (QV::UIA::Picture::*)(QV::GP::Stream&, bool);
    for (const Loader loader : {&QV::UIA::Picture::load, &QV::UIA::Picture::loadPNG, &QV::UIA::Picture::loadJPEG,
                                &QV::UIA::Picture::loadTGA}) {
        for (const int32_t order : {QV::GP::Stream::kLittleEndian, QV::GP::Stream::kBigEndian}) {
            fuzz::MemoryReader stream(data, size, order);
            QV::UIA::Picture picture;
            if ((picture.*loader)(stream, order == QV::GP::Stream::kLittleEndian))
                picture.flipVertically();
        }
    }
    return 0;
}
