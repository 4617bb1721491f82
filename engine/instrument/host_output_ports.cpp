/*
 * Names the host's output ports by walking the rack's strips. hostOutputPortInfo goes from a port
 * number to its strip, and hostOutputSourceInfo goes from a host output back through the output
 * mapping to the strip channel feeding it. Both split strips by kWidestWholePort and build names
 * through the same helpers, so these rules must stay alike in the two walks.
 */
#include "host_output_ports.h"

#include "engine/model/engine.h"

#include <cstdio>

int32_t gHostFlavour = 0;
bool gRunsAsDrumProduct = false;

namespace {

// Ports of up to this many channels are offered whole.
constexpr int32_t kWidestWholePort = 8;

std::string portPrefix()
{
    if (gHostFlavour != 2)
        return {};
    return gRunsAsDrumProduct ? "T4 " : "Zt. ";
}

std::string numbered(const std::string& text, int32_t number)
{
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, " [%d]", int(number));
    return text + suffix;
}

} // namespace

BHostOutputPort hostOutputPortInfo(const BEngine& engine, int32_t port, int32_t hostChannels)
{
    BHostOutputPort result;
    if (port < 0)
        return result;
    const BOutputConfiguration& outputs = engine.rack().outputs;
    int32_t portsBefore = 0;
    int32_t channelsBefore = 0;
    for (const OutputPartition& strip : outputs.strips) {
        const int32_t channels = strip.numChannels;
        if (channels <= 0 || channelsBefore >= hostChannels) {
            // With strips of 2, 2 and 0 channels, port 3 arrives here with portsBefore 2 and
            // becomes "unassigned [2]".
            result.name = numbered(portPrefix() + " unassigned", port - portsBefore + 1);
            return result;
        }
        const bool whole = channels <= kWidestWholePort;
        const int32_t ports = whole ? 1 : channels;
        // After a 2-channel strip, a 16-channel strip covers ports 1 .. 16, so port 5 is its
        // channel 5 - 1 + 1 = 5.
        if (port < portsBefore + ports) {
            const char* name = strip.name.text();
            result.channelCount = whole ? channels : 1;
            result.active = true;
            result.name = portPrefix() + (name ? name : "");
            if (!whole)
                result.name = numbered(result.name, port - portsBefore + 1);
            return result;
        }
        portsBefore += ports;
        channelsBefore += channels;
    }
    return result;
}

BHostOutputPort hostOutputSourceInfo(const BEngine& engine, int32_t output, int32_t& position)
{
    BHostOutputPort result;
    position = 0;
    if (output < 0 || output >= BOutputConfiguration::kChannels)
        return result;
    const BOutputConfiguration& outputs = engine.rack().outputs;
    int32_t first = 0;
    for (const OutputPartition& strip : outputs.strips) {
        const int32_t channels = strip.numChannels;
        // Strips without channels are passed over here, whereas hostOutputPortInfo ends its walk
        // at the first one.
        if (channels <= 0)
            continue;
        for (int32_t k = 0; k < channels && first + k < BOutputConfiguration::kChannels; ++k) {
            // The mapping is indexed by the channel's running number across all strips. If several
            // channels map to the same output, the first one found is answered.
            if (outputs.physOutMapping[first + k] != output)
                continue;
            const bool whole = channels <= kWidestWholePort;
            const char* name = strip.name.text();
            result.channelCount = whole ? channels : 1;
            result.active = true;
            result.name = portPrefix() + (name ? name : "");
            if (!whole)
                result.name = numbered(result.name, k + 1);
            position = whole ? k : 0;
            return result;
        }
        first += channels;
        if (first >= BOutputConfiguration::kChannels)
            break;
    }
    return result;
}
