#pragma once
// The controls an instrument script declares on its panel: ScriptSlider
// ("ScriptSlider", a slider in "ScriptSliderSubForm", form resource 164,
// control 30) and ScriptSwitch ("ScriptSwitch", an on/off button in
// "ScriptSwitchSubForm", form resource 226, control 1). Both are smart
// controls: bound to a parameter by the control-to-parameter table, with
// the MIDI learn and modulation menu, telling the script panel every change
// with a ScriptNotice (event 100001).
//
// Threads: GUI thread.

#include "ui/controls/smart_control.h"

#include "ui/toolkit/form.h"

#include <cstdint>
#include <memory>

namespace QV::QGL {
class SelectorControl;
class SwitchControl;
} // namespace QV::QGL

// The record of a script control's 100001.
struct ScriptNotice {
    // 1000 for a mouse button, else the code of the inner control's notice.
    int32_t code = 0;
    intptr_t data = 0;
    int32_t x = 0;
    int32_t y = 0;
    QV::QGL::Control* sender = nullptr;
    // The button was released: the last notice of a gesture.
    bool final = false;
    bool fromMouse = false;
    // The press that began the gesture.
    bool first = false;
    // The input state word (the modifier bits) of the event.
    int32_t modifiers = 0;
};

class ScriptSlider;
class ScriptSwitch;

class ScriptSliderSubForm : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kSlider = 30;
    static constexpr int32_t kFormId = 164;
    static const char* className() noexcept { return "ScriptSliderSubForm"; }
    // No owner control yet.
    static QV::QGL::Form* create();

    ScriptSlider* owner() const noexcept { return owner_; }
    void setOwner(ScriptSlider* owner) noexcept { owner_ = owner; }
    QV::QGL::SelectorControl* slider() const noexcept { return slider_; }

    void open() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    ScriptSlider* owner_ = nullptr;
    QV::QGL::SelectorControl* slider_ = nullptr;
};

class ScriptSwitchSubForm : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kButton = 1;
    static constexpr int32_t kFormId = 226;
    static const char* className() noexcept { return "ScriptSwitchSubForm"; }
    static QV::QGL::Form* create();

    ScriptSwitch* owner() const noexcept { return owner_; }
    void setOwner(ScriptSwitch* owner) noexcept { owner_ = owner; }
    QV::QGL::SwitchControl* button() const noexcept { return button_; }

    void open() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    ScriptSwitch* owner_ = nullptr;
    QV::QGL::SwitchControl* button_ = nullptr;
};

class ScriptSlider : public SmartControl {
public:
    static const char* className() noexcept { return "ScriptSlider"; }
    static QV::QGL::Control* create();

    ScriptSliderSubForm* subForm() const noexcept;
    // The second value of the control's table row (0: none).
    int32_t secondaryKey() const noexcept { return secondaryKey_; }
    float minimum() const noexcept { return minimum_; }
    float maximum() const noexcept { return maximum_; }

    // Nothing for the same tag without force; else the tag and the slider's
    // default position.
    void setParameter(int32_t tag, bool force) override;
    void setValue(float value) override;
    float value() const override;
    // The script's range: maximum - minimum steps, fine factor 0.1.
    void setRange(int32_t minimum, int32_t maximum);
    // A value in that range: the position (x − minimum) ÷ (maximum −
    // minimum); a range of no width passes the maximum itself.
    void setScaledValue(float value);
    float scaledValue() const;

    // The slider's picture; its id and the size of one of its frames are
    // kept (0 × 0 when the id has no picture in the skin: the script panel
    // then lays out 87 × 18).
    void setPicture(int32_t id);
    int32_t pictureId() const noexcept { return pictureId_; }
    int32_t pictureWidth() const noexcept { return pictureWidth_; }
    int32_t pictureHeight() const noexcept { return pictureHeight_; }
    // The position a double click puts it back on, 0 .. 1 like its value
    // (the script panel turns the script's default into one), held to it.
    void setDefaultValue(float value);
    // How far the handle follows the pointer: 1 keeps it under the
    // pointer, 0.5 moves it half as far, before the fine factor. The
    // slider's own share of its range per pixel follows from its length
    // along the drag, so that the same setting feels the same on a short
    // and a long slider and on any range. 0 leaves the slider's own.
    void setDragSensitivity(float handlePixelsPerPixel);
    void setVerticalDrag(bool on);

    std::unique_ptr<QV::QGL::Form> createForm() override;
    void attach(QV::QGL::Form& form) override;
    // Its slider spans the new rectangle.
    void setRect(const QV::GP::Rect& rect) override;
    // A right-button release is told (code 1000, the mouse point) before
    // the smart control sees it.
    bool handleEvent(int32_t code, intptr_t data) override;

private:
    int32_t secondaryKey_ = 0;
    float minimum_ = 0.0f;
    float maximum_ = 1.0f;
    int32_t pictureId_ = -1;
    int32_t pictureWidth_ = 0;
    int32_t pictureHeight_ = 0;
    float dragStep_ = 0.0f;

    void applyDragStep();
};

class ScriptSwitch : public SmartControl {
public:
    static const char* className() noexcept { return "ScriptSwitch"; }
    // No owner module, secondary key 0.
    static QV::QGL::Control* create();

    ScriptSwitchSubForm* subForm() const noexcept;
    int32_t secondaryKey() const noexcept { return secondaryKey_; }
    // The value the last notice reported (-1 before the first).
    int32_t lastReportedValue() const noexcept { return lastReported_; }
    void setLastReportedValue(int32_t value) noexcept { lastReported_ = value; }

    // A new tag (or force) turns the switch off.
    void setParameter(int32_t tag, bool force) override;
    // The state, the value cut to an integer (0.9 is off).
    void setValue(float value) override;
    float value() const override;
    // While the button is held down.
    bool isPressed() const noexcept;

    // The caption (system code page).
    void setText(const char* text);
    void setTextInsetRight(int32_t pixels);
    // The caption's layout: 0 and 1 as given, 2 for any other mode.
    void setTextLayout(int32_t mode);
    void setFont(int32_t id);
    void setPicture(int32_t id);
    void setTwoStateFrames(bool on);
    void setExtraFrameRun(bool on);

    std::unique_ptr<QV::QGL::Form> createForm() override;
    void attach(QV::QGL::Form& form) override;
    // A right-button release is told (code 1000, no point) before the smart
    // control sees it.
    bool handleEvent(int32_t code, intptr_t data) override;

private:
    int32_t secondaryKey_ = 0;
    int32_t lastReported_ = -1;
};
