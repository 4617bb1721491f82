// The output section's default layout for presets, the default output preset
// of an engine, and the output channel labels the host asks for.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/output_configuration.h"
#include "engine/patchio/output_configuration_files.h"
#include "host_output_ports.h"
#include "instrument.h"

#include "varave/abcore/interface_base.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The shortest label the host gets, whatever room it says it has.
constexpr std::size_t kMinimumLabelBytes = 32;

// From three channels up the code is the count plus one, so 3 gives 4 and 8 gives 9. Zero,
// negative counts and counts above 8 get the same code as a single channel.
int32_t speakerArrangement(int32_t channels)
{
    switch (channels) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 5;
    case 5: return 6;
    case 6: return 7;
    case 7: return 8;
    case 8: return 9;
    default: return 1;
    }
}

} // namespace

// Stereo strips come first and mono strips fill what room is left up to kStrips, so too many
// stereo outputs push out the mono ones.
void BOutputConfiguration::resetToDefaultLayout()
{
    resetPartitions();
    char name[32];
    const int32_t stereo = std::clamp(numOutStereo, 0, kStrips);
    for (int32_t i = 0; i < stereo; ++i) {
        std::snprintf(name, sizeof name, "St %d/%d", int(2 * i + 1), int(2 * i + 2));
        setStrip(i, 2, -1, name);
    }
    // A negative mono count is taken as 0, so the end never falls before the stereo strips.
    const int32_t end = std::clamp(stereo + std::max(numOutMono, 0), stereo, kStrips);
    for (int32_t i = stereo; i < end; ++i) {
        // Mono names go by channel, not by strip. After two stereo strips, which take channels 1
        // to 4, the first mono strip has i = 2 and is named "Mono 5".
        std::snprintf(name, sizeof name, "Mono %d", int(stereo + i + 1));
        setStrip(i, 1, -1, name);
    }
}

// Works once per engine: when a configuration is already loaded, the call returns before it
// touches the file name or the layout. A null name is stored as an empty path.
void BEngine::loadDefaultOutputConfiguration(const char* fileName)
{
    if (outputConfigurationLoaded)
        return;
    outputConfigFile.setText(fileName ? fileName : "", BPath::kNativeStyle);
    resetOutputConfiguration(*this, false);
    rack().outputs.name = kDefaultOutputSectionName;
    outputConfigurationLoaded = true;
}

bool BInstrument::getOutputChannelInfo(uint32_t index, QV::AB::ChannelInfo& info)
{
    loadDefaultOutputConfiguration("outputs_sta.cfg");
    const int32_t hostChannels = host ? int32_t(host->outputChannels) : 0;
    // An index too large for int32_t becomes -1 instead of wrapping to some other number.
    const int32_t port = index > uint32_t(INT32_MAX) ? -1 : int32_t(index);
    const BHostOutputPort described = hostOutputPortInfo(*this, port, hostChannels);
    info.channelConfig = speakerArrangement(described.channelCount);
    info.name = described.name;
    // A negative room is raised to 0 before the cast, which would otherwise turn it into a huge
    // size. Rooms of 0 or 20 both give a limit of 32 bytes, a room of 100 gives 100.
    info.name.resize(QV::GP::cutUTF8Length(
        info.name, std::max<std::size_t>(std::size_t(std::max(info.nameRoom, 0)), kMinimumLabelBytes)));
    return described.channelCount > 0;
}

// Unlike getOutputChannelInfo this does not load the default configuration, but answers false
// until one is there. After that it answers true even for a channel without an output, which gets
// an empty name and the one-channel arrangement.
bool BInstrument::getOutputChannelSource(uint32_t channel, QV::AB::ChannelInfo& info, uint32_t& position)
{
    if (!outputConfigurationLoaded)
        return false;
    int32_t place = 0;
    const int32_t output = channel > uint32_t(INT32_MAX) ? -1 : int32_t(channel);
    const BHostOutputPort described = hostOutputSourceInfo(*this, output, place);
    info.channelConfig = speakerArrangement(std::max(described.channelCount, 1));
    info.name = described.channelCount > 0 ? described.name : std::string();
    info.name.resize(QV::GP::cutUTF8Length(
        info.name, std::max<std::size_t>(std::size_t(std::max(info.nameRoom, 0)), kMinimumLabelBytes)));
    position = uint32_t(place);
    return true;
}
