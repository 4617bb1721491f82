/*
 * Sets up a multi-select list with the program's dialog style and bar pictures, and tells
 * listeners of a redraw before the base class performs it.
 */
#include "ui/controls/list2_control_ex.h"

#include "app/option_dialogs.h"

namespace {

int32_t gDefaultIconStrip = 0;

// The pictures the program's lists name for their bars.
constexpr ListBarPictures kBarPictures{1037, 981, 1039, 980};

} // namespace

int32_t List2ControlEx::defaultIconStrip() noexcept
{
    return gDefaultIconStrip;
}

void List2ControlEx::setDefaultIconStrip(int32_t pictureId) noexcept
{
    gDefaultIconStrip = pictureId;
}

List2ControlEx::List2ControlEx()
{
    // Read once here, so a later setDefaultIconStrip affects only lists created afterwards.
    setIconPicture(gDefaultIconStrip);
    setSelectionMode(kSelectSeveral);
    setScrollsSelectionIntoView(true);
    styleDialogList(this, takesFocus(), kListColour, &kBarPictures);
}

void List2ControlEx::paneRedraw()
{
    notifyListeners(kRedrawEvent, 0);
    ListControl2::paneRedraw();
}
