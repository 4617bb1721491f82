#pragma once
// What the effect panel tests share: the panels' real classes hosted like
// the edit view's on a sox-tone instrument in slot 0 (the modulator panel
// tests' fixture), a knob notice as a press or release sends it, and the
// slots the panels address.
#include "modulator_panels_support.h"

#include "app/panels/effect_panels.h"

#include "ui/controls/combo_knob.h"
#include "ui/controls/smart_control.h"
#include "ui/window/window_events.h"

#include "engine/instrument/instrument.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/render/fx_data_collector.h"
#include "engine/render/meter_attach.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A named namespace: the unity build joins this file with the other panel
// tests, whose helpers have the same names.
namespace fxpanelstest {

using modpanelstest::ModulatorPanelsTest;

template <class T>
T* child(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.findControl(id));
}

// A knob's notice as a mouse press (mid-gesture) or release sends it.
struct Release {
    QV::UIA::MouseButtonEventData mouse{0, 0, 0, 1, QV::UIA::kMouseRelease};
    ControlNotice notice;
    Release(QV::QGL::Control* sender, bool final)
    {
        mouse.action = final ? QV::UIA::kMouseRelease : QV::UIA::kMousePress;
        notice.code = QV::UIA::kMouseButtonEvent;
        notice.data = reinterpret_cast<intptr_t>(&mouse);
        notice.sender = sender;
        notice.final = final;
        notice.fromMouse = true;
    }
    intptr_t data() { return reinterpret_cast<intptr_t>(&notice); }
};

class EffectPanelsTest : public ModulatorPanelsTest {
protected:
    // The instrument's insert chain is column 1.
    static constexpr int32_t kInsertColumn = 1;

    BParFX* groupSlot(int32_t slot) { return group().insertEffects.slot(slot); }
    BParFX* insertSlot(int32_t slot) { return tone->insertBus.effectBlocks.slot(slot); }
    // The panel's host control goes, and the panel with it.
    void destroy(int32_t hostId)
    {
        EditLock lock(manager->editContext());
        ASSERT_TRUE(host->removeControl(hostId));
    }
    // Users of the meter collector of that key, -1 when there is none.
    int32_t users(int32_t group, int32_t bus, int32_t slot, int32_t kind)
    {
        const BFXDataCollector* c = findMeterCollector(*engine, kAddress, group, bus, slot, kind);
        return c ? c->useCount : -1;
    }
    float drive(int32_t slot, int32_t groupIndex, int32_t chain)
    {
        return GetEngineParameter(*engine, kAddress, 65, BParValueRequest::kNormalised, slot, groupIndex, chain)
            .asFloat();
    }
};

// The panels on an engine that renders as an offline host drives it: a
// note's peak, and the level of each 5 ms of a note struck once.
class EffectSoundTest : public EffectPanelsTest {
protected:
    static constexpr uint32_t kBlock = 480;
    static constexpr uint32_t kWindow = 240;

    // `sox` makes the instrument's one zone on an offline engine that the
    // panels edit.
    void play(const std::string& synth)
    {
        offline = std::make_unique<zt::OfflineInstrument>(48000, kBlock);
        played = &offline->instrument();
        played->setFormManager(manager.get());
        manager->setEngine(played);
        const std::filesystem::path wav = temp.path() / "sound.wav";
        ASSERT_EQ(zt::runCommand("sox -D -n -r 48000 -c 2 -b 16 '" + wav.string() + "' " + synth).exitCode, 0);
        zt::InstrumentRecipe recipe;
        recipe.zones.push_back({wav});
        std::string error;
        ASSERT_NE(zt::buildInstrument(*played, recipe, kAddress, error), nullptr) << error;
        played->rack().setCurrentInstrument(kAddress);
    }
    void TearDown() override
    {
        // The panels go before the engine they show.
        if (host) {
            EditLock lock(manager->editContext());
            for (int32_t id = 1; id < nextId; ++id)
                host->removeControl(id);
        }
        manager->setEngine(engine.get());
        offline.reset();
        EffectPanelsTest::TearDown();
    }
    // The RMS of both outputs summed, per 5 ms, over one second of a note
    // held for 0.2 s.
    std::vector<float> levels()
    {
        std::vector<float> out;
        double sum = 0.0;
        uint32_t n = 0;
        offline->queueMidi(0, 0x90, 60, 100);
        for (int32_t b = 0; b < 100; ++b) {
            if (b == 20)
                offline->queueMidi(0, 0x80, 60, 0);
            offline->process(kBlock);
            for (uint32_t i = 0; i < kBlock; ++i) {
                const double v = double(offline->output(0)[i]) + offline->output(1)[i];
                sum += v * v;
                if (++n == kWindow) {
                    out.push_back(float(std::sqrt(sum / kWindow)));
                    sum = 0.0;
                    n = 0;
                }
            }
        }
        return out;
    }
    // A value typed into a knob's text field, as the user types it.
    static void typeInto(QV::QGL::Form& panel, int32_t knobId, const char* text)
    {
        auto* knob = child<ComboKnob>(panel, knobId);
        ASSERT_TRUE(knob && knob->subForm() && knob->subForm()->valueField());
        knob->subForm()->valueField()->setTextString(text);
        knob->subForm()->onControlEvent(ComboKnobSubForm::kValueText, QV::QGL::kValueChangedEvent, 0);
    }
    static float loudest(const std::vector<float>& l, std::size_t from, std::size_t to)
    {
        return *std::max_element(l.begin() + std::ptrdiff_t(from), l.begin() + std::ptrdiff_t(to));
    }

    std::unique_ptr<zt::OfflineInstrument> offline;
    BEngine* played = nullptr;
};

} // namespace fxpanelstest
