/*
 * Forwards text, font and width unchanged to the toolkit's wrapping and returns its result.
 */
#include "app/dialog_controls.h"

#include "ui/toolkit/text_item.h"

namespace dialogcontrols {

std::string wrapText(const std::string& text, const QV::QGL::Font* font, int32_t width)
{
    return QV::QGL::DETAIL::wrapText(text, font, width);
}

} // namespace dialogcontrols
