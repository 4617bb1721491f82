/*
 * Implements a slider and a switch for scripts, each a SmartControl around a sub-form that holds
 * the real toolkit control. The value lives in that inner control: setters pass through to it, and
 * getters answer 0 or false while it is missing. A change travels from the inner control to the
 * sub-form's onControlEvent(), which turns it into a ScriptNotice and sends it to the outer
 * control's listeners. Right-button releases take a shorter path, from the outer control's
 * handleEvent(). The sub-form needs its owner set before it can report anything, which
 * createForm() and attach() see to.
 */
#include "ui/controls/script_controls.h"

#include "app/control_parameter_table.h"
#include "engine/parameters/par_descriptor.h"

#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/picture.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <new>

namespace {

// What both script controls tell: the inner control's notice (or the
// mouse event) as a script notice.
ScriptNotice scriptNoticeOf(QV::QGL::Control& sender, intptr_t mouseData, bool fromButton)
{
    ScriptNotice notice;
    // The sender is the outer script control, so listeners never deal with the inner one.
    notice.sender = &sender;
    notice.data = mouseData;
    if (!mouseData)
        return notice;
    // The number is read as the address of a mouse record, so callers must pass 0 or a pointer to
    // exactly that type.
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(mouseData);
    // A slider notice whose action is 0 counts as a plain value change; any other action, or any
    // notice from the switch, counts as a mouse button event. A slider press therefore has
    // fromMouse and first both set.
    notice.code = fromButton || mouse.action != 0 ? QV::UIA::kMouseButtonEvent : QV::QGL::kValueChangedEvent;
    notice.fromMouse = notice.code == QV::UIA::kMouseButtonEvent;
    notice.first = mouse.action == QV::UIA::kMousePress;
    notice.modifiers = mouse.modifiers;
    return notice;
}

// A right-button release on a script control.
bool isRightRelease(int32_t code, intptr_t data)
{
    // The null check also protects the callers, which read the record again once this has answered
    // true.
    if (code != QV::UIA::kMouseButtonEvent || !data)
        return false;
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
    return mouse.button == QV::UIA::MouseButton::Right && mouse.action == QV::UIA::kMouseRelease;
}

// The pair's tag and secondary key, looked up when a script control is
// attached: the tag always, the key when it is a new non-zero one.
void bindScriptControl(SmartControl& control, QV::QGL::Form& form, int32_t& secondaryKey)
{
    int32_t tag = 0;
    int32_t secondary = 0;
    lookupControlParameter(parameterFormId(form), control.id(), tag, secondary);
    control.setParameterControlId(control.id());
    // Forced, because setParameter() otherwise returns early when the tag is unchanged, and
    // attaching must apply the parameter's defaults even then.
    control.setParameter(tag, true);
    // A lookup that yields 0 leaves the earlier secondary key in place.
    if (secondary != 0 && secondary != secondaryKey) {
        secondaryKey = secondary;
        control.setSecondaryTag(secondary);
    }
}

} // namespace

// --- The sub-forms ------------------------------------------------------------------------------

QV::QGL::Form* ScriptSliderSubForm::create()
{
    return new (std::nothrow) ScriptSliderSubForm;
}

void ScriptSliderSubForm::open()
{
    // Asked before the base call, which may change the answer. The inner control is looked up and
    // listened to on the first opening alone, so reopening does not register the listener twice.
    const bool first = !wasOpened();
    Form::open();
    if (!first)
        return;
    slider_ = dynamic_cast<QV::QGL::SelectorControl*>(findControl(kSlider));
    if (slider_) {
        slider_->addListener(this);
        // The inner slider is not to take the focus when it is used.
        slider_->setTakesFocus(false);
    }
}

bool ScriptSliderSubForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // Without an owner there is nobody to report to, and the event is left unhandled.
    if (controlId != kSlider || code != QV::QGL::kValueChangedEvent || !owner_)
        return false;
    ScriptNotice notice = scriptNoticeOf(*owner_, data, false);
    if (data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        notice.x = mouse.x;
        notice.y = mouse.y;
        // Marks the end of a drag, so a listener can tell the last value from those on the way.
        notice.final = mouse.action == QV::UIA::kMouseRelease;
    }
    // The notice lives on this stack frame: listeners may use the pointer during the call and must
    // copy what they want to keep.
    owner_->notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    return true;
}

QV::QGL::Form* ScriptSwitchSubForm::create()
{
    return new (std::nothrow) ScriptSwitchSubForm;
}

void ScriptSwitchSubForm::open()
{
    const bool first = !wasOpened();
    Form::open();
    if (!first)
        return;
    // The cast gives null if the form has no such control or one of another type; the switch then
    // ignores its setters and reads as 0.
    button_ = dynamic_cast<QV::QGL::SwitchControl*>(findControl(kButton));
    if (button_)
        button_->addListener(this);
}

bool ScriptSwitchSubForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId != kButton || code != QV::QGL::kValueChangedEvent || !owner_)
        return false;
    // A switch tells the release that changed it: a mouse button's notice,
    // with no point of its own.
    ScriptNotice notice = scriptNoticeOf(*owner_, data, true);
    // Stored before the listeners run, so one that asks for the last reported value gets the new
    // one.
    owner_->setLastReportedValue(int32_t(owner_->value()));
    owner_->notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    return true;
}

// --- ScriptSlider ----------------------------------------------------------------------------------

QV::QGL::Control* ScriptSlider::create()
{
    return new (std::nothrow) ScriptSlider;
}

// Looked up afresh on each call instead of being cached, so it follows whatever form is embedded.
// Null when there is none or it is of another type, which every caller checks.
ScriptSliderSubForm* ScriptSlider::subForm() const noexcept
{
    return dynamic_cast<ScriptSliderSubForm*>(embeddedForm());
}

std::unique_ptr<QV::QGL::Form> ScriptSlider::createForm()
{
    // The base class makes the form; the owner is set here so that the form can report from the
    // start.
    std::unique_ptr<QV::QGL::Form> made = SmartControl::createForm();
    if (auto* sub = dynamic_cast<ScriptSliderSubForm*>(made.get()))
        sub->setOwner(this);
    return made;
}

void ScriptSlider::attach(QV::QGL::Form& form)
{
    SmartControl::attach(form);
    // Set again after the base attach, for the form that is embedded by then.
    if (ScriptSliderSubForm* sub = subForm())
        sub->setOwner(this);
    bindScriptControl(*this, form, secondaryKey_);
}

void ScriptSlider::setParameter(int32_t tag, bool force)
{
    if (tag == parameterTag() && !force)
        return;
    SmartControl::setParameter(tag, force);
    // The slider's default follows the parameter, so a new tag replaces a value given earlier to
    // setDefaultValue().
    if (ScriptSliderSubForm* sub = subForm(); sub && sub->slider())
        sub->slider()->setDefaultValue(parameterResetPosition(tag));
}

// Takes the normalised position, not a value in the script's range; setScaledValue() converts from
// that.
void ScriptSlider::setValue(float value)
{
    if (ScriptSliderSubForm* sub = subForm(); sub && sub->slider())
        sub->slider()->setNormalisedValue(value);
}

float ScriptSlider::value() const
{
    const ScriptSliderSubForm* sub = subForm();
    return sub && sub->slider() ? float(sub->slider()->normalisedValue()) : 0.0f;
}

void ScriptSlider::setRange(int32_t minimum, int32_t maximum)
{
    // The range is kept even when there is no inner slider, as the scaled getter and setter work
    // from it.
    minimum_ = float(minimum);
    maximum_ = float(maximum);
    if (ScriptSliderSubForm* sub = subForm(); sub && sub->slider()) {
        // One step per whole unit: a range of 0 to 127 gives 127 steps.
        sub->slider()->setSteps(maximum - minimum);
        sub->slider()->setFineFactor(0.1);
    }
}

void ScriptSlider::setScaledValue(float value)
{
    const float span = maximum_ - minimum_;
    // With a range of -50 to 50, the value 25 becomes 75 / 100 = 0.75, and scaledValue() turns it
    // back: 0.75 × 100 - 50 = 25.
    setValue(span != 0.0f ? (value - minimum_) / span : maximum_);
}

float ScriptSlider::scaledValue() const { return value() * (maximum_ - minimum_) + minimum_; }

void ScriptSlider::setPicture(int32_t id)
{
    // Remembered before the slider is looked up, so the id is kept even if there is none to show
    // it.
    pictureId_ = id;
    ScriptSliderSubForm* sub = subForm();
    QV::QGL::SelectorControl* slider = sub ? sub->slider() : nullptr;
    if (!slider)
        return;
    slider->setPicture(id);
    // The slider takes the size of one frame of its picture; without a
    // picture in the skin it has none, and the panel gives it its own.
    const QV::UIA::Picture* picture = slider->picture();
    pictureWidth_ = picture ? int32_t(picture->getFrameWidth()) : 0;
    pictureHeight_ = picture ? int32_t(picture->getFrameHeight()) : 0;
    // The top left corner stays where it is. Going through setRect() also resizes the sub-form and
    // the slider and renews the drag step; without a frame size the present rectangle stands.
    if (pictureWidth_ > 0 && pictureHeight_ > 0)
        setRect({rect().left, rect().top, rect().left + pictureWidth_, rect().top + pictureHeight_});
}

void ScriptSlider::setRect(const QV::GP::Rect& rect)
{
    // The base class takes the rectangle first, then the sub-form and slider follow in size. The
    // slider's own rectangle starts at 0, 0 because it is relative to the sub-form.
    SmartControl::setRect(rect);
    // The slider inside spans the control, so that its ends are where the
    // control's are.
    if (ScriptSliderSubForm* sub = subForm()) {
        sub->setSize(rect.width(), rect.height());
        if (QV::QGL::SelectorControl* slider = sub->slider())
            slider->setRect({0, 0, rect.width(), rect.height()});
    }
    // The sensitivity depends on the slider's length, which may just have changed.
    applyDragStep();
}

void ScriptSlider::setDefaultValue(float value)
{
    if (ScriptSliderSubForm* sub = subForm(); sub && sub->slider())
        sub->slider()->setDefaultValue(value);
}

void ScriptSlider::setDragSensitivity(float handlePixelsPerPixel)
{
    // Kept in handle pixels so that it can be converted again after a resize or a change of axis.
    // Negative input becomes 0, and with 0 the slider's present sensitivity is left alone.
    dragStep_ = std::max(handlePixelsPerPixel, 0.0f);
    applyDragStep();
}

void ScriptSlider::setVerticalDrag(bool on)
{
    if (ScriptSliderSubForm* sub = subForm(); sub && sub->slider())
        sub->slider()->setDragsVertically(on);
    // The other axis usually has another length, so the same step is a different share of the
    // range.
    applyDragStep();
}

void ScriptSlider::applyDragStep()
{
    ScriptSliderSubForm* sub = subForm();
    QV::QGL::SelectorControl* slider = sub ? sub->slider() : nullptr;
    if (!slider || dragStep_ <= 0.0f)
        return;
    // Taken as a share of the range per pixel, the step would carry the
    // handle across the whole slider in a pointer's twitch; as handle
    // pixels it is a speed a musician can set a value with.
    const int32_t travel = slider->dragsVertically() ? slider->height() : slider->width();
    // Half a handle pixel per pointer pixel on a slider 200 pixels long gives 0.5 / 200 = 0.0025
    // of the range per pixel. A slider with no length yet is skipped, which avoids dividing by
    // zero; setRect() tries again.
    if (travel > 0)
        slider->setDragSensitivity(double(dragStep_) / double(travel));
}

bool ScriptSlider::handleEvent(int32_t code, intptr_t data)
{
    // Reported under the value-changed event although no value changed here. The notice's own
    // code, the mouse button event, is what tells listeners the two apart.
    if (isRightRelease(code, data)) {
        ScriptNotice notice;
        notice.code = code;
        notice.data = data;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        notice.x = mouse.x;
        notice.y = mouse.y;
        notice.sender = this;
        notice.modifiers = mouse.modifiers;
        notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
    // The base class still gets the event after the listeners have seen it.
    return SmartControl::handleEvent(code, data);
}

// --- ScriptSwitch ------------------------------------------------------------------------------------

QV::QGL::Control* ScriptSwitch::create()
{
    return new (std::nothrow) ScriptSwitch;
}

ScriptSwitchSubForm* ScriptSwitch::subForm() const noexcept
{
    return dynamic_cast<ScriptSwitchSubForm*>(embeddedForm());
}

std::unique_ptr<QV::QGL::Form> ScriptSwitch::createForm()
{
    std::unique_ptr<QV::QGL::Form> made = SmartControl::createForm();
    if (auto* sub = dynamic_cast<ScriptSwitchSubForm*>(made.get()))
        sub->setOwner(this);
    return made;
}

void ScriptSwitch::attach(QV::QGL::Form& form)
{
    SmartControl::attach(form);
    if (ScriptSwitchSubForm* sub = subForm())
        sub->setOwner(this);
    // Comes after the base attach, when the inner button can be reached: the forced setParameter()
    // in it also sets the switch to 0.
    bindScriptControl(*this, form, secondaryKey_);
}

void ScriptSwitch::setParameter(int32_t tag, bool force)
{
    if (tag == parameterTag() && !force)
        return;
    SmartControl::setParameter(tag, force);
    // A switch given a parameter starts at 0, so a value meant to last must be set after this
    // call.
    setValue(0.0f);
}

void ScriptSwitch::setValue(float value)
{
    // The fraction is cut off: 0.9 sets 0 and 1.0 sets 1.
    if (ScriptSwitchSubForm* sub = subForm(); sub && sub->button())
        sub->button()->setValue(int32_t(value));
}

float ScriptSwitch::value() const
{
    const ScriptSwitchSubForm* sub = subForm();
    return sub && sub->button() ? float(sub->button()->value()) : 0.0f;
}

bool ScriptSwitch::isPressed() const noexcept
{
    const ScriptSwitchSubForm* sub = subForm();
    // Reads the button's press count, which is separate from the value that value() returns.
    return sub && sub->button() && sub->button()->pressedCount() != 0;
}

void ScriptSwitch::setText(const char* text)
{
    // Null clears the text. Other text is converted to UTF-8 first, so callers pass it in the
    // controls' own encoding.
    if (ScriptSwitchSubForm* sub = subForm(); sub && sub->button())
        sub->button()->setTextString(text ? controlTextToUtf8(text) : std::string());
}

void ScriptSwitch::setTextInsetRight(int32_t pixels)
{
    if (ScriptSwitchSubForm* sub = subForm(); sub && sub->button())
        sub->button()->setTextInsetRight(pixels);
}

void ScriptSwitch::setTextLayout(int32_t mode)
{
    // Modes other than 0 and 1 all become 2, so -1 and 5 give the same alignment.
    if (ScriptSwitchSubForm* sub = subForm(); sub && sub->button())
        sub->button()->setTextAlignment(mode == 0 || mode == 1 ? mode : 2);
}

void ScriptSwitch::setFont(int32_t id)
{
    if (ScriptSwitchSubForm* sub = subForm(); sub && sub->button())
        sub->button()->setFont(id);
}

void ScriptSwitch::setPicture(int32_t id)
{
    if (ScriptSwitchSubForm* sub = subForm(); sub && sub->button())
        sub->button()->setPicture(id);
}

void ScriptSwitch::setTwoStateFrames(bool on)
{
    if (ScriptSwitchSubForm* sub = subForm(); sub && sub->button())
        sub->button()->setTwoStateFrames(on);
}

void ScriptSwitch::setExtraFrameRun(bool on)
{
    if (ScriptSwitchSubForm* sub = subForm(); sub && sub->button())
        sub->button()->setExtraFrameRun(on);
}

bool ScriptSwitch::handleEvent(int32_t code, intptr_t data)
{
    // Works as in ScriptSlider, except that the notice carries no pointer position; a listener
    // that needs it can read the mouse record through data.
    if (isRightRelease(code, data)) {
        ScriptNotice notice;
        notice.code = code;
        notice.data = data;
        notice.sender = this;
        notice.modifiers = reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data)->modifiers;
        notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
    return SmartControl::handleEvent(code, data);
}
