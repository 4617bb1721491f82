// The user configuration file of the standalone host: its three texts read
// from the bytes, and the routing text among them applied to a host that
// has no device (every route is then refused or unrouted).

#include "fuzz_support.h"

#include "host/host_clocks.h"
#include "host/host_configuration_store.h"
#include "varave/gp/memory_storage.h"
#include "varave/gp/stream.h"

#include <cstdint>
#include <memory>

namespace {

QV::AB::InterfaceQSA& host()
{
    static auto made = std::make_unique<QV::AB::InterfaceQSA>(2, 8, QV::AB::makeStandardClocks);
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::GP::MemoryStream stream;
    if (!stream.memoryStorage().openExternal(QV::GP::kModeRead, const_cast<uint8_t*>(data), size))
        return 0;
    QV::AB::UserConfigTexts texts;
    if (QV::AB::readUserConfigTexts(stream, texts))
        QV::AB::parseRouting(host(), texts.routing);
    // The bytes as a routing text of their own.
    QV::AB::parseRouting(host(), std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
