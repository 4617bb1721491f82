// The instrument interface's lifecycle, reset, render mode, program names
// and MIDI port names.
#include "engine/settings/preferences.h"
#include "engine/effects/effect_base.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/services/engine_gui.h"
#include "instrument.h"
#include "varave/abcore/interface_base.h"

#include <algorithm>

namespace {

// Answers the host's lifecycle and query calls. Opening passes the tempo-sync preference to the
// host and builds the keyboard editor, which closing destroys. Reset returns the rendering effects
// and strip buffers to a fresh start under the engine lock. Program names come from rack slot 0,
// port names from a fixed table.
constexpr int kSynchronousRenderMode = 1;
constexpr const char* kInputPortNames[] = {"Port A", "Port B", "Port C", "Port D"};

} // namespace

bool BInstrument::open()
{
    // Running without a host counts as success, but then no keyboard editor is built.
    if (!host)
        return true;
    host->setMidiClockInput(gPreferences.syncToExtTempo);
    if (host->hasKeyboardUi() && keyboardUIFactory_)
        keyboardUI_ = keyboardUIFactory_(*this);
    return true;
}

void BInstrument::close() { keyboardUI_.reset(); }

void BInstrument::editorNotify(int64_t a, int64_t b, int64_t c)
{
    if (BFormManager* manager = formManager())
        manager->refreshAfterExternalChange(a, b, c);
}

void BInstrument::reset()
{
    // Suspension encloses the engine lock: the host resumes only after unlockEngine, when effects
    // and buffers are consistent again.
    if (host)
        host->setSuspended(true);
    lockEngine(false);
    BBank& bank = rack();
    for (int32_t s = 0; s < BOutputConfiguration::kStrips; ++s) {
        auto& rows = bank.outputs.strips[s].effectObjects;
        for (int32_t e = 0; e < OutputPartition::kEffects; ++e) {
            BEffectBase* rendering = rows.effectObject(e);
            if (!rendering)
                continue;
            rendering->reset();
            // The rendering copy starts again from the configured object's
            // parameters.
            BEffectBase* configured = rows.livePrimary(e);
            // Where one object serves as both configured and rendering copy, there is nothing to
            // copy back.
            if (configured && configured != rendering)
                rendering->copyParameters(*configured);
        }
        BMultiChannelProcessBuffer& buffer = bank.processBuffer(0, s);
        // Buffers without memory or with an empty size are skipped; 2 channels of 512 frames clear
        // 1,024 samples.
        if (buffer.data && buffer.channels > 0 && buffer.frames > 0)
            std::fill_n(buffer.data, size_t(buffer.channels) * size_t(buffer.frames), 0.0f);
    }
    unlockEngine();
    if (host)
        host->setSuspended(false);
}

bool BInstrument::setRenderMode(int mode)
{
    directLoadRequest = mode == kSynchronousRenderMode ? 1 : 0;
    return directLoadRequest != 0;
}

bool BInstrument::handleOverload() { return false; }

void BInstrument::getProgramName(int index, std::string& name)
{
    // An index of -1 reads as program 0.
    const int number = index == -1 ? 0 : index;
    const BProgramContainer* slot = rack().slot(0);
    const BProgram* program = slot ? slot->program(number) : nullptr;
    name = program ? std::string(program->name.text()) : std::string("<unknown>");
}

bool BInstrument::getMidiPortNames(std::map<int, std::string>& names, bool output)
{
    if (output)
        return false;
    for (int port = 0; port < int(std::size(kInputPortNames)); ++port)
        names[port] = kInputPortNames[port];
    return true;
}
