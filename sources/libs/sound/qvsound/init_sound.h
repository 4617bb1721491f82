#pragma once
// The sound layer's start and end, and the identity of the application that
// writes containers.
//
// initSound and exitSound run at start-up and teardown on one thread; the
// identity and the global item factory are read freely in between.

#include "varave/gp/version_number.h"

#include <cstdint>

namespace QV::SOUND {

class ItemFactory;

// The layer's own version, 1.7.14; stored in a root as major << 20 |
// minor << 12 | patch.
constexpr uint32_t kLayerMajor = 1;
constexpr uint32_t kLayerMinor = 7;
constexpr uint32_t kLayerPatch = 14;
constexpr uint32_t kLayerVersionWord = kLayerMajor << 20 | kLayerMinor << 12 | kLayerPatch;

// Who writes a container: an application id and its version.
struct ApplicationIdentity {
    uint32_t applicationId = 0;
    qv::commons::VersionNumber version;
};

// The process's identity: all zero until initSound, cleared by exitSound.
ApplicationIdentity currentApplication();

// Starts the layer. Each failed check goes to the platform's error handler
// (source "init_sound"), which never returns (it throws in its throwing
// mode): line 49 when the layer is already started; the platform library's
// version check (0x2030000, build word 0xF0002); line 114 when the expected
// version is not 1.7.14 with build 0; line 117 when the build word's low 16
// bits are not 2; line 120 when its high 16 bits are not 0xF. Then the
// identity is set, a non-null factory becomes the global item factory, and
// the layer counts as started. True whenever it returns.
bool initSound(uint32_t applicationId, const qv::commons::VersionNumber& applicationVersion,
    ItemFactory* factory, const qv::commons::VersionNumber& expectedLayerVersion, uint32_t buildWord);
// Marks the layer stopped and clears the identity; the global factory stays.
void exitSound();

} // namespace QV::SOUND
