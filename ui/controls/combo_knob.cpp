/*
 * Runs a parameter knob made of a selector, a value field, a label, a second knob and a unit
 * button with a popup menu, all held in an embedded form. User actions reach ComboKnobSubForm,
 * which updates the display first and then notifies through the owning ComboKnob with a
 * ControlNotice; knobEventOf turns that notice into a KnobEvent for the receiver. Calls from the
 * program go the other way, through ComboKnob's setters to the sub-form's controls, and these
 * tolerate a missing form or part. The unit menu serves either note values or routing
 * destinations, and unitMenuKey_, unitMenuBuilt_ and destinationMode_ record which one is in place
 * and which setters may select in it.
 */
#include "ui/controls/combo_knob.h"

#include "app/control_parameter_table.h"
#include "app/shell_helpers.h"
#include "app/ui_class_registry.h"

#include "engine/text/bstring.h"
#include "engine/parameters/par_descriptor.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// One entry of the note menu: text is the item's name, shown its display text, value its item id
// and caption what the unit button shows once it is chosen.
struct UnitEntry {
    const char* text;
    const char* shown;
    int32_t value;
    const char* caption;
};

// The note values of the unit menu (11 and 14 are not offered). The menu
// keeps each entry's letter as its display text, as the panels and the
// stored settings know it; the unit button shows the note as a musician
// writes it, since the program has no symbol font that would draw the
// letter as a note.
constexpr UnitEntry kNoteUnits[] = {
    {"whole", "a", 5, "1/1"},           {"whole triplet", "b", 6, "1/1T"},
    {"half", "c", 7, "1/2"},            {"half triplet", "d", 8, "1/2T"},
    {"quarter", "e", 9, "1/4"},         {"quarter triplet", "f", 10, "1/4T"},
    {"eighth", "g", 12, "1/8"},         {"eighth triplet", "h", 13, "1/8T"},
    {"sixteenth", "i", 15, "1/16"},     {"sixteenth triplet", "j", 16, "1/16T"},
    {"32'th", "k", 17, "1/32"},         {"32'th triplet", "l", 18, "1/32T"},
    {"64'th", "m", 19, "1/64"},         {"64'th triplet", "n", 20, "1/64T"},
    {"256'th", "~", 21, "1/256"},
};

// The unit button's width while it names a note value: "1/16T" and "1/256"
// are about 28 pixels in its font. The value field gives up the room; it
// then shows only the count of notes.
constexpr int32_t kNoteButtonWidth = 32;

// Null for an id outside the table, such as the default entry's 0; showUnitChoice then uses the
// item's display text and keeps the button narrow.
const char* noteCaption(int64_t value) noexcept
{
    for (const UnitEntry& unit : kNoteUnits)
        if (unit.value == value)
            return unit.caption;
    return nullptr;
}

// Indexed by the number of decimals, so the four entries must match the 0 to 3 that rangeDecimals
// can give.
constexpr const char* kValueFormats[] = {"%5.0f", "%5.1f", "%5.2f", "%5.3f"};

// Where the menu a switch opens lies: below it (the button-menu placement
// 1) or over its top-left corner.
constexpr int32_t kMenuBelowButton = 1;

// The engine's and the descriptors' texts are UTF-8; anything else is taken
// as the system code page.
std::string shownText(const char* text) { return controlTextToUtf8(text); }

// Gives a step number, not a position: 0.37 in 10 steps is 3.7 + 0.5, cut to 4. Callers divide by
// the steps to get back to 0..1.
int32_t snapped(double value, int32_t steps) noexcept
{
    // Rounds by adding a half and cutting toward zero.
    return int32_t(value * steps + 0.5);
}

// Null both for a missing control and for one of another class, so a form resource may leave parts
// out.
template <class T>
T* childOfClass(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.findControl(id));
}

void setVisibleIf(QV::QGL::Control* control, bool visible)
{
    if (control)
        control->setVisible(visible);
}

void setEnabledIf(QV::QGL::Control* control, bool enabled)
{
    if (control)
        control->setEnabled(enabled);
}

} // namespace

// Scale 10 gives 1 decimal (log10 of 9 is 0.95, cut to 0, plus 1), 100 gives 2 and 1000 gives 3;
// larger scales stay at 3. A scale barely above 1 can give a negative result: 1.005 gives 1 - 2 =
// -1, which setRange takes as no choice of format.
int32_t rangeDecimals(float scale) noexcept
{
    if (scale <= 1.0f)
        return 0;
    const double d = 1.0 - std::trunc(-std::log10(double(scale) - 1.0));
    return int32_t(std::min(d, 3.0));
}

// Answers false, leaving the event untouched, for a sender that is no ParameterKnob and for a
// right-button release, which changes no value.
bool knobEventOf(const ControlNotice& notice, KnobEvent& event)
{
    auto* knob = dynamic_cast<ParameterKnob*>(notice.sender);
    if (!knob || notice.kind == ControlNotice::kRightRelease)
        return false;
    // Reset first so that a reused event keeps no text or press flag from an earlier notice.
    event = KnobEvent{};
    event.knob = knob;
    event.kind = notice.kind == ControlNotice::kUnitChanged  ? KnobEvent::kSecondaryValue
                 : notice.kind == ControlNotice::kTextEdited ? KnobEvent::kTypedText
                                                             : KnobEvent::kMainValue;
    event.secondaryValue = float(notice.unit);
    // Typed text counts as final whatever the notice says, as it has no drag to wait for.
    event.final = notice.final || notice.kind == ControlNotice::kTextEdited;
    // The data is a mouse record under this code alone; a unit notice carries its menu there, so
    // the code must be tested before the cast.
    if (notice.code == QV::UIA::kMouseButtonEvent && notice.data)
        event.first = reinterpret_cast<const QV::UIA::MouseButtonEventData*>(notice.data)->action ==
                      QV::UIA::kMousePress;
    // The notice does not carry the text, so it is read from the value field now.
    if (notice.kind == ControlNotice::kTextEdited)
        if (const auto* combo = dynamic_cast<const ComboKnob*>(notice.sender))
            event.text = combo->valueText();
    return true;
}

// --- ComboKnobSubForm ------------------------------------------------------------------------

QV::QGL::Form* ComboKnobSubForm::create()
{
    return new (std::nothrow) ComboKnobSubForm;
}

ComboKnobSubForm::ComboKnobSubForm()
{
    // The menu takes the unit button's id, but reports to a listener of its own. Were it to report
    // to the form itself, onControlEvent would take a pick for a press of the button and open the
    // menu again.
    unitMenu_.setId(kUnitButton);
    unitMenu_.addListener(&unitListener_);
}

ComboKnobSubForm::~ComboKnobSubForm()
{
    // The listener goes first so that detaching cannot call into a form being destroyed; the menu
    // may still be attached if close never ran.
    unitMenu_.removeListener(&unitListener_);
    if (unitMenu_.isAttached())
        unitMenu_.detach();
}

void ComboKnobSubForm::open()
{
    const bool first = !wasOpened();
    Form::open();
    // Done at each opening, because close detaches the menu; the controls below are looked up
    // once.
    if (!unitMenu_.isAttached())
        unitMenu_.attach(*this);
    if (!first) {
        // Closing disabled the value field; it comes back as the unit
        // menu's choice leaves it.
        if (valueText_)
            valueText_->setEnabled(!owner_ || owner_->showsFreeValue());
        return;
    }
    // Remembered before the hide flags can replace it, so that clearing the background flag can
    // bring it back.
    resourceBackground_ = backgroundMode();
    knob_ = childOfClass<QV::QGL::SelectorControl>(*this, kKnob);
    valueText_ = childOfClass<QV::QGL::TextEditControl>(*this, kValueText);
    unitButton_ = childOfClass<QV::QGL::SwitchControl>(*this, kUnitButton);
    label_ = childOfClass<QV::QGL::LabelControl>(*this, kLabel);
    secondKnob_ = childOfClass<QV::QGL::SelectorControl>(*this, kSecondKnob);
    if (knob_) {
        knob_->addListener(this);
        knob_->setTakesFocus(false);
    }
    // The second knob is a display, following the main value or showing a modulation amount, so it
    // takes no input.
    setEnabledIf(secondKnob_, false);
    setVisibleIf(findControl(kHiddenPart), false);
    if (QV::QGL::Control* alternative = findControl(kAlternativeLabel)) {
        alternative->setVisible(false);
        alternative->setEnabled(false);
    }
    if (valueText_) {
        valueText_->addListener(this);
        valueText_->setEnabled(true);
        // This rectangle and the unit button's are the narrow layout from which widenUnitButton
        // starts.
        valueRect_ = valueText_->rect();
    }
    if (unitButton_) {
        unitRect_ = unitButton_->rect();
        unitButton_->addListener(this);
        // The button stays disabled until buildUnitMenu or setupRoutingMenu gives it a menu to
        // open.
        unitButton_->setEnabled(false);
        unitButton_->setText("");
        unitButton_->invalidate();
    } else {
        setVisibleIf(findControl(kDefaultUnitMark), true);
    }
}

void ComboKnobSubForm::close()
{
    // A disabled field sends no edit on to the listeners, so text changes while the form closes go
    // unreported.
    if (valueText_)
        valueText_->setEnabled(false);
    if (unitMenu_.isAttached())
        unitMenu_.detach();
    Form::close();
}

void ComboKnobSubForm::widenUnitButton(bool wide)
{
    if (!unitButton_ || !valueText_)
        return;
    // Starts from the saved rectangles, not the current ones, so repeated calls do not add up and
    // a narrow call restores the layout.
    QV::GP::Rect unit = unitRect_;
    QV::GP::Rect value = valueRect_;
    if (wide && unit.width() < kNoteButtonWidth) {
        const int32_t gap = unitRect_.left - valueRect_.right;
        // The right edge stays and the left one moves out. With the value field at 0..40 and the
        // button at 44..60, the gap is 4, the button becomes 28..60 and the field 0..24. The lower
        // bound keeps the field's width from going negative.
        unit.left = std::max(unit.right - kNoteButtonWidth, value.left + gap);
        value.right = unit.left - gap;
    }
    valueText_->setRect(value);
    unitButton_->setRect(unit);
}

bool ComboKnobSubForm::openUnitMenu()
{
    if (!unitButton_ || unitMenu_.itemCount() == 0)
        return false;
    const QV::GP::Rect& r = unitButton_->rect();
    int32_t x = r.left;
    const bool below = buttonMenuPlacement() == kMenuBelowButton;
    int32_t y = below ? r.bottom : r.top;
    toWindow(x, y);
    // The list's corner lies 4 pixels above the button's bottom edge. A knob
    // near the screen's bottom (the last modulator's speed) opens its list
    // above the button rather than pushed up over it, hiding the value.
    if (below)
        unitMenu_.menuControl().setOpenAbove(std::max(r.height() - 4, 1));
    QV::QGL::FormContainer* holder = container();
    if (unitMenu_.showAt({x, y}, holder ? holder->hostingFrame() : nullptr))
        return true;
    // The menu did not show, so the setting must not linger until another opening.
    unitMenu_.menuControl().setOpenAbove(0);
    return false;
}

bool ComboKnobSubForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // Without an owner there is nobody to notify and no knob state to update, so this test
    // protects the uses of owner_ below and in knobMoved.
    if (code != QV::QGL::kValueChangedEvent || !owner_)
        return false;
    switch (controlId) {
    case kKnob:
        if (data)
            knobMoved(*reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data), data);
        return true;
    case kValueText:
        // The field is disabled while the form is closed or a note value is chosen; its event is
        // then consumed without a notice.
        if (valueText_ && valueText_->isEnabled()) {
            ControlNotice notice;
            notice.code = code;
            notice.data = data;
            notice.sender = owner_;
            notice.kind = ControlNotice::kTextEdited;
            owner_->notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
        }
        return true;
    case kUnitButton:
        openUnitMenu();
        return true;
    default:
        return false;
    }
}

bool ComboKnobSubForm::UnitMenuListener::onControlEvent(int32_t, int32_t code, intptr_t data)
{
    // The menu passes itself as the data, so the choice is read from it rather than from a copied
    // id.
    if (code == QV::QGL::kValueChangedEvent && data)
        form_.unitChosen(*reinterpret_cast<const QV::QGL::PopupMenu*>(data));
    return false;
}

void ComboKnobSubForm::knobMoved(const QV::UIA::MouseButtonEventData& mouse, intptr_t data)
{
    ComboKnob& knob = *owner_;
    // Set before anything reads the value: with Shift held, value() skips the rounding to steps.
    knob.fine_ = (mouse.modifiers & QV::UIA::KeyCode::ModShift) != 0;
    ControlNotice notice = valueChangedNotice(knob, data);
    // The handle jumps to its step on the release alone, so a drag stays smooth while value()
    // already reports steps. With 48 steps, 0.51 gives 24.48 + 0.5, cut to 24, and the handle
    // lands on 0.5.
    if (notice.final && knob.quantSteps_ > 0 && !knob.fine_ && knob_)
        knob_->setNormalisedValue(double(snapped(knob_->normalisedValue(), knob.quantSteps_)) / knob.quantSteps_);
    // After the snap, so that both knobs end at the same position.
    if (secondKnob_ && knob_)
        secondKnob_->setNormalisedValue(knob_->normalisedValue());
    if (!knob.valueFormat_.empty()) {
        // A range of -50 to 50 with scale 10 shows position 0.75 as (75 - 50) / 10 = 2.5. Knobs
        // without a range have no format, and their text is left to the owner.
        const double shown = (double(knob.value()) * (knob.maximum_ - knob.minimum_) + knob.minimum_) / knob.scale_;
        char text[64];
        std::snprintf(text, sizeof text, knob.valueFormat_.c_str(), shown);
        knob.setValueText(text);
    }
    // Comes last, so a listener that reads the knob finds the snapped position and the new text.
    knob.notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

void ComboKnobSubForm::unitChosen(const QV::QGL::PopupMenu& menu)
{
    ComboKnob& knob = *owner_;
    const int32_t chosen = menu.selectedIndex();
    // The caption and the value field are brought up to date before the listeners hear of the
    // choice.
    knob.showUnitChoice();
    ControlNotice notice;
    notice.code = QV::QGL::kValueChangedEvent;
    notice.data = reinterpret_cast<intptr_t>(&menu);
    notice.sender = &knob;
    notice.kind = ControlNotice::kUnitChanged;
    // -1 means that nothing is selected, but it is also the id of the routing menu's <instrument>
    // entry.
    notice.unit = chosen >= 0 ? int32_t(menu.selectedId()) : -1;
    knob.notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

void ComboKnobSubForm::setKnobPicture(int32_t id)
{
    if (!knob_)
        return;
    knob_->setPicture(id);
    invalidate();
}

// --- ComboKnob ---------------------------------------------------------------------------------

QV::QGL::Control* ComboKnob::create()
{
    return new (std::nothrow) ComboKnob;
}

ComboKnob::ComboKnob() = default;

ComboKnobSubForm* ComboKnob::subForm() const noexcept { return dynamic_cast<ComboKnobSubForm*>(embeddedForm()); }

std::unique_ptr<QV::QGL::Form> ComboKnob::createForm()
{
    std::unique_ptr<QV::QGL::Form> made = SmartControl::createForm();
    // Sets the owner as soon as the form exists; until then the sub-form drops its controls'
    // events.
    if (auto* sub = dynamic_cast<ComboKnobSubForm*>(made.get()))
        sub->setOwner(this);
    return made;
}

void ComboKnob::attach(QV::QGL::Form& form)
{
    SmartControl::attach(form);
    if (ComboKnobSubForm* sub = subForm())
        sub->setOwner(this);
    // Flags given before the form was opened were just stored, so they are applied here.
    if (hideFlags_ != 0)
        applyHideFlags();
    int32_t tag = 0;
    int32_t secondary = 0;
    lookupControlParameter(parameterFormId(form), id(), tag, secondary);
    setParameterControlId(id());
    // Forced, so that the label and the default position reach the form even when the tag is
    // unchanged.
    setParameter(tag, true);
    // A knob with a secondary parameter gets the note menu, keyed by that tag, so attaching again
    // with the same tag does not rebuild it. Its choice is set through setSecondaryValue, which
    // asks for a built menu and not for a particular key.
    if (secondary != 0 && secondary != unitMenuKey_) {
        setSecondaryTag(secondary);
        setSecondaryKind(kSecondaryParameter);
        unitMenuKey_ = secondary;
        buildUnitMenu();
    }
}

bool ComboKnob::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // The listeners get the click position with the notice, and the event still goes on to the
        // base class below.
        if (mouse.button == QV::UIA::MouseButton::Right && mouse.action == QV::UIA::kMouseRelease) {
            ControlNotice notice;
            notice.code = code;
            notice.data = data;
            notice.x = mouse.x;
            notice.y = mouse.y;
            notice.sender = this;
            notice.kind = ControlNotice::kRightRelease;
            notice.fromMouse = true;
            notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
        }
    }
    return SmartControl::handleEvent(code, data);
}

void ComboKnob::setParameter(int32_t tag, bool force)
{
    if (tag == parameterTag() && !force)
        return;
    SmartControl::setParameter(tag, force);
    setLabel(parameterTagName(tag));
    ComboKnobSubForm* sub = subForm();
    QV::QGL::SelectorControl* knob = sub ? sub->knob() : nullptr;
    // The reset position depends on the parameter, so it has to follow each change of tag.
    if (knob)
        knob->setDefaultValue(parameterResetPosition(tag));
    if (tag == kTuningTag) {
        if (knob) {
            knob->setSteps(kTuningSteps);
            knob->setFineFactor(kTuningFineFactor);
        }
        // From here on value() reports multiples of 1 / kTuningQuantSteps unless the last move was
        // made with Shift.
        quantSteps_ = kTuningQuantSteps;
    }
}

void ComboKnob::setValue(float value)
{
    if (ComboKnobSubForm* sub = subForm()) {
        if (sub->knob())
            sub->knob()->setNormalisedValue(value);
        // Both knobs move together, so a modulation amount on show is overwritten and has to be
        // shown again afterwards.
        if (sub->secondKnob())
            sub->secondKnob()->setNormalisedValue(value);
    }
}

float ComboKnob::rawValue() const
{
    // The position as the handle stands, without rounding to steps; 0 while there is no form or
    // knob.
    const ComboKnobSubForm* sub = subForm();
    return sub && sub->knob() ? float(sub->knob()->normalisedValue()) : 0.0f;
}

float ComboKnob::value() const
{
    const float v = rawValue();
    // Rounded to the nearest step except in fine mode; fine_ keeps the state of the last move, so
    // a value set by the program is read under it too.
    if (quantSteps_ > 0 && !fine_)
        return float(snapped(v, quantSteps_)) / float(quantSteps_);
    return v;
}

void ComboKnob::setValueText(const char* text)
{
    ComboKnobSubForm* sub = subForm();
    if (!sub || !sub->valueField())
        return;
    // A set override wins over whatever text is passed, and the argument is then not looked at;
    // setOverrideText relies on this when it passes null.
    sub->valueField()->setTextString(!overrideText_.empty() ? overrideText_ : shownText(text));
}

std::string ComboKnob::valueText() const
{
    const ComboKnobSubForm* sub = subForm();
    return sub && sub->valueField() ? sub->valueField()->text() : std::string();
}

std::string ComboKnob::labelText() const
{
    const ComboKnobSubForm* sub = subForm();
    return sub && sub->label() ? sub->label()->text() : std::string();
}

void ComboKnob::showLabel(const std::string& text)
{
    if (ComboKnobSubForm* sub = subForm(); sub && sub->label())
        sub->label()->setTextString(text);
}

void ComboKnob::setLabel(const char* text)
{
    savedLabel_ = labelText();
    showLabel(shownText(text));
}

void ComboKnob::showTemporaryLabel(const char* text)
{
    // An empty label is not saved, so it cannot replace the text that learnDone puts back.
    if (std::string shown = labelText(); !shown.empty())
        savedLabel_ = std::move(shown);
    showLabel(shownText(text));
}

void ComboKnob::startLearn()
{
    if (isLearning())
        return;
    SmartControl::startLearn();
    // Asked again because the base class decides whether learning starts; if it does not, the
    // label stays.
    if (isLearning())
        showTemporaryLabel(LocalizedText::application().get("Learn").c_str());
}

void ComboKnob::learnDone(int32_t controller)
{
    if (!isLearning())
        return;
    SmartControl::learnDone(controller);
    // The label is shown directly, since setLabel would first save the temporary text as the one
    // to restore.
    showLabel(savedLabel_);
}

void ComboKnob::setRange(const char* label, float minimum, float maximum, float scale)
{
    scale_ = scale;
    minimum_ = minimum;
    maximum_ = maximum;
    setLabel(label);
    const int32_t decimals = rangeDecimals(scale);
    // A negative count leaves the earlier format in place and keeps the array index valid.
    if (decimals >= 0)
        valueFormat_ = kValueFormats[decimals];
    ComboKnobSubForm* sub = subForm();
    if (QV::QGL::SelectorControl* knob = sub ? sub->knob() : nullptr) {
        // One step for each whole unit of the range: 0 to 127 gives 127 steps.
        knob->setSteps(int32_t(maximum - minimum));
        knob->setFineFactor(0.1);
    }
}

void ComboKnob::setScaledValue(float value)
{
    const float span = maximum_ - minimum_;
    // An empty range puts the knob at 0 instead of dividing by zero. Otherwise, 50 in a range of 0
    // to 200 gives position 0.25.
    setValue(span != 0.0f ? (value - minimum_) / span : 0.0f);
    if (valueFormat_.empty() || scale_ == 0.0f)
        return;
    char text[64];
    // The text comes from the value passed in, not from the knob, so rounding to steps does not
    // alter it.
    std::snprintf(text, sizeof text, valueFormat_.c_str(), double(value) / scale_);
    setValueText(text);
}

void ComboKnob::setOverrideText(std::string text)
{
    overrideText_ = std::move(text);
    // Clearing the override leaves the old text in the field until the next setValueText.
    if (!overrideText_.empty())
        setValueText(nullptr);
}

// --- Unit and destination menus -----------------------------------------------------------------

void ComboKnob::setUnitMenuMode(int32_t mode, bool force)
{
    if (!force && mode == unitMenuKey_)
        return;
    unitMenuKey_ = mode;
    // Mode 0 just clears the key; a menu built earlier keeps its items and still counts as built.
    if (mode != 0)
        buildUnitMenu();
}

void ComboKnob::setZoneUnit(bool on)
{
    if (on == zoneUnit_)
        return;
    zoneUnit_ = on;
    // A note menu already in place is rebuilt to gain or lose its zone entry. Otherwise the flag
    // waits for the next buildUnitMenu, and the routing menu is left alone.
    if (unitMenuBuilt_ && !destinationMode_)
        buildUnitMenu();
}

void ComboKnob::buildUnitMenu()
{
    ComboKnobSubForm* sub = subForm();
    if (!sub)
        return;
    unitMenuBuilt_ = true;
    destinationMode_ = false;
    setEnabledIf(sub->unitButton(), true);
    QV::QGL::PopupMenu& menu = sub->unitMenu();
    menu.removeAllItems();
    // The default entry must stay first: showsFreeValue takes index 0 as the free value, and
    // setUnitText and setCaptionCode rewrite item 0.
    menu.addItem("<default>", defaultUnitText_.empty() ? nullptr : defaultUnitText_.c_str(), 0);
    menu.addSeparator();
    for (const UnitEntry& unit : kNoteUnits)
        menu.addItem(unit.text, unit.shown, unit.value);
    if (zoneUnit_) {
        menu.addSeparator();
        menu.addItem("zone", "z", kZoneUnit);
    }
}

// The reverse of setScaledValue, but through value(), so the result follows the rounding to steps.
float ComboKnob::scaledValue() const { return value() * (maximum_ - minimum_) + minimum_; }

void ComboKnob::setupRoutingMenu()
{
    ComboKnobSubForm* sub = subForm();
    if (!sub)
        return;
    unitMenuKey_ = kRoutingMenuKey;
    if (QV::QGL::SwitchControl* button = sub->unitButton()) {
        button->setTextInsetLeft(-1);
        button->setTextInsetRight(3);
    }
    unitMenuBuilt_ = true;
    // Makes showUnitChoice use the items' own display texts and leave the value field alone, since
    // a destination does not replace the value.
    destinationMode_ = true;
    setSecondaryKind(kSecondarySendOutput);
    setEnabledIf(sub->unitButton(), true);
    QV::QGL::PopupMenu& menu = sub->unitMenu();
    menu.removeAllItems();
    menu.addItem("<instrument>", "I", -1);
    menu.addSeparator();
    const char* shown[] = {"A1", "A2", "A3", "A4"};
    // The ids count from 0 and the names from 1: id 0 is "aux 1", shown as A1.
    for (int32_t aux = 0; aux < 4; ++aux)
        menu.addItemString("aux " + std::to_string(aux + 1), shown[aux], aux);
}

void ComboKnob::setRoutingChoice(int32_t id)
{
    ComboKnobSubForm* sub = subForm();
    if (unitMenuKey_ != kRoutingMenuKey || !sub)
        return;
    // Unlike setUnitChoice, the caption is refreshed whether or not the id was found.
    sub->unitMenu().selectItemById(id);
    showUnitChoice();
}

void ComboKnob::setUnitChoice(int32_t id)
{
    ComboKnobSubForm* sub = subForm();
    // Limited to a menu under the plain unit key; a menu keyed by a secondary tag is set through
    // setSecondaryValue.
    if (unitMenuKey_ != kUnitMenuKey || !sub)
        return;
    if (sub->unitMenu().selectItemById(id))
        showUnitChoice();
}

void ComboKnob::setUnitText(const char* text)
{
    defaultUnitText_ = text ? shownText(text) : std::string();
    ComboKnobSubForm* sub = subForm();
    if (!sub)
        return;
    QV::QGL::PopupMenu& menu = sub->unitMenu();
    // A knob whose table row names a secondary tag has its unit menu keyed
    // by that tag: built all the same.
    const bool menuKey = unitMenuKey_ == kUnitMenuKey || unitMenuKey_ == kRoutingMenuKey || unitMenuBuilt_;
    // With a menu, the text becomes the display text of its default entry and this path leaves the
    // button's caption alone; without one, it goes straight to the button.
    if (text && menuKey && menu.itemCount() > 0)
        menu.setItemText(0, menu.item(0)->text.c_str(), defaultUnitText_.c_str());
    else
        setUnitCaption(defaultUnitText_.c_str());
}

void ComboKnob::setSecondaryValue(int32_t value)
{
    ComboKnobSubForm* sub = subForm();
    if (!sub || !unitMenuBuilt_)
        return;
    // An unknown id leaves the caption and the value field as they are.
    if (sub->unitMenu().selectItemById(value))
        showUnitChoice();
}

void ComboKnob::showUnitChoice()
{
    ComboKnobSubForm* sub = subForm();
    if (!sub)
        return;
    const QV::QGL::PopupMenu& menu = sub->unitMenu();
    const int32_t chosen = menu.selectedIndex();
    const QV::QGL::PopupMenuItem* item = menu.item(chosen);
    const char* note = item && !destinationMode_ ? noteCaption(item->id) : nullptr;
    // Called for other choices too, because a narrow call is what undoes the room taken by an
    // earlier note value.
    sub->widenUnitButton(note != nullptr);
    if (item)
        setUnitCaption(note ? note : item->displayText.c_str());
    if (destinationMode_)
        return;
    // A note value replaces the free value: its field goes, and the mark of
    // the free value with it.
    const bool free = showsFreeValue();
    setVisibleIf(sub->findControl(ComboKnobSubForm::kDefaultUnitMark), free);
    setEnabledIf(sub->valueField(), free);
}

bool ComboKnob::showsFreeValue() const
{
    const ComboKnobSubForm* sub = subForm();
    // No selection (a negative index) and the default entry both mean a free value, as does a knob
    // without a note menu.
    return !sub || !unitMenuBuilt_ || destinationMode_ || sub->unitMenu().selectedIndex() < 1;
}

const char* ComboKnob::unitCaptionText(const char* caption) noexcept
{
    static constexpr struct {
        const char* letter;
        const char* unit;
    } kUnits[] = {{"o", "dB"}, {"p", "Hz"}, {"q", "%"}, {"r", "st"}, {"s", "ms"}, {"t", "oct"}, {"O", "\u00B0"}};
    if (!caption)
        return "";
    // The whole caption must match a letter, so "q" becomes "%" while "1/4" and "A1" pass through.
    // The result may be the argument itself and then lives no longer than it does.
    for (const auto& u : kUnits)
        if (std::strcmp(caption, u.letter) == 0)
            return u.unit;
    return caption;
}

void ComboKnob::setUnitCaption(const char* text)
{
    if (ComboKnobSubForm* sub = subForm(); sub && sub->unitButton())
        sub->unitButton()->setText(unitCaptionText(text));
}

void ComboKnob::setCaptionCode(const char* code)
{
    defaultUnitText_ = code ? code : "";
    ComboKnobSubForm* sub = subForm();
    if (!sub)
        return;
    QV::QGL::PopupMenu& menu = sub->unitMenu();
    const bool menuKind = secondaryKind() == kSecondaryParameter || secondaryKind() == kSecondarySendOutput;
    // The count tells the menus apart: the note menu has fifteen notes besides its default entry,
    // while the routing menu adds at most six items and takes the other branch.
    if (menuKind && menu.itemCount() >= 8) {
        menu.setItemText(0, menu.item(0)->text.c_str(), defaultUnitText_.c_str());
        // A chosen note keeps its caption; the new code then shows once the default entry is
        // chosen again.
        if (menu.selectedIndex() <= 0)
            setUnitCaption(defaultUnitText_.c_str());
    } else {
        setUnitCaption(defaultUnitText_.c_str());
    }
}

// --- The knob's other faces ------------------------------------------------------------------------

void ComboKnob::setMainEnabled(bool on)
{
    ComboKnobSubForm* sub = subForm();
    if (!sub)
        return;
    setEnabledIf(sub->knob(), on);
    // The alternative label appears while the knob is off; setKnobEnabled does the same with the
    // hidden part.
    setVisibleIf(sub->findControl(ComboKnobSubForm::kAlternativeLabel), !on);
}

void ComboKnob::setKnobEnabled(bool on)
{
    ComboKnobSubForm* sub = subForm();
    if (!sub)
        return;
    setEnabledIf(sub->knob(), on);
    setVisibleIf(sub->findControl(ComboKnobSubForm::kHiddenPart), !on);
}

void ComboKnob::showDefaultUnitMarker(bool on)
{
    ComboKnobSubForm* sub = subForm();
    if (!sub)
        return;
    // Sets the same mark and field that showUnitChoice derives from the note menu, so a later
    // choice there overrides this call.
    setVisibleIf(sub->findControl(ComboKnobSubForm::kDefaultUnitMark), on);
    setEnabledIf(sub->valueField(), on);
}

void ComboKnob::setBackgroundPicture(int32_t id)
{
    if (ComboKnobSubForm* sub = subForm())
        sub->setBackgroundPicture(id);
}

void ComboKnob::setFormResource(int32_t formId)
{
    ComboKnobSubForm* sub = subForm();
    // What the form shows is read before setFormId, which may replace the form and its controls;
    // the sub-form is then asked for again and the old pointer is not used.
    const float knobValue = rawValue();
    // Without a second knob the main position stands in, so that a new form which has one shows no
    // modulation.
    const float second = sub && sub->secondKnob() ? float(sub->secondKnob()->normalisedValue()) : knobValue;
    const std::string text = valueText();
    const std::string label = labelText();
    const QV::QGL::Control* hidden = sub ? sub->findControl(ComboKnobSubForm::kHiddenPart) : nullptr;
    const bool hiddenShown = hidden && hidden->isVisible();
    const int32_t tag = parameterTag();
    setFormId(formId);
    sub = subForm();
    if (!sub)
        return;
    setVisibleIf(sub->findControl(ComboKnobSubForm::kHiddenPart), hiddenShown);
    if (sub->knob())
        sub->knob()->setNormalisedValue(knobValue);
    if (sub->secondKnob())
        sub->secondKnob()->setNormalisedValue(second);
    if (sub->valueField())
        sub->valueField()->setTextString(text);
    // Shown directly, so that savedLabel_ is left as it was.
    showLabel(label);
    // The base version is called because this class's setParameter would replace the restored
    // label with the parameter's name.
    SmartControl::setParameter(tag, true);
}

void ComboKnob::showSecondValue(float value)
{
    showModulation(value);
    // Remembered so that clearSecondValue resets the second knob just for a value shown here, and
    // not for a modulation shown directly.
    secondValueShown_ = true;
}

void ComboKnob::clearSecondValue()
{
    if (!secondValueShown_)
        return;
    hideModulation();
    secondValueShown_ = false;
}

void ComboKnob::showModulation(float amount)
{
    if (ComboKnobSubForm* sub = subForm(); sub && sub->secondKnob())
        sub->secondKnob()->setNormalisedValue(amount);
}

void ComboKnob::hideModulation()
{
    if (ComboKnobSubForm* sub = subForm(); sub && sub->secondKnob())
        sub->secondKnob()->setNormalisedValue(rawValue());
}

void ComboKnob::setHideFlags(uint32_t flags)
{
    // Stored even when they cannot be applied yet; attach applies them later.
    hideFlags_ = flags;
    applyHideFlags();
}

void ComboKnob::applyHideFlags()
{
    ComboKnobSubForm* sub = subForm();
    // Before the first opening the parts have not been looked up and the resource's background
    // mode is not yet known.
    if (!sub || !sub->wasOpened())
        return;
    // Each part is set from its flag both ways, so clearing a flag brings the part back.
    sub->setBackgroundMode((hideFlags_ & kHideBackground) ? QV::QGL::Form::kBackgroundNone
                                                          : sub->resourceBackgroundMode());
    setVisibleIf(sub->label(), !(hideFlags_ & kHideLabel));
    setVisibleIf(sub->valueField(), !(hideFlags_ & kHideValueText));
    setVisibleIf(sub->secondKnob(), !(hideFlags_ & kHideSecondKnob));
}
