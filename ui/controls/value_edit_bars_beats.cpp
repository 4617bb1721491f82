/*
 * Binds the form's three number controls on its first opening and hands them out by index, while
 * the container control makes the form that it embeds. The form listens to its fields, so their
 * events reach onControlEvent, which reports value changes as handled and other codes as not.
 */
#include "ui/controls/value_edit_bars_beats.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/value_edit_control.h"

#include "ui/window/window_events.h"

#include <new>

QV::QGL::Form* ValueEditBarsBeats::create()
{
    return new (std::nothrow) ValueEditBarsBeats;
}

QV::QGL::ValueEditControl* ValueEditBarsBeats::field(int32_t index) const noexcept
{
    return index >= 0 && index < int32_t(fields_.size()) ? fields_[std::size_t(index)] : nullptr;
}

void ValueEditBarsBeats::open()
{
    // Read before Form::open runs, so that a reopening skips the set-up and does not add this
    // listener again.
    const bool first = !wasOpened();
    Form::open();
    if (!first)
        return;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        auto* field = dynamic_cast<QV::QGL::ValueEditControl*>(findControl(kFieldIds[i]));
        fields_[i] = field;
        if (!field)
            continue;
        field->setValueType(QV::QGL::EditValue::kInt32);
        field->addListener(this);
        field->setTakesFocus(false);
    }
}

bool ValueEditBarsBeats::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseEnterEvent || code == QV::UIA::kMouseLeaveEvent)
        invalidate();
    return Form::handleEvent(code, data);
}

bool ValueEditBarsBeats::onControlEvent(int32_t, int32_t code, intptr_t)
{
    return code == QV::QGL::kValueChangedEvent;
}

QV::QGL::Control* ValueEditBarsBeatsSFC::create()
{
    return new (std::nothrow) ValueEditBarsBeatsSFC;
}

ValueEditBarsBeatsSFC::ValueEditBarsBeatsSFC()
{
    setFormClassName(ValueEditBarsBeats::className());
    setFormId(ValueEditBarsBeats::kFormId);
}

std::unique_ptr<QV::QGL::Form> ValueEditBarsBeatsSFC::createForm()
{
    std::unique_ptr<QV::QGL::Form> made = QV::QGL::createForm(ValueEditBarsBeats::className());
    // The cast fails for a null result as well as for a form of another class; both are replaced
    // here.
    if (!dynamic_cast<ValueEditBarsBeats*>(made.get()))
        made = std::make_unique<ValueEditBarsBeats>();
    return made;
}
