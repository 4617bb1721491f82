/*
 * Implements seven effect panels: shaper, lo-fi, stereo spread, zeduzuvi, rotator, twang and
 * cabinet. Each has a base class that hands its effect type and title to AmpEffectModule, and a
 * Group and an Inst form made through create(). Where a panel overrides buildForm, the
 * AmpEffectModule version runs first and the panel then looks up or adjusts its own controls.
 * Control events likewise pass through AmpEffectModule before the panel reacts. The cabinet adds
 * most: two buttons step through a table, and timer ticks keep its labels current.
 */
#include "app/panels/effect_amps.h"

#include "app/parameter_controls.h"
#include "engine/effects/cabinet.h"
#include "engine/model/engine.h"
#include "engine/parameters/par_value_request.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/smart_control.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <new>
#include <string>

// --- The shaper ----------------------------------------------------------------------------

ShaperModuleBase::ShaperModuleBase() : AmpEffectModule(kEffectType, "Shaper") {}

void ShaperModuleBase::buildForm()
{
    // An open form is already built; going on would fill the mode menu a second time.
    if (isOpen())
        return;
    AmpEffectModule::buildForm();
    fillChoiceMenu(kModeMenu, kModes);
}

void ShaperModuleBase::onControlWritten(int32_t id, intptr_t)
{
    if (id == kModeMenu)
        refresh();
}

// Gives null instead of throwing when memory runs out, so the caller has to test the result. The
// same holds for the other create functions below.
QV::QGL::Form* ShaperModuleGroup::create() { return new (std::nothrow) ShaperModuleGroup; }
QV::QGL::Form* ShaperModuleInst::create() { return new (std::nothrow) ShaperModuleInst; }

// --- The lo-fi -----------------------------------------------------------------------------

LoFiModuleBase::LoFiModuleBase() : AmpEffectModule(kEffectType, "Lofi") {}

QV::QGL::Form* LoFiModuleGroup::create() { return new (std::nothrow) LoFiModuleGroup; }
QV::QGL::Form* LoFiModuleInst::create() { return new (std::nothrow) LoFiModuleInst; }

// --- The stereo spread -------------------------------------------------------------------------

StSprModuleBase::StSprModuleBase() : AmpEffectModule(kEffectType, "Stereo") {}

void StSprModuleBase::buildForm()
{
    if (isOpen())
        return;
    AmpEffectModule::buildForm();
    // Stays null when the label is absent or is another kind of control. The Form:: qualifier
    // calls that class's own lookup, even where a derived class hides or overrides it.
    caption_ = dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(kPseudoStereoCaption));
}

QV::QGL::Form* StSprModuleGroup::create() { return new (std::nothrow) StSprModuleGroup; }
QV::QGL::Form* StSprModuleInst::create() { return new (std::nothrow) StSprModuleInst; }

// --- The zeduzuvi ----------------------------------------------------------------------------

SkrmModuleBase::SkrmModuleBase() : AmpEffectModule(kEffectType, "Zeduzuvi") {}

QV::QGL::Form* SkrmModuleGroup::create() { return new (std::nothrow) SkrmModuleGroup; }
QV::QGL::Form* SkrmModuleInst::create() { return new (std::nothrow) SkrmModuleInst; }

// --- The rotator -----------------------------------------------------------------------------

RotModuleBase::RotModuleBase() : AmpEffectModule(kEffectType, "Rotator") {}

void RotModuleBase::buildForm()
{
    if (isOpen())
        return;
    AmpEffectModule::buildForm();
    // Column 0 and the output column have fader pictures of their own; panels in other columns
    // keep what the base class set up.
    if (column() != 0 && column() != kOutputColumn)
        return;
    const int32_t picture = column() == 0 ? kSendFaderPicture : kOutputFaderPicture;
    for (int32_t id : {kTrebleAccelerationFader, kBassAccelerationFader})
        setFaderPicture(*this, id, picture);
}

bool RotModuleBase::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    const bool handled = AmpEffectModule::onControlEvent(controlId, code, data);
    // The base class has dealt with the value change by now, yet it is reported as not handled.
    // For other codes the base class's answer is passed on.
    return code == QV::QGL::kValueChangedEvent ? false : handled;
}

void RotModuleBase::onControlWritten(int32_t id, intptr_t data)
{
    // data carries the address of a ControlNotice, so zero must be turned away before the cast.
    if (id != kSpeedKnob || !data)
        return;
    KnobEvent knob;
    // Waits for the final event of a turn, so the panel is not refreshed for every step while the
    // knob is moving.
    if (knobEventOf(*reinterpret_cast<const ControlNotice*>(data), knob) && knob.final)
        refresh();
}

QV::QGL::Form* RotModuleGroup::create() { return new (std::nothrow) RotModuleGroup; }
QV::QGL::Form* RotModuleInst::create() { return new (std::nothrow) RotModuleInst; }

// --- The twang -------------------------------------------------------------------------------

TwangModuleBase::TwangModuleBase() : AmpEffectModule(kEffectType, "Twang") {}

QV::QGL::Form* TwangModuleGroup::create() { return new (std::nothrow) TwangModuleGroup; }
QV::QGL::Form* TwangModuleInst::create() { return new (std::nothrow) TwangModuleInst; }

// --- The cabinet -----------------------------------------------------------------------------

CabModuleBase::CabModuleBase() : AmpEffectModule(kEffectType, "Cabinet") {}

void CabModuleBase::buildForm()
{
    if (isOpen())
        return;
    AmpEffectModule::buildForm();
    // Passed to each lookup and binding below; its value is not used here afterwards. The label
    // pointers may end up null, which showCabinet allows for.
    QV::QGL::Control* found = nullptr;
    picture_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(found, kPictureLabel));
    size_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(found, kSizeLabel));
    model_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(found, kModelLabel));
    for (int32_t id : {kRaiseButton, kLowerButton})
        bindControl(found, id);
    if (column() != 0 && column() != kOutputColumn)
        return;
    // Each picture table holds the entry for column 0 first and the one for the output column
    // second.
    const std::size_t at = column() == 0 ? 0 : 1;
    setFaderPicture(*this, kTrebleFader, kTrebleFaderPictures[at]);
    setFaderPicture(*this, kBassFader, kBassFaderPictures[at]);
}

void CabModuleBase::refreshOwn() { showCabinet(); }

// Fills the picture, size and model labels from one table row. The clamp affects the display
// alone: a stored -3 shows row 0 but stays -3 in the parameter.
void CabModuleBase::showCabinet()
{
    // A stored index outside the table shows its nearest end.
    const int32_t index = std::clamp(readPlainParameter(kCabinetTag).asInt(), 0, kLastCabinet);
    const QV::DSP::CabinetChoice& row = QV::DSP::kCabinetChoiceTable[std::size_t(index)];
    if (picture_)
        picture_->setFrame(row.group);
    if (size_)
        size_->setText(row.size);
    if (model_)
        model_->setTextString(std::string(row.speaker) + " " + row.placement);
}

void CabModuleBase::stepCabinet(int32_t step)
{
    if (!showsOwnEffect())
        return;
    const int32_t before = readPlainParameter(kCabinetTag).asInt();
    // The clamp comes after the step, so a stored value beyond the table is brought back into it.
    // From kLastCabinet + 5, a step of -1 gives kLastCabinet, which differs from the old value and
    // is recorded. From kLastCabinet, a step of +1 gives the same index, which is written again
    // without an undo step.
    const int32_t index = std::clamp(before + step, 0, kLastCabinet);
    writeParameter(kCabinetTag, BParValue::ofInt(index), -1, true);
    // Each new cabinet is an undo step of its own, as a knob's turn is; a
    // click at either end of the table changes nothing and leaves none.
    if (index != before)
        recordFinishedEdit(kCabinetTag, step > 0 ? kRaiseButton : kLowerButton);
    // Reads the parameter again, so the labels show what is stored after the write.
    showCabinet();
}

bool CabModuleBase::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    const bool handled = AmpEffectModule::onControlEvent(controlId, code, data);
    // The base class sees the button events too, but its answer counts only for other controls and
    // codes.
    if (code != QV::QGL::kValueChangedEvent || (controlId != kRaiseButton && controlId != kLowerButton))
        return handled;
    // The upper button (4) raises the index although its name says previous.
    stepCabinet(controlId == kRaiseButton ? 1 : -1);
    return true;
}

bool CabModuleBase::handleEvent(int32_t code, intptr_t data)
{
    // On a timer tick the panel refreshes if the engine has flagged the cabinet parameter, so the
    // labels can follow a change not made with the buttons. A negative address or a missing engine
    // skips the check, and the base class receives the event in either case.
    if (code == QV::QGL::kTimerTickEvent && instrumentAddress() >= 0)
        if (const BEngine* e = engine(); e && e->isParameterFlagSet(instrumentAddress(), kCabinetTag))
            refresh();
    return AmpEffectModule::handleEvent(code, data);
}

QV::QGL::Form* CabModuleGroup::create() { return new (std::nothrow) CabModuleGroup; }
QV::QGL::Form* CabModuleInst::create() { return new (std::nothrow) CabModuleInst; }
