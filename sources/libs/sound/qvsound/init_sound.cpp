#include "sound/qvsound/init_sound.h"

#include "sound/qvsound/item_factory.h"

#include "varave/gp/error_handler.h"
#include "varave/gp/library.h"

#include <mutex>

namespace QV::SOUND {

namespace {

constexpr const char* kSource = "init_sound";

std::mutex gIdentityLock;
ApplicationIdentity gIdentity;
bool gStarted = false;

} // namespace

ApplicationIdentity currentApplication()
{
    std::lock_guard<std::mutex> guard(gIdentityLock);
    return gIdentity;
}

bool initSound(uint32_t applicationId, const qv::commons::VersionNumber& applicationVersion,
    ItemFactory* factory, const qv::commons::VersionNumber& expectedLayerVersion, uint32_t buildWord)
{
    {
        std::lock_guard<std::mutex> guard(gIdentityLock);
        if (gStarted)
            GP::assertionFailed(kSource, 49);
    }
    GP::checkLibraryVersion(0x2030000, 0xF0002);
    if (expectedLayerVersion.getMajor() != kLayerMajor || expectedLayerVersion.getMinor() != kLayerMinor
        || expectedLayerVersion.getPatch() != kLayerPatch || expectedLayerVersion.getBuild() != 0)
        GP::assertionFailed(kSource, 114);
    if ((buildWord & 0xFFFF) != 2)
        GP::assertionFailed(kSource, 117);
    if ((buildWord >> 16) != 0xF)
        GP::assertionFailed(kSource, 120);

    std::lock_guard<std::mutex> guard(gIdentityLock);
    gIdentity = ApplicationIdentity { applicationId, applicationVersion };
    if (factory)
        setItemFactory(factory);
    gStarted = true;
    return true;
}

void exitSound()
{
    std::lock_guard<std::mutex> guard(gIdentityLock);
    gStarted = false;
    gIdentity = ApplicationIdentity {};
}

} // namespace QV::SOUND
