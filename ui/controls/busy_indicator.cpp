/*
 * Steps a label's picture backwards at half the pace of the calls; the label itself holds the
 * position.
 */
#include "ui/controls/busy_indicator.h"

#include "ui/controls/control_pictures.h"

#include "ui/toolkit/label_control.h"

#include "ui/window/picture.h"

bool BusyIndicator::advance(QV::QGL::LabelControl* label)
{
    if (!label || !label->isVisible())
        return false;
    waited_ = !waited_;
    if (waited_)
        return false;
    const QV::UIA::Picture* picture = heldPicture(label->form(), label->pictureId());
    const int32_t count = picture ? picture->frames() : 1;
    // Folds a negative frame into range: with 4 frames, -1 becomes 3, and 2 is shown.
    const int32_t frame = ((label->frame() % count) + count) % count;
    label->setFrame((frame + count - 1) % count);
    return true;
}
