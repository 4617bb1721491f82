#pragma once
// The controls of the program's own dialog panels (the file panel, the
// option pages): plain colour buttons, white labels and lists in the
// dialogs' one look, made in code rather than from form resources; and
// what the dialogs built from form resources share: the typed look-up of a
// form's controls.
//
// Threads: GUI thread.

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_item.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_base.h"
#include "ui/window/window_description.h"

#include <functional>
#include <memory>
#include <string>

namespace dialogcontrols {

inline constexpr uint32_t kPanelColour = 0xFF2A2A2Au;
inline constexpr uint32_t kButtonColour = 0xFF505050u;
inline constexpr uint32_t kListColour = 0xFF1C1C1Cu;
inline constexpr uint32_t kTextColour = 0xFFFFFFFFu;
// A switch that is not to be had: the skin's plain plate, darker than a
// button.
inline constexpr int32_t kBlankPicture = 5004;

template <class ControlType>
ControlType* addControl(QV::QGL::Form& form, int32_t id, const QV::GP::Rect& rect, QV::QGL::ControlListener* listener)
{
    auto control = std::make_unique<ControlType>();
    control->setId(id);
    control->setRect(rect);
    if (listener)
        control->addListener(listener);
    return static_cast<ControlType*>(form.addControl(std::move(control)));
}

inline QV::QGL::SwitchControl* addButton(QV::QGL::Form& form, int32_t id, const QV::GP::Rect& rect, const char* text,
                                         bool toggles, QV::QGL::ControlListener* listener)
{
    auto* button = addControl<QV::QGL::SwitchControl>(form, id, rect, listener);
    button->setText(text);
    button->setFont(1);
    button->setBackgroundMode(QV::QGL::SwitchControl::kBackgroundColour);
    button->setBackgroundColour(kButtonColour);
    button->setTextColour(kTextColour);
    button->setToggles(toggles);
    return button;
}

// Disables a switch and shows it as a blank plate without its caption.
inline void blankSwitch(QV::QGL::SwitchControl& button)
{
    button.setEnabled(false);
    button.setText("");
    button.setPicture(kBlankPicture);
    button.setBackgroundMode(QV::QGL::SwitchControl::kBackgroundPicture);
}

// A choice that cannot be made now keeps its place and caption but shows
// dimmed: a disabled switch dims itself; a text edit's caption is dimmed
// by its owner.
inline constexpr uint32_t kDisabledTextColour = 0xFF7A7A7Au;
inline void showSwitchEnabled(QV::QGL::SwitchControl& button, bool enabled)
{
    button.setEnabled(enabled);
}

inline QV::QGL::LabelControl* addText(QV::QGL::Form& form, int32_t id, const QV::GP::Rect& rect,
                                      const std::string& text)
{
    auto* label = addControl<QV::QGL::LabelControl>(form, id, rect, nullptr);
    label->setFont(1);
    label->setTextColour(kTextColour);
    label->setTextString(text);
    return label;
}

// A list of one headerless column as wide as the list.
inline QV::QGL::ListControl* addList(QV::QGL::Form& form, int32_t id, const QV::GP::Rect& rect, int32_t mode,
                                     QV::QGL::ControlListener* listener)
{
    auto* list = addControl<QV::QGL::ListControl>(form, id, rect, listener);
    list->setColumnCount(1);
    list->setColumnWidth(0, rect.width() - 4);
    list->setHeaderHidden(true);
    list->setSelectionMode(mode);
    list->setRowHeight(16);
    list->setFont(1);
    list->setTextColour(kTextColour);
    return list;
}

// The description of a modal dialog owned by `parent` when that has a
// native window (else by none), with the style and the title (none when
// null or empty).
inline QV::UIA::WindowDescription modalDescription(QV::UIA::WindowBase* parent, uint32_t style, const char* title)
{
    QV::UIA::WindowDescription description;
    if (parent && parent->getHandle() != platform::window::kNoWindow) {
        description.owner = parent;
        description.flags |= QV::UIA::WindowDescription::kOwnerGiven;
    }
    description.style = style;
    if (title && *title)
        description.setTitle(title);
    return description;
}

// Calls `onTick` on every tick of a timer it is given to; the other
// targets of the tick go on.
class Ticker : public QV::UIA::EventTarget {
public:
    explicit Ticker(std::function<void()> onTick) : onTick_(std::move(onTick)) {}
    bool handleEvent(int32_t code, intptr_t) override
    {
        if (code == QV::UIA::kTimerTickEvent)
            onTick_();
        return false;
    }

private:
    std::function<void()> onTick_;
};

// The control of `form` with that id when it was built under the class
// name `className` (a form resource names it) and is a ControlType; null
// otherwise, and the dialog then goes on without it.
template <class ControlType>
ControlType* typedControl(const QV::QGL::Form& form, int32_t id, const char* className)
{
    QV::QGL::Control* control = form.findControl(id);
    if (!control || control->typeName() != className)
        return nullptr;
    return dynamic_cast<ControlType*>(control);
}

// The dialogs' explanations come as one long line each: the toolkit's
// wrapping breaks them between words to fit a control's width.
using QV::QGL::DETAIL::wrapText;

} // namespace dialogcontrols
