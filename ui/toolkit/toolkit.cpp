#include "ui/toolkit/toolkit.h"

#include "ui/toolkit/factories.h"

#include "varave/gp/block_allocator.h"
#include "varave/gp/error_handler.h"
#include "varave/gp/library.h"

namespace QV::QGL {

namespace {

int32_t g_starts = 0;

// The source name under which version mismatches are reported.
constexpr const char* kSource = "init_qgl";

void checkVersions(uint32_t interfaceVersion, uint32_t buildWord)
{
    QV::GP::checkLibraryVersion(QV::GP::kLibraryInterfaceVersion, QV::GP::kLibraryBuildWord);
    if (interfaceVersion != kInterfaceVersion)
        QV::GP::assertionFailed(kSource, __LINE__, "interface version mismatch");
    if ((buildWord & 0xFFFF) != 2)
        QV::GP::assertionFailed(kSource, __LINE__, "build word mismatch");
    if (buildWord < 0xF0000 || buildWord > 0xFFFFF)
        QV::GP::assertionFailed(kSource, __LINE__, "build word out of range");
}

} // namespace

bool initToolkit(uint32_t interfaceVersion, uint32_t buildWord)
{
    if (!QV::GP::initRegionNodePool())
        return false;
    try {
        checkVersions(interfaceVersion, buildWord);
    } catch (...) {
        QV::GP::releaseRegionNodePool();
        return false;
    }
    ++g_starts;
    return true;
}

void exitToolkit()
{
    if (g_starts == 0)
        return;
    --g_starts;
    clearFactories();
    QV::GP::releaseRegionNodePool();
}

int32_t toolkitStarts() noexcept { return g_starts; }

} // namespace QV::QGL
