/*
 * Looks up the list's icon strip through its form for each cell painted, so a missing strip or
 * frame only costs the icon and the text keeps the whole cell.
 */
#include "ui/controls/list_icons.h"

#include "ui/controls/control_pictures.h"

#include "ui/toolkit/list_control.h"

#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"

namespace {

constexpr int32_t kTextGap = 2;

} // namespace

QV::GP::Rect paintRowIcon(const QV::QGL::DETAIL::ListControlDefImpl& list, QV::UIA::Picture& picture,
                          const QV::GP::Rect& cell, int32_t icon, int32_t offset)
{
    const QV::UIA::Picture* strip = icon >= 0 ? heldPicture(list.form(), list.iconPictureId()) : nullptr;
    // Frames count from 0: with 4 frames, icon 4 is already out.
    if (!strip || icon >= strip->frames())
        return cell;
    QV::UIA::copyPicture(picture, cell.left + offset, cell.top, *strip, icon);
    QV::GP::Rect text = cell;
    text.left += int32_t(strip->getFrameWidth()) + offset + kTextGap;
    return text;
}
