#include "ui/mainwindow/output_section_ops.h"

#include "app/zantrel_app.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/output_configuration.h"
#include "engine/patchio/output_configuration_files.h"

#include <algorithm>

const BOutputConfiguration& OutputSectionOps::outputs() const { return engine_.rack().outputs; }

int32_t OutputSectionOps::channelCount(int32_t strip) const
{
    return strip >= 0 && strip < kStrips ? std::max<int32_t>(outputs().strips[strip].numChannels, 0) : 0;
}

int32_t OutputSectionOps::auxIndex(int32_t strip) const
{
    return strip >= 0 && strip < kStrips ? outputs().strips[strip].auxIdx : -1;
}

std::string OutputSectionOps::name(int32_t strip) const
{
    return strip >= 0 && strip < kStrips ? outputs().strips[strip].name.text() : std::string();
}

float OutputSectionOps::level(int32_t strip) const
{
    return strip >= 0 && strip < kStrips ? outputs().strips[strip].volume : 0.0f;
}

bool OutputSectionOps::isOrdinary(int32_t strip) const
{
    return strip < usedStripCount() && channelCount(strip) > 0 && auxIndex(strip) < 0;
}

int32_t OutputSectionOps::usedStripCount() const
{
    int32_t used = 0;
    while (used < kStrips && channelCount(used) > 0)
        ++used;
    return used;
}

int32_t OutputSectionOps::lastOrdinaryStrip() const
{
    for (int32_t s = usedStripCount() - 1; s >= 0; --s)
        if (auxIndex(s) < 0)
            return s;
    return -1;
}

int32_t OutputSectionOps::firstAudioChannel(int32_t strip) const
{
    int32_t sum = 0;
    for (int32_t s = 0; s < strip && s < usedStripCount(); ++s)
        sum += channelCount(s);
    return sum;
}

int32_t OutputSectionOps::route(int32_t audioChannel) const
{
    return audioChannel >= 0 && audioChannel < kAudioChannels ? outputs().physOutMapping[audioChannel]
                                                              : kNotConnected;
}

int32_t OutputSectionOps::slotOutput(int32_t slot) const
{
    const BProgramContainer* container = engine_.rack().slot(slot);
    if (!container || container->kind() == BProgramContainer::kEmpty)
        return -1;
    return container->outputStrip;
}

int32_t OutputSectionOps::freeOutputChannelCount() const { return engine_.freeOutputChannelCount(); }

void OutputSectionOps::addOutputChannel(int32_t after, int32_t channels) { engine_.addOutputChannel(after, channels); }

void OutputSectionOps::deleteOutputChannel(int32_t strip) { engine_.deleteOutputChannel(strip); }

void OutputSectionOps::setOutputChannelCount(int32_t strip, int32_t channels)
{
    engine_.setOutputChannelCount(strip, channels);
}

void OutputSectionOps::setOutputName(int32_t strip, const std::string& name)
{
    engine_.setOutputName(strip, name.c_str());
}

void OutputSectionOps::setOutputVolume(int32_t strip, float level) { engine_.setOutputVolume(strip, level); }

void OutputSectionOps::setOutputChannelMapEntry(int32_t audioChannel, int32_t output)
{
    engine_.setOutputChannelMapEntry(audioChannel, output);
}

void OutputSectionOps::setSlotOutput(int32_t slot, int32_t strip) { engine_.setSlotOutput(slot, strip); }

bool OutputSectionOps::saveDefaultConfiguration() { return saveDefaultOutputConfiguration(engine_); }

void OutputSectionOps::refresh() { engine_.refreshInstruments(-1, false, false); }

int32_t OutputSectionOps::physicalOutputCount() const
{
    return std::clamp(hostOutputChannelCount(engine_), 0, kAudioChannels);
}

std::string OutputSectionOps::physicalOutputName(int32_t output) const
{
    std::string text;
    hostOutputChannelName(engine_, text, output);
    return text;
}
