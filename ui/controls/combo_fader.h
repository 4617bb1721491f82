#pragma once
// ComboFader ("ComboFader"): the program's parameter fader, a smart control
// embedding one of two sub-forms: "ComboFaderSubFormUni" (form resource
// 245) draws a bar from the start of the track to the handle,
// "ComboFaderSubFormBi" (246) from the centre to the handle, for bipolar
// amounts. Control 30 is the fader (a selector), control 31 the bar (any
// control; its rectangle is moved, within the rectangle it had when the
// form opened).
//
// Every move goes to the listeners as 100001 with a ControlNotice of kind 1
// (final on the release). While the handle is dragged a hint above it shows
// the engine's text of the parameter (and, on a panel showing a modulation
// target, its unit: "st" for a tuning target); the release hides it. The
// right button is the smart control's alone.
//
// Threads: GUI thread.

#include "ui/controls/smart_control.h"

#include "ui/toolkit/form.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QV::QGL {
class SelectorControl;
}

class ComboFader;

class ComboFaderSubFormBase : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kFader = 30;
    static constexpr int32_t kBar = 31;
    // The hint's least size.
    static constexpr int32_t kHintWidth = 56;
    static constexpr int32_t kHintHeight = 22;

    ComboFader* owner() const noexcept { return owner_; }
    void setOwner(ComboFader* owner) noexcept { owner_ = owner; }
    QV::QGL::SelectorControl* fader() const noexcept { return fader_; }
    QV::QGL::Control* bar() const noexcept { return bar_; }
    int32_t handleWidth() const noexcept { return handleWidth_; }
    // Control 31's rectangle when the form opened; zero before.
    const QV::GP::Rect& barRect() const noexcept { return barRect_; }
    bool isVertical() const noexcept { return vertical_; }
    void setVertical(bool on) noexcept { vertical_ = on; }

    // Moves the bar to the fader's value; nothing without a bar.
    virtual void updateBar() = 0;

    void open() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

protected:
    // The bar's right edge (or top) at the fader's value.
    int32_t barPosition(int32_t from, int32_t to) const noexcept;

private:
    void faderMoved(intptr_t data);
    void showValueHint();

    ComboFader* owner_ = nullptr;
    QV::QGL::SelectorControl* fader_ = nullptr;
    QV::QGL::Control* bar_ = nullptr;
    int32_t handleWidth_ = 0;
    QV::GP::Rect barRect_;
    bool vertical_ = false;
};

class ComboFaderSubFormUni : public ComboFaderSubFormBase {
public:
    static const char* className() noexcept { return "ComboFaderSubFormUni"; }
    static constexpr int32_t kFormId = 245;
    // Bar rectangle zero, horizontal, no owner.
    static QV::QGL::Form* create();
    void updateBar() override;
};

class ComboFaderSubFormBi : public ComboFaderSubFormBase {
public:
    static const char* className() noexcept { return "ComboFaderSubFormBi"; }
    static constexpr int32_t kFormId = 246;
    static QV::QGL::Form* create();
    // Horizontal only: from the centre to the handle.
    void updateBar() override;
};

class ComboFader : public SmartControl, public ParameterKnob {
public:
    static const char* className() noexcept { return "ComboFader"; }
    static QV::QGL::Control* create();

    // The embedded form, null while there is none (or of another class).
    ComboFaderSubFormBase* subForm() const noexcept;

    // --- SmartControl -------------------------------------------------------------------------
    // A different tag is stored, and a non-zero one gives the fader its
    // default position; `force` changes nothing here.
    void setParameter(int32_t tag, bool force) override;
    void setValue(float value) override;
    float value() const override;

    // --- ParameterKnob (a fader shows no text, menu or modulation) ----------------------------
    QV::QGL::Control& knobControl() noexcept override { return *this; }
    float knobValue() const noexcept override { return value(); }
    void setKnobValue(float position) override { setValue(position); }
    void setKnobText(const std::string&) override {}

    // --- Toolkit ------------------------------------------------------------------------------
    std::unique_ptr<QV::QGL::Form> createForm() override;
    void attach(QV::QGL::Form& form) override;
};
