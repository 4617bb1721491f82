#include "varave/qvxml/init_xml.h"

#include "varave/gp/error_handler.h"
#include "varave/gp/library.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include <atomic>

namespace QV::XML {

namespace {

constexpr const char* kSource = "init_xml";

std::atomic<bool> gStarted { false };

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
    try {
        xercesc::XMLPlatformUtils::Initialize("en_US");
    } catch (const xercesc::XMLException&) {
        // The library reports a failed start only this way; documents then
        // fail one by one instead of the whole program stopping here.
    }
    gStarted.store(true);
}

void terminateXmlSubsystem()
{
    if (!gStarted.exchange(false))
        return;
    xercesc::XMLPlatformUtils::Terminate();
}

bool isXmlSubsystemStarted() noexcept
{
    return gStarted.load();
}

} // namespace QV::XML
