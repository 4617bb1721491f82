// The mapping editor's auto-map template: the input as a sample file name
// (without its extension) cut into tokens, each token read as a key and as
// a number, and the name's end trimmed.

#include "fuzz_support.h"

#include "app/panels/map_operations.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    for (const std::string& token : mapops::splitTemplateName(name)) {
        const int32_t key = mapops::tokenToKey(token);
        const int32_t number = mapops::tokenToNumber(token);
        if (key < 0 || key > 127 || number < 0 || number > 127 || token.size() > mapops::kMaxTokenBytes)
            __builtin_trap();
    }
    (void)mapops::trimTemplateEnd(name);
    return 0;
}
