// The tick blocks of a stored search layout, as a column's lists read them
// one after the other: every block of the input in turn until one fails,
// then the input read again as one stream of several lists' blocks
// after a format word and a list count.

#include "ui/browser/model/tick_block.h"

#include "fuzz_support.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryReader stream(data, size);
    std::vector<std::string> captions;
    for (int blocks = 0; blocks < 64 && BRWS::readTickBlock(stream, captions); ++blocks) {
    }
    fuzz::MemoryReader column(data, size);
    if (column.readUInt32() == 1) {
        const uint32_t lists = column.readUInt32();
        for (uint32_t i = 0; i < lists && i < 16 && BRWS::readTickBlock(column, captions); ++i)
            BRWS::bytesLeft(column);
    }
    return 0;
}
