// The audio drivers' readers of texts from the system: a driver entry's class
// id (the settings store's "clsid" text) and an endpoint's device-interface
// path, each the whole input.

#include "fuzz_support.h"

#include "host/asio_driver.h"
#include "host/directsound_driver.h"

#include <array>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::array<uint8_t, 16> guid {};
    QV::QSA::parseGuid(text, guid);
    std::string cut;
    if (QV::QSA::cutInterfacePath(text, cut) && cut.size() > text.size())
        __builtin_trap();
    return 0;
}
