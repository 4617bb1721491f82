#include "varave/abcore/library.h"

#include "varave/gp/error_handler.h"
#include "varave/gp/library.h"

namespace QV::AB {

namespace {

// Reports name this file text whatever the layout of the sources, so that a
// report users quote keeps pointing at the same checks.
constexpr const char* kReportFile = "sources/libs/varave/abcore/base/src/init_ab";

bool g_started = false;

} // namespace

bool initAudioBridge(std::uint32_t expectedVersion, std::uint32_t buildWord)
{
    if (g_started)
        QV::GP::assertionFailed(kReportFile, __LINE__);
    QV::GP::checkLibraryVersion(QV::GP::kLibraryInterfaceVersion, QV::GP::kLibraryBuildWord);
    if (expectedVersion != kAudioBridgeInterfaceVersion)
        QV::GP::assertionFailed(kReportFile, __LINE__);
    if ((buildWord & 0xFFFF) != 2)
        QV::GP::assertionFailed(kReportFile, __LINE__);
    if ((buildWord >> 16) != 0xF)
        QV::GP::assertionFailed(kReportFile, __LINE__);
    g_started = true;
    return true;
}

void exitAudioBridge() noexcept
{
    g_started = false;
}

bool isAudioBridgeStarted() noexcept
{
    return g_started;
}

} // namespace QV::AB
