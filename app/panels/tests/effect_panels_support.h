#pragma once
// What the effect panel tests share: the panels' real classes hosted like
// the edit view's on a sox-tone instrument in slot 0 (the modulator panel
// tests' fixture), a knob notice as a press or release sends it, and the
// slots the panels address.
#include "modulator_panels_support.h"

#include "app/panels/effect_panels.h"

#include "ui/controls/smart_control.h"
#include "ui/window/window_events.h"

#include "engine/parameters/get_engine_parameter.h"
#include "engine/render/fx_data_collector.h"
#include "engine/render/meter_attach.h"
#include "engine/serialisation/blocks/par_fx.h"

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

} // namespace fxpanelstest
