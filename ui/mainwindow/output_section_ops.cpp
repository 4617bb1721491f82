/*
 * Forwards the output section's requests to the engine, which carries them out; the object itself
 * keeps only the function that finds the engine. Most calls pass their arguments on unchecked and
 * report nothing back. Two do more: an insert preset goes through the module preset loader, and
 * the meter reads level records straight from the rack.
 */
#include "ui/mainwindow/output_section_ops.h"

#include "app/module.h"

#include "engine/dsp/level_history_reading.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/output_configuration.h"
#include "engine/patchio/module_presets.h"

#include <algorithm>
#include <cmath>

namespace {

// The output strip's chain in the preset loader's addressing.
constexpr int32_t kOutputChain = 2;

} // namespace

int32_t EngineOutputSectionOps::freeOutputChannelCount()
{
    // Looked up once per call, so the null test and the use see the same pointer.
    BEngine* e = engine();
    return e ? e->freeOutputChannelCount() : 0;
}

void EngineOutputSectionOps::addOutputChannel(int32_t after, int32_t channels)
{
    if (BEngine* e = engine())
        e->addOutputChannel(after, channels);
}

void EngineOutputSectionOps::deleteOutputChannel(int32_t strip)
{
    if (BEngine* e = engine())
        e->deleteOutputChannel(strip);
}

void EngineOutputSectionOps::setOutputChannelCount(int32_t strip, int32_t channels)
{
    if (BEngine* e = engine())
        e->setOutputChannelCount(strip, channels);
}

void EngineOutputSectionOps::setOutputName(int32_t strip, const char* name)
{
    if (BEngine* e = engine())
        e->setOutputName(strip, name);
}

void EngineOutputSectionOps::setOutputVolume(int32_t strip, float level)
{
    if (BEngine* e = engine())
        e->setOutputVolume(strip, level);
}

void EngineOutputSectionOps::setOutputChannelMapEntry(int32_t channel, int32_t output)
{
    if (BEngine* e = engine())
        e->setOutputChannelMapEntry(channel, output);
}

void EngineOutputSectionOps::setSlotOutput(int32_t slot, int32_t strip)
{
    if (BEngine* e = engine())
        e->setSlotOutput(slot, strip);
}

void EngineOutputSectionOps::setOutputEffectType(int32_t strip, int32_t slot, int32_t effectClass, int32_t subtype)
{
    if (BEngine* e = engine())
        e->setOutputEffectType(strip, slot, effectClass, subtype);
}

void EngineOutputSectionOps::removeOutputEffect(int32_t strip, int32_t slot)
{
    if (BEngine* e = engine())
        e->removeOutputEffect(strip, slot);
}

void EngineOutputSectionOps::loadInsertPreset(int32_t strip, int32_t slot, const BPath& path)
{
    BEngine* e = engine();
    // The loader is a callable that may be unset, so it is tested before the call; the caller gets
    // no sign that nothing was loaded.
    if (!e || path.isEmpty() || !modulePresetLoader())
        return;
    // Strips are addressed from a base: strip 3 goes in as kFirstOutputStripAddress + 3, while the
    // insert slot is passed unchanged.
    modulePresetLoader()(*e, path, kFirstOutputStripAddress + strip, -1, slot, kOutputChain,
                         PresetKind::kInsertEffect);
}

float EngineOutputSectionOps::outputMeterLevel(int32_t channel)
{
    BEngine* e = engine();
    // Guards the direct array index below: -1 or kChannels itself reads as silence.
    if (!e || channel < 0 || channel >= BOutputConfiguration::kChannels)
        return 0.0f;
    return recentLevelPeak(e->rack().outputs.stripRecords[channel], uint32_t(e->renderBlockCount), e->sampleRate);
}
