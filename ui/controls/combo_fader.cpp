/*
 * Embeds a small form with a selector and a bar, and keeps the bar, the listeners and the value
 * hint in step with the handle. A user's move arrives at the sub-form's onControlEvent, which
 * redraws the bar, notifies through the owning ComboFader and then shows or hides the hint. A
 * value set by the program goes through ComboFader::setValue, which moves the handle and the bar
 * without calling the listeners itself. The sub-form needs its owner before it can pass events on,
 * and its first open must find the controls before there is a fader to set.
 */
#include "ui/controls/combo_fader.h"

#include "app/control_parameter_table.h"
#include "app/form_manager.h"
#include "app/module.h"

#include "engine/parameters/par_descriptor.h"

#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/selector_control.h"

#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <new>

namespace {

// The modulation target's destination, and the tuning destination.
constexpr int32_t kTargetDestinationTag = 536;
constexpr int32_t kTuningDestination = 6;
// Where the hint lies: centred on the handle, above the fader.
constexpr int32_t kHintHalfWidth = 26;
constexpr int32_t kHintRise = 22;

// Adds a half and cuts toward zero, so 41.5 gives 42; this is rounding to nearest for non-negative
// coordinates.
int32_t roundedEdge(double value) noexcept { return int32_t(value + 0.5); }

const char* descriptorUnit(int32_t tag) noexcept
{
    // The tag is the index into the descriptor table; one outside it has no unit, and the hint
    // then goes without.
    if (tag < 0 || tag >= kParDescriptorCount)
        return nullptr;
    return BParDescriptorTable[std::size_t(tag)].unit;
}

} // namespace

// --- The sub-forms ---------------------------------------------------------------------------

void ComboFaderSubFormBase::open()
{
    // Read before Form::open so that the first opening can be told from later ones. The set-up
    // below must run once: a second run would add the listener again and take an already moved bar
    // as the full track.
    const bool first = !wasOpened();
    Form::open();
    if (!first)
        return;
    fader_ = dynamic_cast<QV::QGL::SelectorControl*>(findControl(kFader));
    bar_ = findControl(kBar);
    if (fader_) {
        fader_->setTakesFocus(false);
        fader_->addListener(this);
        if (fader_->pictureId() != 0)
            if (QV::UIA::Picture* handle = fader_->acquirePicture(fader_->pictureId())) {
                // The picture is acquired just to measure the handle and is released at once.
                handleWidth_ = int32_t(handle->getFrameWidth());
                fader_->releasePicture(fader_->pictureId());
            }
    }
    // Saved before updateBar changes the control's rectangle; later positions are computed from
    // this full extent.
    if (bar_)
        barRect_ = bar_->rect();
    updateBar();
}

int32_t ComboFaderSubFormBase::barPosition(int32_t from, int32_t to) const noexcept
{
    // From 10 to 110 at value 0.25 the edge is 100 * 0.25 + 10 = 35. Without a fader it stays at
    // the start.
    const double x = fader_ ? fader_->normalisedValue() : 0.0;
    return roundedEdge((to - from) * x + from);
}

bool ComboFaderSubFormBase::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId != kFader || code != QV::QGL::kValueChangedEvent || !owner_ || !data)
        return false;
    faderMoved(data);
    return true;
}

void ComboFaderSubFormBase::faderMoved(intptr_t data)
{
    updateBar();
    ControlNotice notice = valueChangedNotice(*owner_, data);
    // A listener may rebuild the panel: what follows asks the owner again.
    ComboFader* owner = owner_;
    owner->notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    Module* module = owner->module();
    ZantrelFormManager* manager = module ? module->formManager() : nullptr;
    if (!manager)
        return;
    // A release, or the double click that resets the fader without a drag
    // (no release follows it here), takes the hint down.
    if (notice.final) {
        manager->hideHint();
        return;
    }
    showValueHint();
}

void ComboFaderSubFormBase::showValueHint()
{
    Module* module = owner_->module();
    ZantrelFormManager* manager = module ? module->formManager() : nullptr;
    const int32_t tag = owner_->parameterTag();
    if (!manager || !fader_ || tag == 0)
        return;
    const QV::GP::Rect& r = fader_->rect();
    // The handle's left edge travels from r.left to r.right - handleWidth_, and half the handle is
    // added to reach its centre. With a track from 10 to 110, a handle of 20 and value 0.5, the
    // centre is 10 + 10 + 40 = 60 and the hint starts at 34.
    int32_t x = r.left + handleWidth_ / 2 +
                roundedEdge(fader_->normalisedValue() * (r.right - handleWidth_ - r.left)) - kHintHalfWidth;
    int32_t y = r.top;
    // Converts x and y in place, so the rise is taken off in window coordinates.
    toWindow(x, y);
    y -= kHintRise;
    std::string text = module->displayText(tag) + " ";
    if (module->extendedHints()) {
        if (module->normalisedValue(kTargetDestinationTag).asInt() == kTuningDestination)
            text += "st";
        else if (const char* unit = descriptorUnit(tag))
            text += unit;
    }
    manager->showHintAt({x, y}, {kHintWidth, kHintHeight}, text);
}

QV::QGL::Form* ComboFaderSubFormUni::create()
{
    return new (std::nothrow) ComboFaderSubFormUni;
}

void ComboFaderSubFormUni::updateBar()
{
    QV::QGL::Control* shown = bar();
    if (!shown)
        return;
    const QV::GP::Rect& b = barRect();
    const double x = fader() ? fader()->normalisedValue() : 0.0;
    // A vertical bar grows upward: between top 20 and bottom 100, value 0.25 puts its top at 100 -
    // 80 * 0.25 = 80.
    if (isVertical())
        shown->setRect({b.left, roundedEdge(b.bottom - (b.bottom - b.top) * x), b.right, b.bottom});
    else
        shown->setRect({b.left, b.top, barPosition(b.left, b.right), b.bottom});
}

QV::QGL::Form* ComboFaderSubFormBi::create()
{
    return new (std::nothrow) ComboFaderSubFormBi;
}

void ComboFaderSubFormBi::updateBar()
{
    QV::QGL::Control* shown = bar();
    if (!shown)
        return;
    const QV::GP::Rect& b = barRect();
    const int32_t centre = roundedEdge((b.right - b.left) * 0.5 + b.left);
    const int32_t edge = barPosition(b.left, b.right);
    const double x = fader() ? fader()->normalisedValue() : 0.0;
    // The edges swap sides at the centre so that left never passes right. On a track from 0 to
    // 100, 0.75 gives 50 to 75 and 0.25 gives 25 to 50; at 0.5 both edges meet and the bar is
    // empty.
    if (x >= 0.5)
        shown->setRect({centre, b.top, edge, b.bottom});
    else
        shown->setRect({edge, b.top, centre, b.bottom});
}

// --- ComboFader ------------------------------------------------------------------------------------

QV::QGL::Control* ComboFader::create()
{
    return new (std::nothrow) ComboFader;
}

ComboFaderSubFormBase* ComboFader::subForm() const noexcept
{
    return dynamic_cast<ComboFaderSubFormBase*>(embeddedForm());
}

std::unique_ptr<QV::QGL::Form> ComboFader::createForm()
{
    std::unique_ptr<QV::QGL::Form> made = SmartControl::createForm();
    // The owner is set before the form is handed on, since onControlEvent ignores the fader while
    // there is none.
    if (auto* sub = dynamic_cast<ComboFaderSubFormBase*>(made.get()))
        sub->setOwner(this);
    return made;
}

void ComboFader::attach(QV::QGL::Form& form)
{
    SmartControl::attach(form);
    int32_t tag = 0;
    int32_t secondary = 0;
    lookupControlParameter(parameterFormId(form), id(), tag, secondary);
    setParameterControlId(id());
    setParameter(tag, true);
}

void ComboFader::setParameter(int32_t tag, bool)
{
    // An unchanged tag returns here even when forced, so the default position is not computed
    // again.
    if (tag == parameterTag())
        return;
    SmartControl::setParameter(tag, false);
    if (tag == 0)
        return;
    if (ComboFaderSubFormBase* sub = subForm(); sub && sub->fader())
        sub->fader()->setDefaultValue(parameterResetPosition(tag));
}

void ComboFader::setValue(float value)
{
    ComboFaderSubFormBase* sub = subForm();
    if (!sub || !sub->fader())
        return;
    // The handle is set first because updateBar reads its value back from the fader.
    sub->fader()->setNormalisedValue(value);
    sub->updateBar();
}

float ComboFader::value() const
{
    const ComboFaderSubFormBase* sub = subForm();
    return sub && sub->fader() ? float(sub->fader()->normalisedValue()) : 0.0f;
}
