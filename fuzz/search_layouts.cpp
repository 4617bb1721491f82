// The stored search layouts of the database browser, as the stack form
// reads them from the user's preferences: the input as the blob itself,
// then as the two stored values (the first four bytes as the size, the rest
// as the Base64 text), then Base64-encoded with its own length as the size.

#include "ui/browser/model/search_layouts.h"

#include "fuzz_support.h"

#include "varave/gp/base64.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BRWS::SearchLayouts layouts;
    BRWS::readSearchLayouts(data, size, layouts);
    BRWS::clearLayouts(layouts);
    if (size >= 4) {
        int32_t stored = 0;
        std::memcpy(&stored, data, 4);
        const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
        BRWS::loadSearchLayouts(&stored, &text, layouts);
    }
    const int32_t length = int32_t(size);
    const std::string encoded = QV::GP::base64Encode(data, size);
    if (BRWS::loadSearchLayouts(&length, &encoded, layouts)) {
        // What was read writes again.
        BRWS::writeSearchLayouts(layouts);
    }
    return 0;
}
