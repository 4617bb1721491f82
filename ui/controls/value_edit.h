#pragma once
// The program's compound value edits: a sub-form control embedding a small
// form with a number field (control 4, a ValueEditField), a label
// (control 1) and step zones that change the number by 1, or by 10 with
// Shift, and repeat while held.
//
//   BasicValueEdit ("BasicValueEdit") embeds a BasicValueEditSubForm
//   ("BasicValueEditSubForm", form resource 86): the dialogs' edit.
//   ValueEditEx ("ValueEditEx") embeds a ValueEditSubForm
//   ("ValueEditSubForm", form resource 85): the editor panels' edit, with a
//   label measured to its text, arrows (controls 2 and 3) shown while the
//   pointer is over it, and a disabled font.
//
// The step zone lies right of the field: x from the field's right edge to
// the field's left edge plus the form's width; its upper half increments,
// its lower half decrements. A held step repeats after 300 ms, then after
// 10 ms less each time (the delay goes back to 300 on every stop: a
// release, another button, the pointer leaving, an incoming 100001).
// Repeat times are read from the GUI's clock (currentClock), the time the
// GUI loop's timers follow.
//
// Listeners hear 100001 with a ValueEditNotice: a step with code 0 and
// `final` set; a change of the field with the field's code, record and
// final flag (with finalOnly, only its final changes).
//
// The field is a ParameterValueEdit: a panel writes it with
// Module::onValueEdit (its `scale` and `tag` follow the edit's scale and the
// parameter tag the control-to-parameter table gives the edit).
//
// Threads: GUI thread.

#include "app/note_value_edit.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QV::QGL {
class LabelControl;
}
namespace QV::UIA {
struct MouseButtonEventData;
}

// The number field of the value edits: a ParameterValueEdit that shows its
// value through its format, or as a note name (value type 2 of the edits).
class ValueEditField : public NoteValueEdit {
public:
    bool showsNoteNames() const noexcept { return noteNames_; }
    void setShowsNoteNames(bool on);
    // The width the widest value of its range shows in, its text insets
    // included (0 without a font).
    int32_t widestValueWidth() const;

protected:
    const std::string& shownText() const override;
    std::string entryStartText() const override;
    // A typed number may end in the unit its edit shows beside it (any case,
    // with or without a space); the number is taken without it.
    void commitEntry(QV::QGL::TextEditResult& result) override;

private:
    bool noteNames_ = false;
};

class ValueEditBase;

// What a value edit's 100001 carries.
struct ValueEditNotice {
    int32_t code = 0;    // the field's 100001, or 0 for a step
    intptr_t data = 0;   // the field's record (QV::QGL::ValueEditRecord), 0 for a step
    QV::QGL::Control* sender = nullptr;
    bool final = false;
};

class BasicValueEditSubForm : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kFormId = 86;
    static constexpr int32_t kLabel = 1;
    static constexpr int32_t kValueField = 4;
    // Repeat states.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kIncrementing = 1;
    static constexpr int32_t kDecrementing = 2;
    static constexpr int32_t kFirstRepeatDelayMs = 300;
    static constexpr int32_t kRepeatSpeedUpMs = 10;

    static const char* className() noexcept { return "BasicValueEditSubForm"; }
    static QV::QGL::Form* create();

    ValueEditBase* owner() const noexcept { return owner_; }
    void setOwner(ValueEditBase* owner) noexcept { owner_ = owner; }
    // Null before the form opened (or when its resource has none).
    ValueEditField* valueField() const noexcept { return valueField_; }
    QV::QGL::LabelControl* labelField() const noexcept { return labelField_; }
    // Lets the owner's writes through while the user edits the field.
    bool forceWrite = false;
    int32_t parameterTag = 0;

    int32_t repeatState() const noexcept { return repeat_; }
    int32_t repeatDelay() const noexcept { return repeatDelay_; }
    // Whether the field is idle (or forceWrite is set): the owner's setters
    // run only then.
    bool acceptsWrites() const noexcept;
    // Sets the value without notifying.
    void setValue(double value);
    // Lays the form out again at its size. The basic form keeps its
    // resource's layout, except that a caption wider than the resource's
    // label widens the label and moves the field's left edge along.
    virtual void layout();

    void open() override;
    void setSize(int32_t width, int32_t height) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

protected:
    void stopRepeat();

private:
    // Replaces the resource's control 4 by a ValueEditField read from the
    // same record, so that panels can write it as a parameter edit.
    void makeParameterField();
    void step(int32_t state, bool shift);
    bool stepZonePress(const QV::UIA::MouseButtonEventData& mouse);
    int32_t elapsedMs() const;

    ValueEditBase* owner_ = nullptr;
    ValueEditField* valueField_ = nullptr;
    QV::QGL::LabelControl* labelField_ = nullptr;
    int32_t repeat_ = kIdle;
    // Shift held at the press that started the repeat.
    bool shift_ = false;
    int64_t delayStart_ = 0;
    int32_t repeatDelay_ = kFirstRepeatDelayMs;
};

class ValueEditSubForm : public BasicValueEditSubForm {
public:
    static constexpr int32_t kFormId = 85;
    static constexpr int32_t kUpArrow = 2;
    static constexpr int32_t kDownArrow = 3;

    static const char* className() noexcept { return "ValueEditSubForm"; }
    static QV::QGL::Form* create();

    QV::QGL::Control* upArrow() const noexcept { return upArrow_; }
    QV::QGL::Control* downArrow() const noexcept { return downArrow_; }
    bool arrowsAllowed() const noexcept { return arrowsAllowed_; }
    bool arrowsShown() const noexcept { return arrowsShown_; }
    int32_t marginLeft = 0;
    int32_t marginTop = 0;
    int32_t bottomMargin() const noexcept { return bottomMargin_; }
    void setBottomMargin(int32_t pixels);
    // The font of the field and the label while disabled (0: keep).
    int32_t disabledFont = 0;
    int32_t enabledFont() const noexcept { return enabledFont_; }
    // Enabled: the field and the label take the enabled font; disabled: the
    // disabled font when set. Arrows are allowed only while enabled.
    void setEnabledLook(bool enabled);

    void layout() override;
    void open() override;
    bool handleEvent(int32_t code, intptr_t data) override;

private:
    void applyArrows();

    QV::QGL::Control* upArrow_ = nullptr;
    QV::QGL::Control* downArrow_ = nullptr;
    bool arrowsAllowed_ = true;
    bool arrowsShown_ = false;
    int32_t bottomMargin_ = 0;
    int32_t enabledFont_ = 0;
};

// The compound edit's common part.
class ValueEditBase : public QV::QGL::SubFormControl {
public:
    // The timer of a held step.
    static constexpr int32_t kRepeatTimer = 1;
    static constexpr int32_t kRepeatTickMs = 10;

    BasicValueEditSubForm* editForm() const noexcept;
    // The number field, null before the form opened.
    ValueEditField* valueField() const noexcept;

    float scale() const noexcept { return scale_; }
    // The inner form's parameter tag, 0 before it exists.
    int32_t parameterTag() const noexcept;
    bool finalOnly() const noexcept { return finalOnly_; }
    void setFinalOnly(bool on) noexcept { finalOnly_ = on; }

    // The integer parameter shown as a decimal number: the label "%s: "
    // (when not empty; system code page), the scale's decimals (0 for a
    // scale up to 1, else 1 - trunc(-log10(scale - 1)), at most 3) pick the
    // type and format ("%5d", "%5.1f", "%5.2f", "%5.3f"), the range
    // minimum / scale .. maximum / scale and the drag sensitivity
    // (maximum - minimum) * 0.004 / scale. A scale that is not a finite
    // number above 0 counts as 1. Skipped while the user edits the field.
    void setIntRange(const char* label, double minimum, double maximum, float scale);
    // A key (0 .. 127) shown as a note name over a range, with the label as
    // setIntRange shows it.
    void setNoteRange(const char* label, int32_t minimum, int32_t maximum);
    // Real values with two decimals ("%5.2f").
    void setTwoDecimals();
    // The field's display format (for example "%.2f"); skipped while the
    // user edits the field.
    void setValueFormat(const char* format);
    // The range in the field's value type. Skipped while the user edits.
    void setRange(double minimum, double maximum);
    // 0 and 4 "%3.0f", 1 "%3d", 2 (note names) and 3 keep the format.
    // Skipped while the user edits.
    void setValueType(int32_t type);
    // Without notice; skipped while the user edits unless forceWrite.
    void setValue(double value);
    // The field's value (0 before the form opened), and times the scale.
    double value() const noexcept;
    double scaledValue() const noexcept { return value() * double(scale_); }
    // The unit its form shows beside the edit: the text of a short label
    // ("ms", "dB", "%") that begins within a few pixels of the edit's right
    // edge on the same line; empty when there is none. A typed value may
    // carry it.
    std::string shownUnit() const;

    void setVisible(bool visible) override;
    void setRect(const QV::GP::Rect& rect) override;
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;

    // The held step's timer (the sub-form asks for it).
    void setRepeatTicking(bool on);

protected:
    ValueEditBase() = default;
    // setValueType without the check of the field's state.
    void applyValueType(int32_t type);
    // The form made: the minimum size clamp of 20 x 12 on, this as owner.
    std::unique_ptr<QV::QGL::Form> prepared(std::unique_ptr<QV::QGL::Form> made);

private:
    void fitForm();

    float scale_ = 1.0f;
    bool finalOnly_ = false;
};

template <class SubForm>
class ValueEdit : public ValueEditBase {
public:
    SubForm* subForm() const noexcept { return dynamic_cast<SubForm*>(embeddedForm()); }

    // The sub-form by its class name (its row of the UI class table), or one
    // made here when that row has no function.
    std::unique_ptr<QV::QGL::Form> createForm() override
    {
        std::unique_ptr<QV::QGL::Form> made = QV::QGL::createForm(SubForm::className());
        if (!dynamic_cast<SubForm*>(made.get()))
            made = std::make_unique<SubForm>();
        return prepared(std::move(made));
    }

protected:
    ValueEdit()
    {
        setFormClassName(SubForm::className());
        setFormId(SubForm::kFormId);
    }
};

class BasicValueEdit : public ValueEdit<BasicValueEditSubForm> {
public:
    static const char* className() noexcept { return "BasicValueEdit"; }
    static QV::QGL::Control* create();
};

class ValueEditEx : public ValueEdit<ValueEditSubForm> {
public:
    static const char* className() noexcept { return "ValueEditEx"; }
    static QV::QGL::Control* create();

    // The value type even while the user edits, when forceWrite is set.
    void setValueTypeForced(int32_t type);
    // Also the form's enabled look.
    void setEnabled(bool enabled) override;
};
