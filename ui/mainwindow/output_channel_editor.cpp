/*
 * Reads strip data straight from the engine's rack, while changes are forwarded to the section's
 * operations, so a read after a change shows what the engine then holds. Strips in use form a run
 * from index 0, and audio channels are dealt out to them in that order, which is how a strip's
 * first channel is found. Nothing is cached here, so strip and channel indices must be worked out
 * again after strips are added, deleted or resized.
 */
#include "ui/mainwindow/output_channel_editor.h"

#include "ui/mainwindow/output_section_ops.h"

#include "app/zantrel_app.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/output_configuration.h"
#include "engine/patchio/output_configuration_files.h"

#include <algorithm>

const BOutputConfiguration& OutputChannelEditor::outputs() const { return engine_.rack().outputs; }

int32_t OutputChannelEditor::channelCount(int32_t strip) const
{
    // A negative stored count reads as 0, like an index outside 0 to 127, so callers can treat 0
    // as "no such strip".
    return strip >= 0 && strip < kStrips ? std::max<int32_t>(outputs().strips[strip].numChannels, 0) : 0;
}

int32_t OutputChannelEditor::auxIndex(int32_t strip) const
{
    return strip >= 0 && strip < kStrips ? outputs().strips[strip].auxIdx : -1;
}

std::string OutputChannelEditor::name(int32_t strip) const
{
    return strip >= 0 && strip < kStrips ? outputs().strips[strip].name.text() : std::string();
}

float OutputChannelEditor::level(int32_t strip) const
{
    return strip >= 0 && strip < kStrips ? outputs().strips[strip].volume : 0.0f;
}

bool OutputChannelEditor::isOrdinary(int32_t strip) const
{
    // The first test keeps out strips that hold channels but lie behind a gap.
    return strip < usedStripCount() && channelCount(strip) > 0 && auxIndex(strip) < 0;
}

int32_t OutputChannelEditor::usedStripCount() const
{
    int32_t used = 0;
    while (used < kStrips && channelCount(used) > 0)
        ++used;
    return used;
}

int32_t OutputChannelEditor::lastOrdinaryStrip() const
{
    // Scans down from the end of the run and passes over aux strips; -1 also covers an empty run.
    for (int32_t s = usedStripCount() - 1; s >= 0; --s)
        if (auxIndex(s) < 0)
            return s;
    return -1;
}

int32_t OutputChannelEditor::firstAudioChannel(int32_t strip) const
{
    // Widths 2, 2 and 6 put strip 2 at channel 4. A strip past the run gives the total width of
    // the run.
    int32_t sum = 0;
    for (int32_t s = 0; s < strip && s < usedStripCount(); ++s)
        sum += channelCount(s);
    return sum;
}

int32_t OutputChannelEditor::route(int32_t audioChannel) const
{
    return audioChannel >= 0 && audioChannel < kAudioChannels ? outputs().physOutMapping[audioChannel]
                                                              : kNotConnected;
}

int32_t OutputChannelEditor::slotOutput(int32_t slot) const
{
    const BProgramContainer* container = engine_.rack().slot(slot);
    if (!container || container->kind() == BProgramContainer::kEmpty)
        return -1;
    return container->outputStrip;
}

int32_t OutputChannelEditor::freeOutputChannelCount() const { return operations_.freeOutputChannelCount(); }

void OutputChannelEditor::addOutputChannel(int32_t after, int32_t channels)
{
    operations_.addOutputChannel(after, channels);
}

void OutputChannelEditor::deleteOutputChannel(int32_t strip) { operations_.deleteOutputChannel(strip); }

void OutputChannelEditor::setOutputChannelCount(int32_t strip, int32_t channels)
{
    operations_.setOutputChannelCount(strip, channels);
}

void OutputChannelEditor::setOutputName(int32_t strip, const std::string& name)
{
    operations_.setOutputName(strip, name.c_str());
}

void OutputChannelEditor::setOutputVolume(int32_t strip, float level) { operations_.setOutputVolume(strip, level); }

void OutputChannelEditor::setOutputChannelMapEntry(int32_t audioChannel, int32_t output)
{
    operations_.setOutputChannelMapEntry(audioChannel, output);
}

void OutputChannelEditor::setSlotOutput(int32_t slot, int32_t strip) { operations_.setSlotOutput(slot, strip); }

bool OutputChannelEditor::saveDefaultConfiguration() { return saveDefaultOutputConfiguration(engine_); }

void OutputChannelEditor::refresh() { engine_.refreshInstruments(-1, false, false); }

int32_t OutputChannelEditor::physicalOutputCount() const
{
    // The upper limit keeps each output index at 127 or below, clear of the value 128 that means
    // not connected.
    return std::clamp(hostOutputChannelCount(engine_), 0, kAudioChannels);
}

std::string OutputChannelEditor::physicalOutputName(int32_t output) const
{
    std::string text;
    hostOutputChannelName(engine_, text, output);
    return text;
}
