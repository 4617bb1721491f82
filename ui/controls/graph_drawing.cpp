#include "ui/controls/graph_drawing.h"

#include "app/cursor_kinds.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/form.h"
#include "ui/window/picture.h"

#include <algorithm>

bool drawClippedColumn(QV::UIA::Picture& picture, const QV::GP::Rect& clip, int32_t x, int64_t y, int64_t length,
                       uint32_t colour) noexcept
{
    if (length <= 0 || x < clip.left || x >= clip.right)
        return false;
    const int64_t from = std::max<int64_t>(y, clip.top);
    const int64_t to = std::min<int64_t>(y + length, clip.bottom);
    if (from >= to)
        return false;
    picture.drawVerticalLine(x, int32_t(from), int32_t(to - from), colour);
    return true;
}

void drawDottedLine(QV::UIA::Picture& picture, const QV::GP::Rect& clip, int64_t x, int64_t y, int64_t length,
                    bool across, int32_t step, uint32_t colour) noexcept
{
    if (step < 1)
        return;
    for (int64_t i = 0; i < length; i += step) {
        const int64_t px = across ? x + i : x;
        const int64_t py = across ? y : y + i;
        if (px >= clip.right || py >= clip.bottom)
            return;
        if (px >= clip.left && py >= clip.top)
            picture.blendPixel(int32_t(px), int32_t(py), colour);
    }
}

void drawHandleDot(QV::UIA::Picture& picture, int32_t centreX, int32_t topY, uint32_t colour) noexcept
{
    picture.drawHorizontalLine(centreX - 1, topY, 3, colour);
    for (int32_t row = 1; row <= 3; ++row)
        picture.drawHorizontalLine(centreX - 2, topY + row, 5, colour);
    picture.drawHorizontalLine(centreX - 1, topY + 4, 3, colour);
}

void showProgramCursor(QV::QGL::Control& control, int32_t kind)
{
    if (QV::QGL::Form* form = control.form())
        form->setCursor(cursorForKind(kind));
}

void attachControlFont(QV::QGL::Form& form, QV::QGL::DETAIL::FontRef& font)
{
    font.set(font.id(), form.fontManager(), form.sizeVariant());
}

void detachControlFont(QV::QGL::Control& control, QV::QGL::DETAIL::FontRef& font)
{
    if (QV::QGL::Form* form = control.form())
        font.release(form->fontManager());
}

bool setControlFont(QV::QGL::Control& control, QV::QGL::DETAIL::FontRef& font, int32_t id)
{
    QV::QGL::Form* form = control.form();
    return font.set(id, form ? form->fontManager() : nullptr, form ? form->sizeVariant() : 0);
}
