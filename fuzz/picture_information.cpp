// The picture-information text beside a picture file: the nine keys found
// and their yes/no and number values parsed, as the picture cache reads them.

#include "fuzz_support.h"

#include "app/picture_cache.h"
#include "ui/window/picture.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::UIA::PictureProperties properties;
    parsePictureInformation(std::string_view(reinterpret_cast<const char*>(data), size), properties);
    return 0;
}
