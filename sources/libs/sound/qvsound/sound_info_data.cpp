/*
 * Edits a sound's metadata record and derives two of its fields, taxonomyKind from the device
 * flags and tempoTenths from the tempo. clear sets both; setDeviceTypeFlags renews just the first,
 * and code that assigns tempo has to renew the second itself.
 */
#include "sound/qvsound/sound_info_data.h"

#include <cmath>

namespace QV::SOUND {

// The instrument bit wins, so flags 3 give 1.
int32_t taxonomyKindOf(uint32_t deviceTypeFlags)
{
    if (deviceTypeFlags & kDeviceInstrument)
        return 1;
    if (deviceTypeFlags & kDeviceEffect)
        return 2;
    return 0;
}

uint32_t tempoTenthsOf(float tempo)
{
    // nearbyint rounds in the default mode, to nearest with ties to even.
    const double tenths = std::nearbyint(double(tempo) * 10.0);
    // The negated test catches NaN too, for which >= is false. A tempo of 120.25 makes 1202.5 and
    // rounds to the even 1202.
    if (!(tenths >= 0.0))
        return 0;
    // Bounded before the cast, which is undefined for a double that uint32_t cannot hold.
    return tenths >= 4294967295.0 ? UINT32_MAX : uint32_t(tenths);
}

void SoundInfoData::addModule(const std::string& module)
{
    if (!module.empty())
        modules.insert(module);
}

void SoundInfoData::clear()
{
    modules.clear();
    name.clear();
    author.clear();
    vendor.clear();
    comment.clear();
    bankPath.clear();
    unparsedAttributes.clear();
    categories.clear();
    modes.clear();
    properties.clear();
    unparsedProperties.clear();
    deviceTypeFlags = 0;
    soundType = 0;
    tempo = 0.0f;
    color = 0;
    visibility = 0;
    verl = qv::commons::VersionNumber();
    verm = qv::commons::VersionNumber();
    icon.clear();
    majorVersion = 1;
    minorVersion = 0;
    numInputs = -1;
    numOutputs = -1;
    cpuUsage = 0;
    memUsage = 0;
    loadTime = 0;
    taxonomyKind = taxonomyKindOf(deviceTypeFlags);
    tempoTenths = tempoTenthsOf(tempo);
}

bool SoundInfoData::bankPathItem(std::size_t index, std::string& text) const
{
    if (index >= bankPath.size())
        return false;
    text = bankPath[index];
    return true;
}

void SoundInfoData::setBankPath(const std::vector<std::string>& path)
{
    // A copy first: path may be this record's own bank path.
    const std::vector<std::string> source = path;
    bankPath.clear();
    for (const std::string& item : source) {
        // An empty item ends the path: A, empty, B leaves just A.
        if (item.empty() || bankPath.size() == 3)
            break;
        bankPath.push_back(item);
    }
}

void SoundInfoData::setDeviceTypeFlags(uint32_t flags)
{
    deviceTypeFlags = flags;
    taxonomyKind = taxonomyKindOf(flags);
}

} // namespace QV::SOUND
