#include "app/panels/effect_panels.h"

#include "app/form_manager.h"
#include "app/parameter_controls.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include <new>

namespace {

constexpr int32_t kFxPanelSlots = 8;

BPath fxPanelPresetPath(const char* name)
{
    BPath path("Effects", true);
    path.append(BPath(name));
    return path;
}

BParFX* fxPanelSlot(BEffectSlotArray& slots, int32_t index)
{
    return index >= 0 && index < kFxPanelSlots ? slots.slot(index) : nullptr;
}

} // namespace

// --- EffectBaseModule ---------------------------------------------------------------------

EffectBaseModule::EffectBaseModule(int32_t type, const char* presetName) : type_(type)
{
    setPresetModulePath(fxPanelPresetPath(presetName));
}

bool EffectBaseModule::takesModulationFlag(int32_t type) noexcept
{
    return type >= 0 && type <= 24 && ((0x1203FE0u >> type) & 1u) != 0;
}

BParFX* EffectBaseModule::chainParameterBlock() const
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    BProgram* p = e && address >= 0 && address < 8192 ? e->rack().program(address) : nullptr;
    if (!p)
        return nullptr;
    const int32_t slot = moduleIndex();
    const int32_t chain = column();
    if (chain == 0)
        return fxPanelSlot(p->sendBlocks, slot);
    if (chain == 1)
        return fxPanelSlot(p->insertBus.effectBlocks, slot);
    if (chain >= kFirstBusColumn && chain < kFirstBusColumn + BProgram::kBuses && followsSelectedBus())
        return fxPanelSlot(p->buses[chain - kFirstBusColumn].effectBlocks, slot);
    return nullptr;
}

BParFX* EffectBaseModule::parameterBlock() const
{
    if (groupIndex() < 0)
        return chainParameterBlock();
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    BProgram* p = e && address >= 0 && address < 8192 ? e->rack().program(address) : nullptr;
    BGroup* g = p ? p->group(groupIndex()) : nullptr;
    const int32_t slot = moduleIndex();
    return g && slot >= 0 && slot < kFxPanelSlots ? g->insertEffects.slot(slot) : nullptr;
}

bool EffectBaseModule::showsOwnEffect() const
{
    const BParFX* fx = parameterBlock();
    return fx && fx->type == type_;
}

int32_t EffectBaseModule::presetKind() const { return groupIndex() < 0 && column() == 0 ? 1 : 0; }

void EffectBaseModule::buildForm()
{
    if (isOpen())
        return;
    InstEditModule::buildForm();
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
    QV::QGL::Control* found = nullptr;
    for (int32_t id : {kModSwitch, kBypassSwitch, kPresetMenu})
        bindControl(found, id);
    for (int32_t id : knobIds())
        bindControl(found, id);
    if (auto* output = dynamic_cast<ComboKnob*>(Form::findControl(12)))
        output->setUnitCaption(ComboKnob::kDecibelGlyph);
    if (QV::QGL::Control* mod = Form::findControl(kModSwitch))
        mod->setEnabled(takesModulationFlag(type_));
    if (auto* presets = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kPresetMenu)))
        buildPresetMenu(presets->model());
}

void EffectBaseModule::applyScopeLook(int32_t scope)
{
    applyPanelLook(scope);
    if (groupIndex() < 0)
        QV::QGL::showControl(Form::findControl(kModSwitch), false);
}

void EffectBaseModule::refresh()
{
    if (!canRefreshNow())
        return;
    const BParFX* fx = parameterBlock();
    if (groupIndex() >= 0)
        if (auto* mod = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kModSwitch)))
            mod->setValue(fx && fx->routersOpen ? 1 : 0);
    if (QV::QGL::Control* bypass = Form::findControl(kBypassSwitch))
        refreshSwitch(*bypass);
    // Another effect in the slot: the host replaces the panel.
    if (!fx || fx->type != type_)
        return;
    for (int32_t id : knobIds())
        if (auto* knob = dynamic_cast<ComboKnob*>(Form::findControl(id)))
            refreshControl(*knob);
}

bool EffectBaseModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent || !showsOwnEffect())
        return false;
    if (controlId == kBypassSwitch) {
        if (QV::QGL::Control* c = Form::findControl(kBypassSwitch))
            writeToggle(*c);
        return false;
    }
    if (controlId == kModSwitch) {
        BParFX* fx = parameterBlock();
        auto* mod = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kModSwitch));
        if (fx && mod && groupIndex() >= 0 && takesModulationFlag(type_)) {
            fx->routersOpen = mod->value() != 0;
            broadcastChange(nullptr, true);
        }
        return false;
    }
    if (controlId == kPresetMenu) {
        if (auto* presets = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kPresetMenu)))
            onPresetMenuChoice(presets->model(), presetKind());
        return false;
    }
    for (int32_t id : knobIds())
        if (id == controlId && data) {
            KnobEvent knob;
            if (knobEventOf(*reinterpret_cast<const ControlNotice*>(data), knob))
                writeValueControl(knob);
        }
    return false;
}

bool EffectBaseModule::handleEvent(int32_t code, intptr_t data)
{
    // Automation and scripts move the bypass and knobs outside the panel.
    if (code == QV::QGL::kTimerTickEvent && instrumentAddress() >= 0 && showsOwnEffect())
        refreshBoundControls();
    return InstEditModule::handleEvent(code, data);
}

void EffectBaseModule::removeModule()
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    const int32_t slot = moduleIndex();
    if (!e || address < 0 || address >= 8192 || slot < 0 || slot >= kFxPanelSlots || !parameterBlock())
        return;
    if (groupIndex() >= 0) {
        e->removeGroupEffect(address, groupIndex(), slot, true);
        e->instrumentChanged(address, kRemoveGroupReason, 0, 0);
    } else if (column() == 1) {
        e->removeInstrumentEffect(address, slot);
        e->instrumentChanged(address, kRemoveInsertReason, 0, 0);
    } else if (column() == 0) {
        if (e->removeSendEffect(address, slot) != 0)
            return;
        e->instrumentChanged(address, kRemoveSendReason, 0, 0);
    } else {
        // Bus slots are not removed from their panel.
        return;
    }
    const ChangeRecord record{address, 0};
    queueChange(&record, false);
}

// --- The distortion -------------------------------------------------------------------------

DistModuleBase::DistModuleBase() : EffectBaseModule(BParFX::kDistortion, "Distortion") {}

QV::QGL::Form* DistModuleGroup::create() { return new (std::nothrow) DistModuleGroup; }
QV::QGL::Form* DistModuleInst::create() { return new (std::nothrow) DistModuleInst; }
