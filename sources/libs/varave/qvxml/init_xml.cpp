#include "varave/qvxml/init_xml.h"

#include "varave/gp/error_handler.h"
#include "varave/gp/library.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include <atomic>
#include <mutex>

namespace QV::XML {

namespace {

constexpr const char* kSource = "init_xml";

std::atomic<bool> gStarted { false };

// The XML library itself starts with the first document made or parsed,
// not with the wrapper: its start builds its Unicode tables and, through its
// network accessor, starts the TLS stack under it: memory and start-up time
// that a process which never reads an XML document does not need.
std::mutex gLibraryMutex;
std::atomic<bool> gLibraryStarted { false };

} // namespace

void initXmlSubsystem(std::uint32_t interfaceVersion, std::uint32_t buildWord)
{
    if (gStarted.load())
        GP::assertionFailed(kSource, 48);
    GP::checkLibraryVersion(GP::kLibraryInterfaceVersion, GP::kLibraryBuildWord);
    if (interfaceVersion != kXmlInterfaceVersion)
        GP::assertionFailed(kSource, 106);
    if ((buildWord & 0xFFFF) != 2)
        GP::assertionFailed(kSource, 109);
    if ((buildWord >> 16) != 0xF)
        GP::assertionFailed(kSource, 112);
    gStarted.store(true);
}

void startXmlLibrary()
{
    if (gLibraryStarted.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    if (gLibraryStarted.load(std::memory_order_relaxed))
        return;
    try {
        xercesc::XMLPlatformUtils::Initialize("en_US");
    } catch (const xercesc::XMLException&) {
        // The library reports a failed start only this way; documents then
        // fail one by one instead of the whole program stopping here.
    }
    gLibraryStarted.store(true, std::memory_order_release);
}

void terminateXmlSubsystem()
{
    gStarted.store(false);
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    if (!gLibraryStarted.exchange(false))
        return;
    xercesc::XMLPlatformUtils::Terminate();
}

bool isXmlSubsystemStarted() noexcept
{
    return gStarted.load();
}

bool isXmlLibraryStarted() noexcept
{
    return gLibraryStarted.load();
}

} // namespace QV::XML
