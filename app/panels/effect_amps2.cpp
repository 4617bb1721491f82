/*
 * Constructs the panels of the amp simulations, the inverter, the tape saturator and the transient
 * effect, and gives the transient panel its own handling of one switch. The constructors only pass
 * their effect type and a name to the shared base, which does the rest. TransModuleBase binds its
 * smooth switch when the form is built, sets it from the engine in refreshOwn() and writes it back
 * in onControlEvent().
 */
#include "app/panels/effect_amps2.h"

#include "engine/model/engine.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include <new>

JumpModuleBase::JumpModuleBase() : AmpEffectModule(kEffectType, "Jump") {}
Zaz51ModuleBase::Zaz51ModuleBase() : AmpEffectModule(kEffectType, "Zaz51") {}
ACBoxModuleBase::ACBoxModuleBase() : AmpEffectModule(kEffectType, "ACBox") {}
HotSoloModuleBase::HotSoloModuleBase() : AmpEffectModule(kEffectType, "HotSolo") {}
InvModuleBase::InvModuleBase() : AmpEffectModule(kEffectType, "Inverter") {}
TapeModuleBase::TapeModuleBase() : AmpEffectModule(kEffectType, "Tape Saturator") {}
TransModuleBase::TransModuleBase() : AmpEffectModule(kEffectType, "Holvik") {}

// --- The transient effect's smooth switch ------------------------------------------------------

void TransModuleBase::buildForm()
{
    if (isOpen())
        return;
    // The base has to build the form first, as bindControl() looks for a control that exists only
    // then.
    AmpEffectModule::buildForm();
    QV::QGL::Control* found = nullptr;
    bindControl(found, kSmoothSwitch);
}

void TransModuleBase::refreshOwn()
{
    auto* smooth = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kSmoothSwitch));
    if (!smooth)
        return;
    // Any other mode stays as the switch shows it.
    const int32_t mode = readPlainParameter(kSmoothTag).asInt();
    // Setting the switch to a mode of 2, for example, is skipped, so the panel never turns an
    // unknown mode into one of its own.
    if (mode == 0 || mode == 1)
        smooth->setValue(mode);
}

bool TransModuleBase::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // The base sees the event first, and its answer stands for each event that is not a press of
    // the smooth switch on this panel's own effect.
    const bool handled = AmpEffectModule::onControlEvent(controlId, code, data);
    if (code != QV::QGL::kValueChangedEvent || controlId != kSmoothSwitch || !showsOwnEffect())
        return handled;
    auto* smooth = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kSmoothSwitch));
    if (!smooth)
        return handled;
    // Instrument addresses end at 8191; output strips follow.
    const int32_t address = instrumentAddress();
    // The instrument is marked before the value is looked at, so a press counts as a change even
    // when no mode is written below.
    if (BEngine* e = engine(); e && address >= 0 && address <= 8191)
        e->setInstrumentChanged(address, true, true);
    const int32_t mode = smooth->value();
    if (mode == 0 || mode == 1) {
        writeParameter(kSmoothTag, BParValue::ofInt(mode), -1, true);
        // An undo step of its own: an undo took it back with the edit before.
        recordFinishedEdit(kSmoothTag, kSmoothSwitch);
    }
    return true;
}

// With std::nothrow a failed allocation gives null instead of an exception, so the caller of a
// create() has to check for it.
QV::QGL::Form* JumpModuleGroup::create() { return new (std::nothrow) JumpModuleGroup; }
QV::QGL::Form* JumpModuleInst::create() { return new (std::nothrow) JumpModuleInst; }
QV::QGL::Form* Zaz51ModuleGroup::create() { return new (std::nothrow) Zaz51ModuleGroup; }
QV::QGL::Form* Zaz51ModuleInst::create() { return new (std::nothrow) Zaz51ModuleInst; }
QV::QGL::Form* ACBoxModuleGroup::create() { return new (std::nothrow) ACBoxModuleGroup; }
QV::QGL::Form* ACBoxModuleInst::create() { return new (std::nothrow) ACBoxModuleInst; }
QV::QGL::Form* HotSoloModuleGroup::create() { return new (std::nothrow) HotSoloModuleGroup; }
QV::QGL::Form* HotSoloModuleInst::create() { return new (std::nothrow) HotSoloModuleInst; }
QV::QGL::Form* InvModuleGroup::create() { return new (std::nothrow) InvModuleGroup; }
QV::QGL::Form* InvModuleInst::create() { return new (std::nothrow) InvModuleInst; }
QV::QGL::Form* TapeModuleGroup::create() { return new (std::nothrow) TapeModuleGroup; }
QV::QGL::Form* TapeModuleInst::create() { return new (std::nothrow) TapeModuleInst; }
QV::QGL::Form* TransModuleGroup::create() { return new (std::nothrow) TransModuleGroup; }
QV::QGL::Form* TransModuleInst::create() { return new (std::nothrow) TransModuleInst; }
