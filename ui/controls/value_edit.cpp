/*
 * Number and note edits with an optional label and step arrows: an outer control embeds a small
 * form, and that form holds the field with the value. Settings go down from control to field and
 * are dropped while the field is busy, though a force flag lets some through. Changes come back
 * up: the field tells its form, which wraps them in a notice for the control's listeners. A held
 * press beside the field repeats by a timer set on the outer form, whose ticks the control hands
 * down. The field is found at the inner form's first open, so settings made earlier have no
 * effect.
 */
#include "ui/controls/value_edit.h"

#include "app/control_parameter_table.h"
#include "app/parameter_controls.h"

#include "engine/text/bstring.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/resource_part.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "varave/gp/clock.h"
#include "varave/gp/stream.h"
#include "varave/gp/thread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

// This value type doubles as the mark for notes: applyValueType turns the note names on for it and
// off for the other types.
constexpr int32_t kNoteValueType = QV::QGL::EditValue::kUInt32;
constexpr double kSensitivityFactor = 0.004;

// Performance-counter ticks of the GUI's clock.
int64_t guiCounter() noexcept
{
    return currentClock().nowMicros() * (QV::GP::performanceFrequency64() / 1'000'000);
}

// "%s: " of a label in the system code page, as UTF-8.
std::string labelText(const char* label)
{
    std::string utf8;
    ansiToUtf8(utf8, label);
    return utf8 + ": ";
}

// The decimals a scale shows.
int32_t decimalsOfScale(float scale) noexcept
{
    // The digits follow the size of scale - 1: 10 gives log10(9) = 0.95, cut to 0, so 1 decimal;
    // 100 gives 1.99, cut to 1, so 2; 1000 gives 3, and larger scales stay at 3. A scale just
    // above 1, such as 1.05, comes out at 0 or below, which setIntRange shows as whole numbers.
    if (scale <= 1.0f)
        return 0;
    const int32_t d = 1 - int32_t(std::trunc(-std::log10(double(scale) - 1.0)));
    return d > 3 ? 3 : d;
}

bool isSpace(char c) noexcept { return c == ' ' || c == '\t'; }

char lowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The text with trailing white space, and then the unit when it ends in it
// (any case), taken off; the text as it is without a unit.
std::string withoutUnit(const std::string& text, const std::string& unit)
{
    if (unit.empty())
        return text;
    std::size_t end = text.size();
    while (end > 0 && isSpace(text[end - 1]))
        --end;
    // Without this test the unsigned subtraction below would wrap for a text shorter than the
    // unit.
    if (end < unit.size())
        return text;
    const std::size_t start = end - unit.size();
    for (std::size_t i = 0; i < unit.size(); ++i)
        if (lowerAscii(text[start + i]) != lowerAscii(unit[i]))
            return text;
    // Blanks before the unit stay: "50 ms" with the unit "ms" leaves "50 ".
    return text.substr(0, start);
}

// A label's text when it reads as a unit: one to four characters after
// trimming, without digits or a colon (a caption such as "Pan:" is none).
std::string unitOfLabel(const std::string& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isSpace(text[first]))
        ++first;
    while (last > first && isSpace(text[last - 1]))
        --last;
    const std::string unit = text.substr(first, last - first);
    // The limit counts bytes, so a character outside ASCII uses up more than one of the four.
    if (unit.empty() || unit.size() > 4)
        return std::string();
    for (char c : unit)
        if ((c >= '0' && c <= '9') || c == ':')
            return std::string();
    return unit;
}

// How far right of an edit its unit label may begin, in pixels.
constexpr int32_t kUnitGap = 6;

} // namespace

// --- ValueEditField ---------------------------------------------------------------------------

void ValueEditField::setShowsNoteNames(bool on)
{
    if (on == noteNames_)
        return;
    noteNames_ = on;
    invalidate();
}

// The room the field needs so that no value of its range is cut, the panel's insets included.
// ValueEditSubForm::layout shortens the label to keep this room free. Without a font it is 0, and
// the label may then take the whole width.
int32_t ValueEditField::widestValueWidth() const
{
    const QV::QGL::Font* f = font();
    if (!f)
        return 0;
    int32_t widest = 0;
    if (noteNames_) {
        // Rounding inwards keeps to whole keys inside the range. The upper end is held at or above
        // the lower one, so at least one name is measured. All keys are tried because the widest
        // name can lie anywhere between the ends.
        const int32_t low = std::clamp(int32_t(std::ceil(minimum())), 0, 127);
        const int32_t high = std::clamp(int32_t(std::floor(maximum())), low, 127);
        for (int32_t key = low; key <= high; ++key)
            widest = std::max(widest, f->textWidth(keyNoteName(key)));
    } else {
        // The ends of the range are the values with the most digits.
        for (const double end : {minimum(), maximum()}) {
            const QV::QGL::EditValue v{valueType(), QV::QGL::EditValue::fit(valueType(), end)};
            widest = std::max(widest, f->textWidth(formattedValue(v)));
        }
    }
    const auto& insets = panel().item().insets;
    return widest + insets[0] + insets[1];
}

// The two base classes supply the number and the note behaviour, and the flag picks one at each
// call. That lets one field object change between them without being replaced.
const std::string& ValueEditField::shownText() const
{
    return noteNames_ ? NoteValueEdit::shownText() : ValueEditControl::shownText();
}

std::string ValueEditField::entryStartText() const
{
    return noteNames_ ? NoteValueEdit::entryStartText() : ValueEditControl::entryStartText();
}

void ValueEditField::commitEntry(QV::QGL::TextEditResult& result)
{
    if (noteNames_) {
        NoteValueEdit::commitEntry(result);
        return;
    }
    // The unit stands in a label of the outer form, so the way to it is from this field to its
    // form and on to the owning control. It is cut off before the base class reads the entry, so
    // "50 ms" typed beside an "ms" label is committed as "50 ".
    const auto* edit = dynamic_cast<const BasicValueEditSubForm*>(form());
    if (const ValueEditBase* owner = edit ? edit->owner() : nullptr)
        result.text = withoutUnit(result.text, owner->shownUnit());
    ValueEditControl::commitEntry(result);
}

// --- BasicValueEditSubForm --------------------------------------------------------------------

QV::QGL::Form* BasicValueEditSubForm::create()
{
    return new (std::nothrow) BasicValueEditSubForm;
}

// Replaces the value control that the form was loaded with by a ValueEditField in the same place
// and under the same id. A field that already has the right type is kept.
void BasicValueEditSubForm::makeParameterField()
{
    QV::QGL::Control* given = findControl(kValueField);
    if (!given || dynamic_cast<ValueEditField*>(given))
        return;
    auto field = std::make_unique<ValueEditField>();
    // A value edit hands over its settings by writing its resource record to memory, from which
    // the new field reads it back. Any other kind of control has no such record to offer, so just
    // its id and rectangle are taken.
    if (dynamic_cast<QV::QGL::ValueEditControl*>(given)) {
        QV::GP::MemoryStream record;
        record.memoryStorage().open(QV::GP::kModeWrite, 256, 2.0f);
        if (given->writeResource(record)) {
            const uint8_t* bytes = record.memoryStorage().data();
            QV::QGL::RecordReader reader({bytes, std::size_t(record.memoryStorage().position())});
            field->readResource(reader);
        }
    } else {
        field->setId(kValueField);
        field->setRect(given->rect());
    }
    // Everything needed from the old control is read before this point, since removing it from the
    // form may end its life.
    field->setTypeName(given->typeName());
    removeControl(kValueField);
    addControl(std::move(field));
}

void BasicValueEditSubForm::open()
{
    // Asked before Form::open, because afterwards the form counts as opened. The field is swapped
    // before the base class opens the form, and the pointers are looked up after that, so they
    // never refer to the replaced control. Later opens skip the setup, which keeps the listener
    // from being added twice.
    const bool first = !wasOpened();
    if (first)
        makeParameterField();
    Form::open();
    if (!first)
        return;
    valueField_ = dynamic_cast<ValueEditField*>(findControl(kValueField));
    labelField_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(kLabel));
    if (valueField_) {
        valueField_->setValueType(QV::QGL::EditValue::kInt32);
        valueField_->addListener(this);
    }
}

void BasicValueEditSubForm::setSize(int32_t width, int32_t height)
{
    Form::setSize(width, height);
    layout();
}

// Widens a label too narrow for its text and moves the field's left edge by as much, keeping the
// gap between them. With a label at 0 .. 30, a field at 34 .. 80 and a text 42 wide, the label
// becomes 0 .. 42 and the field 46 .. 80. A label that already fits is left alone.
void BasicValueEditSubForm::layout()
{
    if (!labelField_ || !valueField_ || !labelField_->font() || labelField_->text().empty())
        return;
    QV::GP::Rect label = labelField_->rect();
    const int32_t right = label.left + labelField_->textWidth(labelField_->text());
    if (right <= label.right)
        return;
    QV::GP::Rect field = valueField_->rect();
    const int32_t gap = field.left - label.right;
    label.right = right;
    labelField_->setRect(label);
    // Held at the right edge so that a very long text leaves an empty field and not a reversed
    // rectangle.
    field.left = std::min(right + gap, field.right);
    valueField_->setRect(field);
}

// A write from the program must not replace a number that the user is typing or dragging, so it
// waits for the idle state. The force flag overrides this.
bool BasicValueEditSubForm::acceptsWrites() const noexcept
{
    return forceWrite || !valueField_ || valueField_->editState() == QV::QGL::ValueEditControl::kIdle;
}

void BasicValueEditSubForm::setValue(double value)
{
    if (valueField_)
        valueField_->setValue(value, false);
}

int32_t BasicValueEditSubForm::elapsedMs() const
{
    return int32_t(QV::GP::elapsedMilliseconds(delayStart_, guiCounter()));
}

// Ends a held step and puts the first, long delay back for the next press. It returns at once when
// nothing repeats, so the event handlers can call it freely.
void BasicValueEditSubForm::stopRepeat()
{
    if (repeat_ == kIdle)
        return;
    repeat_ = kIdle;
    repeatDelay_ = kFirstRepeatDelayMs;
    delayStart_ = guiCounter();
    if (owner_)
        owner_->setRepeatTicking(false);
}

void BasicValueEditSubForm::step(int32_t state, bool shift)
{
    if (!valueField_)
        return;
    // An entry typed into the field ends first and the step goes from it:
    // left running, its text would be committed later over the step.
    if (valueField_->isEditing())
        valueField_->endEdit(true);
    // Steps count in shown units. With a scale of 10 one step moves the display by 1.0, which is
    // ten units of the range given to setIntRange.
    const double by = shift ? 10.0 : 1.0;
    const double now = valueField_->value().toDouble();
    valueField_->setValue(state == kIncrementing ? now + by : now - by, false);
    if (owner_) {
        // The notice is marked final and goes out even when the owner wants final changes alone.
        // It lives on the stack, so listeners must not keep its address.
        ValueEditNotice notice{0, 0, owner_, true};
        owner_->notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
}

// Takes a press right of the field as a step up in the upper half and down in the lower half. The
// area is worked out from the field's rectangle and not from the arrows. The first step happens at
// once, and the repeat timer starts after it.
bool BasicValueEditSubForm::stepZonePress(const QV::UIA::MouseButtonEventData& mouse)
{
    if (!valueField_)
        return false;
    const QV::GP::Rect& field = valueField_->rect();
    const bool inZone = mouse.x >= field.right && mouse.x < field.left + width();
    // Halving rounds down: a height of 25 gives rows 0 .. 11 for up and 12 .. 23 for down, and row
    // 24 belongs to neither.
    const int32_t h = height() / 2;
    int32_t state = kIdle;
    // While a repeat runs, a further press keeps its direction wherever the pointer is, and also
    // the Shift state of the first press.
    if (repeat_ == kIncrementing || (inZone && mouse.y >= 0 && mouse.y < h))
        state = kIncrementing;
    else if (repeat_ == kDecrementing || (inZone && mouse.y >= h && mouse.y < 2 * h))
        state = kDecrementing;
    if (state == kIdle)
        return false;
    const bool shift = (mouse.modifiers & QV::UIA::KeyCode::ModShift) != 0;
    const bool wasIdle = repeat_ == kIdle;
    step(state, wasIdle ? shift : shift_);
    if (wasIdle) {
        repeat_ = state;
        shift_ = shift;
        delayStart_ = guiCounter();
        if (owner_)
            owner_->setRepeatTicking(true);
    }
    return true;
}

bool BasicValueEditSubForm::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::QGL::kTimerTickEvent:
        // Ticks come more often than steps: one steps when more than the current delay has passed
        // since the last step. Each step shortens the delay until it reaches zero or less, so a
        // held press speeds up.
        if (repeat_ != kIdle && elapsedMs() > repeatDelay_) {
            step(repeat_, shift_);
            delayStart_ = guiCounter();
            if (repeatDelay_ > 0)
                repeatDelay_ -= kRepeatSpeedUpMs;
        }
        return true;
    case QV::QGL::kValueChangedEvent:
        stopRepeat();
        return Form::handleEvent(code, data);
    case QV::UIA::kMouseLeaveEvent:
        stopRepeat();
        invalidate();
        return Form::handleEvent(code, data);
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            return false;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // The second of two quick presses arrives as a double click. Leaving it out would lose
        // every other step of fast clicking.
        const bool down = mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick;
        if (mouse.button == QV::UIA::MouseButton::Left && down && stepZonePress(mouse))
            return true;
        // A release or another button ends the repeat; a left press has already had its chance in
        // stepZonePress.
        if (!(mouse.button == QV::UIA::MouseButton::Left && down))
            stopRepeat();
        return Form::handleEvent(code, data);
    }
    default:
        return Form::handleEvent(code, data);
    }
}

bool BasicValueEditSubForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId != kValueField || code != QV::QGL::kValueChangedEvent || !owner_)
        return false;
    const auto* record = reinterpret_cast<const QV::QGL::ValueEditRecord*>(data);
    const bool final = record && record->final;
    // Intermediate changes, and those without a record, are swallowed as handled when the owner
    // asked for final values alone.
    if (owner_->finalOnly() && !final)
        return true;
    ValueEditNotice notice{code, data, owner_, final};
    owner_->notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    return true;
}

// --- ValueEditSubForm -------------------------------------------------------------------------

QV::QGL::Form* ValueEditSubForm::create()
{
    return new (std::nothrow) ValueEditSubForm;
}

void ValueEditSubForm::open()
{
    const bool first = !wasOpened();
    BasicValueEditSubForm::open();
    if (!first)
        return;
    upArrow_ = findControl(kUpArrow);
    downArrow_ = findControl(kDownArrow);
    applyArrows();
    // Kept so that setEnabledLook can bring back the normal font after the disabled one.
    if (ValueEditField* field = valueField())
        enabledFont_ = field->fontId();
    layout();
}

void ValueEditSubForm::applyArrows()
{
    for (QV::QGL::Control* arrow : {upArrow_, downArrow_})
        if (arrow) {
            arrow->setVisible(arrowsShown_);
            arrow->setEnabled(arrowsShown_);
        }
}

void ValueEditSubForm::setBottomMargin(int32_t pixels)
{
    // The margin is added to the form's height, so a negative number lifts the field's lower edge.
    bottomMargin_ = pixels;
    layout();
}

void ValueEditSubForm::setEnabledLook(bool enabled)
{
    ValueEditField* field = valueField();
    QV::QGL::LabelControl* label = labelField();
    const int32_t font = enabled ? enabledFont_ : disabledFont;
    // Font 0 means none is set, and the controls then keep the font they have.
    if (font != 0) {
        if (field)
            field->setFont(font);
        if (label)
            label->setFont(font);
    }
    arrowsAllowed_ = enabled;
    // Disabling hides the arrows at once. Enabling does not show them: that waits for the next
    // time the mouse enters.
    if (!enabled && arrowsShown_) {
        arrowsShown_ = false;
        applyArrows();
    }
}

void ValueEditSubForm::layout()
{
    ValueEditField* field = valueField();
    if (!field)
        return;
    const int32_t w = width();
    const int32_t h = height();
    const int32_t arrowWidth = upArrow_ ? upArrow_->width() : 0;
    // The 6 pixels are 3 between field and arrows and 3 right of the arrows. A form 100 wide with
    // arrows of 9 ends the field at 85 and puts the arrows at 88 .. 97. The room is kept while
    // they are hidden, so the number does not jump when they appear.
    const int32_t fieldRight = w - arrowWidth - 6;
    // A label takes the width of its text: none without a text or a font
    // (a label across the whole form would push the field out of it). A
    // name too long for the edit gives way to the number, cut where the
    // field keeps the room its widest value needs.
    QV::GP::Rect labelRect{marginLeft + 2, marginTop - 1, marginLeft + 2, h};
    if (QV::QGL::LabelControl* label = labelField()) {
        if (label->font() && !label->text().empty()) {
            // With the field ending at 85, a widest value of 40 and the label starting at 2, the
            // room is 85 - 3 - 40 - 2 = 40. A text 55 wide is cut to 40, and the field runs from
            // 45 to 85.
            const int32_t room = std::max(fieldRight - 3 - field->widestValueWidth() - labelRect.left, 0);
            labelRect.right = labelRect.left + std::min(label->textWidth(label->text()), room);
        }
        label->setRect(labelRect);
    }
    const QV::GP::Rect fieldRect{labelRect.right + 3, marginTop, fieldRight, h + bottomMargin_};
    field->setRect(fieldRect);
    if (!arrowsAllowed_ || !upArrow_)
        return;
    // The arrows sit about the middle of the area below the top margin. With a height of 20, a
    // margin of 2 and arrows 5 high, the middle is 11, the upper arrow 5 .. 10 and the lower one
    // 13 .. 18.
    const int32_t g = (h + marginTop) / 2;
    const int32_t arrowHeight = upArrow_->height();
    const int32_t left = fieldRect.right + 3;
    upArrow_->setRect({left, g - arrowHeight - 1, left + arrowWidth, g - 1});
    if (downArrow_)
        downArrow_->setRect({left, g + 2, left + arrowWidth, g + 2 + arrowHeight});
}

bool ValueEditSubForm::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseEnterEvent) {
        arrowsShown_ = arrowsAllowed_;
        applyArrows();
        invalidate();
    } else if (code == QV::UIA::kMouseLeaveEvent) {
        // No repaint is asked for here, since the base class does that on the same event and also
        // stops a running repeat.
        arrowsShown_ = false;
        applyArrows();
    }
    return BasicValueEditSubForm::handleEvent(code, data);
}

// --- ValueEditBase ----------------------------------------------------------------------------

BasicValueEditSubForm* ValueEditBase::editForm() const noexcept
{
    // Null without an embedded form or with one of another kind; the setters below test for it and
    // then do nothing.
    return dynamic_cast<BasicValueEditSubForm*>(embeddedForm());
}

ValueEditField* ValueEditBase::valueField() const noexcept
{
    BasicValueEditSubForm* edit = editForm();
    return edit ? edit->valueField() : nullptr;
}

std::unique_ptr<QV::QGL::Form> ValueEditBase::prepared(std::unique_ptr<QV::QGL::Form> made)
{
    if (!made)
        return made;
    made->setMinimumSize(true, 20, 12);
    // The form keeps a plain pointer back to this control, through which its notices and the
    // repeat timer go.
    if (auto* edit = dynamic_cast<BasicValueEditSubForm*>(made.get()))
        edit->setOwner(this);
    return made;
}

void ValueEditBase::fitForm()
{
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setSize(width(), height());
}

// The limits come in unscaled and are divided by the scale for display. A range of 0 .. 1000 with
// scale 10 shows 0.0 .. 100.0 in the format "%5.1f", with a drag sensitivity of 1000 * 0.004 / 10
// = 0.4. A null or empty label leaves the old text.
void ValueEditBase::setIntRange(const char* label, double minimum, double maximum, float scale)
{
    BasicValueEditSubForm* edit = editForm();
    ValueEditField* field = valueField();
    if (!edit || !field || !edit->acceptsWrites())
        return;
    // Written as a negation so that a NaN is caught too; the scale is a divisor further down.
    if (!(scale > 0.0f) || !std::isfinite(scale))
        scale = 1.0f;
    // Remembered here as well because attach writes it to the field again.
    scale_ = scale;
    field->scale = scale;
    if (label && *label && edit->labelField())
        edit->labelField()->setTextString(labelText(label));
    const int32_t decimals = decimalsOfScale(scale);
    field->setShowsNoteNames(false);
    if (decimals >= 1 && decimals <= 3) {
        char format[8];
        std::snprintf(format, sizeof format, "%%5.%df", int(decimals));
        field->setValueType(QV::QGL::EditValue::kDouble);
        field->setFormat(format);
    } else {
        field->setValueType(QV::QGL::EditValue::kInt32);
        field->setFormat("%5d");
    }
    field->setMinimum(minimum / double(scale));
    field->setMaximum(maximum / double(scale));
    field->setDragSensitivity((maximum - minimum) * kSensitivityFactor / double(scale));
    // A new label text or range changes the widths that the layout was made from.
    edit->layout();
}

void ValueEditBase::setNoteRange(const char* label, int32_t minimum, int32_t maximum)
{
    // Comes first because it sets the type to whole numbers and turns the note names off. It may
    // have refused the write, so the same condition is tested again before the note settings
    // follow.
    setIntRange(label, minimum, maximum, 1.0f);
    if (ValueEditField* field = valueField(); field && editForm()->acceptsWrites()) {
        field->setValueType(kNoteValueType);
        field->setShowsNoteNames(true);
        // Note names take other room than numbers.
        editForm()->layout();
    }
}

// Changes the type and format and leaves the limits alone. A later setIntRange replaces both
// again.
void ValueEditBase::setTwoDecimals()
{
    ValueEditField* field = valueField();
    if (!field || !editForm()->acceptsWrites())
        return;
    field->setShowsNoteNames(false);
    field->setValueType(QV::QGL::EditValue::kDouble);
    field->setFormat("%5.2f");
}

int32_t ValueEditBase::parameterTag() const noexcept
{
    const BasicValueEditSubForm* form = editForm();
    return form ? form->parameterTag : 0;
}

void ValueEditBase::setValueFormat(const char* format)
{
    ValueEditField* field = valueField();
    if (field && format && field->editState() == QV::QGL::ValueEditControl::kIdle)
        field->setFormat(format);
}

// Unlike setIntRange this applies no scale: the limits are in shown units. They are fitted to the
// current value type, so the type has to be set first. The force flag is not consulted here.
void ValueEditBase::setRange(double minimum, double maximum)
{
    ValueEditField* field = valueField();
    if (!field || field->editState() != QV::QGL::ValueEditControl::kIdle)
        return;
    const int32_t type = field->valueType();
    field->setMinimum(QV::QGL::EditValue::fit(type, minimum));
    field->setMaximum(QV::QGL::EditValue::fit(type, maximum));
}

void ValueEditBase::setValueType(int32_t type)
{
    ValueEditField* field = valueField();
    if (field && field->editState() == QV::QGL::ValueEditControl::kIdle)
        applyValueType(type);
}

void ValueEditBase::applyValueType(int32_t type)
{
    ValueEditField* field = valueField();
    // The bounds rely on kFloat being the lowest type number and kDouble the highest; anything
    // outside changes nothing.
    if (!field || type < QV::QGL::EditValue::kFloat || type > QV::QGL::EditValue::kDouble)
        return;
    field->setValueType(type);
    field->setShowsNoteNames(type == kNoteValueType);
    // Floating types start without decimals, so a caller wanting them sets the format afterwards.
    // The note type keeps its format.
    if (type == QV::QGL::EditValue::kFloat || type == QV::QGL::EditValue::kDouble)
        field->setFormat("%3.0f");
    else if (type == QV::QGL::EditValue::kInt32)
        field->setFormat("%3d");
}

void ValueEditBase::setValue(double value)
{
    BasicValueEditSubForm* edit = editForm();
    if (edit && edit->acceptsWrites())
        edit->setValue(value);
}

double ValueEditBase::value() const noexcept
{
    const ValueEditField* field = valueField();
    // A missing field reads as 0, which a caller cannot tell from a real zero.
    return field ? field->value().toDouble() : 0.0;
}

void ValueEditBase::setVisible(bool visible)
{
    SubFormControl::setVisible(visible);
    // Showing the control also enables it, so one that should be visible but disabled needs
    // setEnabled(false) after this call.
    setEnabled(visible);
}

void ValueEditBase::setRect(const QV::GP::Rect& rect)
{
    SubFormControl::setRect(rect);
    fitForm();
}

void ValueEditBase::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    int32_t tag = 0;
    int32_t secondary = 0;
    // The outer form's id and this control's id together find the parameter. The tag starts at 0,
    // the same number parameterTag gives without a form.
    lookupControlParameter(parameterFormId(form), id(), tag, secondary);
    if (BasicValueEditSubForm* edit = editForm()) {
        if (edit->parameterTag != tag)
            edit->parameterTag = tag;
        if (ValueEditField* field = edit->valueField()) {
            field->tag = tag;
            field->scale = scale_;
        }
    }
    fitForm();
}

// Looks in the outer form for a visible label just right of this edit and returns its text if that
// reads as a unit. The first match in the form's control order wins, and an empty result means
// none.
std::string ValueEditBase::shownUnit() const
{
    const QV::QGL::Form* outer = form();
    if (!outer)
        return std::string();
    const QV::GP::Rect& r = rect();
    for (const auto& child : outer->controls()) {
        const auto* label = dynamic_cast<const QV::QGL::LabelControl*>(child.get());
        if (!label || !label->isVisible())
            continue;
        const QV::GP::Rect& at = label->rect();
        const int32_t middle = (at.top + at.bottom) / 2;
        // For an edit ending at x 100 the label may begin at 99 .. 106, and its middle row must
        // lie within the edit's height.
        if (at.left >= r.right - 1 && at.left <= r.right + kUnitGap && middle >= r.top && middle < r.bottom)
            if (std::string unit = unitOfLabel(label->text()); !unit.empty())
                return unit;
    }
    return std::string();
}

void ValueEditBase::detach()
{
    // Must come before the base class detaches, because the timer is removed through the outer
    // form.
    setRepeatTicking(false);
    SubFormControl::detach();
}

// The timer belongs to the outer form with this control as its target; handleEvent passes the
// ticks to the inner form, which does the stepping.
void ValueEditBase::setRepeatTicking(bool on)
{
    QV::QGL::Form* outer = form();
    if (!outer)
        return;
    if (on)
        outer->addTimer(this, kRepeatTimer, kRepeatTickMs);
    else
        outer->removeTimer(this, kRepeatTimer);
}

bool ValueEditBase::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent) {
        if (QV::QGL::Form* inner = embeddedForm())
            return inner->handleEvent(code, data);
        return false;
    }
    return SubFormControl::handleEvent(code, data);
}

// --- The two edits ----------------------------------------------------------------------------

QV::QGL::Control* BasicValueEdit::create()
{
    return new (std::nothrow) BasicValueEdit;
}

QV::QGL::Control* ValueEditEx::create()
{
    return new (std::nothrow) ValueEditEx;
}

void ValueEditEx::setValueTypeForced(int32_t type)
{
    // With the force flag set the type changes even during an entry; otherwise setValueType
    // applies it to an idle field and ignores it for a busy one.
    BasicValueEditSubForm* edit = editForm();
    if (edit && edit->forceWrite)
        applyValueType(type);
    else
        setValueType(type);
}

void ValueEditEx::setEnabled(bool enabled)
{
    SubFormControl::setEnabled(enabled);
    // The cast fails for a form without arrows, which then gets no change of font.
    if (auto* edit = dynamic_cast<ValueEditSubForm*>(editForm()))
        edit->setEnabledLook(enabled);
}
