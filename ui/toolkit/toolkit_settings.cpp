/*
 * Holds the toolkit-wide settings and the popup menu look in two function-local statics, each
 * built on first use, so the accessors work even when called during another file's static
 * initialisation.
 */
#include "ui/toolkit/toolkit_settings.h"

namespace QV::QGL {

namespace {

PopupMenuLook& popupLook() noexcept
{
    static PopupMenuLook look;
    return look;
}

} // namespace

ToolkitSettings& toolkitSettings() noexcept
{
    static ToolkitSettings settings;
    return settings;
}

void setPopupMenuDefaults(int32_t fontId, uint32_t colour0, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                          int32_t flag) noexcept
{
    PopupMenuLook& look = popupLook();
    look.fontId = fontId;
    look.colours = {colour0, colour1, colour2, colour3};
    look.flag = flag;
}

const PopupMenuLook& popupMenuDefaults() noexcept { return popupLook(); }

} // namespace QV::QGL
