// The parameter defaults the application sets at start-up.
#include "engine/settings/preferences.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/render/engine_block_render.h"

namespace {
// The volume parameter whose default the "defaultVolume" preference sets.
constexpr int32_t kDefaultVolumeTag = 294;
} // namespace

void SetParameterDefault(int32_t tag, float value) noexcept
{
    if (tag < 1 || tag > 363)
        return;
    BParDescriptorTable[size_t(tag)].defaultValue = value;
}

void SetDefaultVolumeFromPreferences() noexcept
{
    SetParameterDefault(kDefaultVolumeTag, defaultVolumeGain());
}
