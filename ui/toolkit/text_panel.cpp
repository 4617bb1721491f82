/*
 * Holds a text item with its font, picture and background, and draws the background. The setters
 * tell whether anything changed and draw nothing themselves. Font and picture are set by id:
 * attach sets the ids again with the form's managers, and detach releases through them.
 */
#include "ui/toolkit/text_panel.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"

#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"

namespace QV::QGL::DETAIL {

bool TextPanel::setText(const std::string& text)
{
    if (text == item_.text)
        return false;
    item_.text = text;
    return true;
}

bool TextPanel::setTextColour(uint32_t colour)
{
    if (colour == item_.colour)
        return false;
    item_.colour = colour;
    return true;
}

bool TextPanel::setFont(int32_t id, Form* form)
{
    const int32_t before = font_.id();
    // The set stands left of the ||, so it runs even for an unchanged id; the old id is read first
    // because the set may replace it.
    return font_.set(id, form ? form->fontManager() : nullptr, form ? form->sizeVariant() : 0) || before != id;
}

bool TextPanel::setPicture(int32_t id, Form* form)
{
    const int32_t before = picture_.id();
    return picture_.set(id, form ? form->pictureManager() : nullptr, 0) || before != id;
}

bool TextPanel::setBackgroundMode(int32_t mode)
{
    if (mode == mode_)
        return false;
    mode_ = mode;
    return true;
}

bool TextPanel::setBackgroundColour(uint32_t colour)
{
    if (colour == colour_)
        return false;
    colour_ = colour;
    return true;
}

void TextPanel::attach(Form& form)
{
    font_.set(font_.id(), form.fontManager(), form.sizeVariant());
    picture_.set(picture_.id(), form.pictureManager(), 0);
}

void TextPanel::detach(Form* form)
{
    font_.release(form ? form->fontManager() : nullptr);
    picture_.release(form ? form->pictureManager() : nullptr);
}

bool TextPanel::isTransparent() const
{
    switch (mode_) {
    case kBackgroundColour:
        // The top byte is the alpha: 0xFF2A2A2A is opaque, 0x992A2A2A lets what lies behind show
        // through.
        return (colour_ >> 24) != 0xFF;
    case kBackgroundPicture:
    case kBackgroundPictureFitted:
        // With no picture held nothing covers the rectangle, so the panel counts as transparent.
        return !picture_ || picture_.get()->transparent() != 0;
    default:
        return true;
    }
}

void TextPanel::drawBackground(QV::UIA::Picture& picture, const QV::GP::Rect& rect, int32_t frame) const
{
    if (mode_ == kBackgroundColour)
        fillRect(picture, rect, colour_);
    else if (drawsPicture())
        QV::UIA::drawPictureNinePiece(picture, rect, *picture_.get(), frame);
}

void TextPanel::drawDisabledLook(QV::UIA::Picture& picture, const QV::GP::Rect& rect) const
{
    if (mode_ != kBackgroundColour)
        return;
    // The dark grey of the panels at 60 % over everything the control drew:
    // the plate sinks toward the panel it sits on, and the caption and an
    // on shade keep 40 % of their contrast, so they can still be read.
    fillRect(picture, rect, 0x992A2A2Au);
}

void TextPanel::fillRect(QV::UIA::Picture& picture, const QV::GP::Rect& rect, uint32_t colour)
{
    QV::GP::Rect area = rect;
    // Clipping comes before the subtractions, so the width and height stay within the picture's
    // bounds even for extreme rectangles: left -10, right 50 in bounds 0 to 40 fills 40 pixels
    // from 0.
    area.intersect(picture.drawingBounds());
    if (!area.isEmpty())
        picture.fillRect(area.left, area.top, area.right - area.left, area.bottom - area.top, colour);
}

} // namespace QV::QGL::DETAIL
