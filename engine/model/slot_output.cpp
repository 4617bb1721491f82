// The output strip a rack slot plays into, which sets how many channels its
// buffers and programs render, and the instrument address a program and its
// parts carry.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"

#include "engine/files/undo_store.h"

void BProgramContainer::setOutputStrip(int32_t strip, bool force)
{
    if (!engine_ || strip < 0 || strip >= BOutputConfiguration::kStrips)
        return;
    if (!force && strip == outputStrip)
        return;
    const BOutputConfiguration& outputs = engine_->rack().outputs;
    // A strip that returns an aux send takes no instruments.
    const int32_t effective = outputs.strips[strip].auxIdx < 0 ? strip : 0;
    const int32_t channels = outputs.strips[effective].numChannels;
    const int32_t current = outputStrip >= 0 && outputStrip < BOutputConfiguration::kStrips
                                ? outputs.strips[outputStrip].numChannels
                                : 0;
    const BMultiChannelProcessBuffer* first = buffers.elementCount() > 0 ? buffers.element(0) : nullptr;
    const bool update = force || channels != current || !first || first->channels <= 0 || first->frames <= 0;
    if (update) {
        if (channels < 1 || channels > 16)
            return;
        // Storage changes only where channels × frames does.
        for (int32_t t = 0; t < buffers.elementCount(); ++t)
            buffers.element(t)->setChannelCount(channels);
        if (kind_ != kEmpty)
            for (int16_t number : programList)
                if (BProgram* p = program(number))
                    p->setChannelCount(channels);
    }
    outputStrip = effective;
}

void BProgram::setAddress(int32_t newAddress)
{
    address = newAddress;
    for (int32_t i = 0; i < automation.elementCount(); ++i)
        automation.element(i)->ownerAddress = newAddress;
    for (int32_t g = 0; g < groupCount(); ++g)
        if (BGroup* grp = group(g))
            for (int32_t i = 0; i < grp->automation.elementCount(); ++i)
                grp->automation.element(i)->ownerAddress = newAddress;
    for (int32_t s = 0; s < kScriptSlots; ++s)
        if (ScriptProcessor* processor = scriptProcessors[s])
            processor->setOwner(newAddress, s);
}

void BEngine::exchangeProgramAddresses(int32_t a, int32_t b)
{
    BProgram* first = rack().program(a);
    BProgram* second = rack().program(b);
    if (first)
        first->setAddress(b);
    if (second)
        second->setAddress(a);
    // The undo histories follow their instruments.
    if (BUndoStore* store = undoStore())
        store->exchangeInstruments(a, b);
}
