/*
 * Looks up its three switches on the first open, listens to them and turns value changes into
 * slice actions on the owner. Both open and setSize run the layout, which shows or hides the
 * switches by width. Until the first open the switch pointers are null, so a size set earlier
 * takes effect only when open lays out again.
 */
#include "ui/controls/sample_slice_transport.h"

#include "ui/toolkit/switch_control.h"

#include <new>

namespace {

void showSwitch(QV::QGL::SwitchControl* control, bool shown)
{
    // Null is ordinary here: the resource may lack a switch, or the size may be set before the
    // form opens.
    if (!control)
        return;
    control->setVisible(shown);
    control->setEnabled(shown);
}

} // namespace

QV::QGL::Form* SampleSliceTransport::create() { return new (std::nothrow) SampleSliceTransport; }

QV::QGL::Control* SampleSliceTransportSFC::create() { return new (std::nothrow) SampleSliceTransportSFC; }

QV::QGL::SwitchControl* SampleSliceTransport::switchControl(int32_t id) const noexcept
{
    return id == kPlaySwitch ? play_ : id == kSwitchThree ? three_ : id == kSwitchFour ? four_ : nullptr;
}

void SampleSliceTransport::open()
{
    // Asked before the base call opens the form; a later open returns early, so the listeners are
    // not added twice.
    const bool first = !wasOpened();
    Form::open();
    if (!first)
        return;
    play_ = dynamic_cast<QV::QGL::SwitchControl*>(findControl(kPlaySwitch));
    three_ = dynamic_cast<QV::QGL::SwitchControl*>(findControl(kSwitchThree));
    four_ = dynamic_cast<QV::QGL::SwitchControl*>(findControl(kSwitchFour));
    // The play switch is heard too; the panel plays through the other two.
    for (QV::QGL::SwitchControl* control : {play_, three_, four_})
        if (control)
            control->addListener(this);
    layout();
}

void SampleSliceTransport::setSize(int32_t width, int32_t height)
{
    Form::setSize(width, height);
    layout();
}

void SampleSliceTransport::layout()
{
    const int32_t w = width();
    showSwitch(four_, w >= 30);
    showSwitch(play_, w >= 13);
    showSwitch(three_, w >= 1);
}

bool SampleSliceTransport::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent || !owner)
        return false;
    if (controlId == kSwitchThree) {
        owner->sliceAction(SampleEditorActions::kSliceActionThree, slice, data);
        return true;
    }
    if (controlId == kSwitchFour) {
        owner->sliceAction(SampleEditorActions::kSliceActionOne, slice, data);
        return true;
    }
    // A change of the play switch ends here, reported as not handled.
    return false;
}
