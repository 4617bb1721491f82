#include "ui/toolkit/label_control.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/resource_part.h"

#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"

#include "varave/gp/localisation.h"

namespace QV::QGL {

const uint32_t LabelControl::kLabelTag = partTag("LABL");

Control* LabelControl::create()
{
    return new LabelControl;
}

void LabelControl::setText(const char* text)
{
    setTextString(text ? std::string(text) : std::string());
}

void LabelControl::setTextString(const std::string& text)
{
    if (text == item_.text)
        return;
    item_.text = text;
    invalidate();
}

void LabelControl::setTextColour(uint32_t colour)
{
    if (colour == item_.colour)
        return;
    item_.colour = colour;
    invalidate();
}

void LabelControl::setTextLayout(int32_t horizontal, int32_t vertical)
{
    if (horizontal == item_.horizontal && vertical == item_.vertical)
        return;
    item_.horizontal = horizontal;
    item_.vertical = vertical;
    invalidate();
}

void LabelControl::setFont(int32_t id)
{
    Form* f = form();
    if (font_.set(id, f ? f->fontManager() : nullptr, f ? f->sizeVariant() : 0) || !f)
        invalidate();
}

int32_t LabelControl::lineHeight() const
{
    return font_ ? font_.get()->lineHeight() : 0;
}

int32_t LabelControl::textWidth(std::string_view text) const
{
    return font_ ? font_.get()->textWidth(text) : 0;
}

void LabelControl::setBackgroundMode(int32_t mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    fitToPicture();
    invalidate();
}

void LabelControl::setBackgroundColour(uint32_t colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    invalidate();
}

void LabelControl::setPicture(int32_t id)
{
    Form* f = form();
    const int32_t before = picture_.id();
    if (picture_.set(id, f ? f->pictureManager() : nullptr, 0) || before != id) {
        fitToPicture();
        invalidate();
    }
}

void LabelControl::setFrame(int32_t frame)
{
    if (frame == frame_)
        return;
    frame_ = frame;
    invalidate();
}

void LabelControl::fitToPicture()
{
    const QV::UIA::Picture* picture = picture_.get();
    if (mode_ != kBackgroundPictureFitted || !picture)
        return;
    Rect r = rect();
    if (!(picture->borderFlags() & QV::UIA::PictureProperties::kLeftRightBorders))
        r.right = saturated(int64_t(r.left) + picture->getFrameWidth());
    if (!(picture->borderFlags() & QV::UIA::PictureProperties::kTopBottomBorders))
        r.bottom = saturated(int64_t(r.top) + picture->getFrameHeight());
    setRect(r);
}

void LabelControl::attach(Form& form)
{
    Control::attach(form);
    font_.set(font_.id(), form.fontManager(), form.sizeVariant());
    picture_.set(picture_.id(), form.pictureManager(), 0);
    fitToPicture();
}

void LabelControl::detach()
{
    if (Form* f = form()) {
        font_.release(f->fontManager());
        picture_.release(f->pictureManager());
    }
    Control::detach();
}

bool LabelControl::isTransparent() const
{
    switch (mode_) {
    case kBackgroundColour:
        return (colour_ >> 24) != 0xFF;
    case kBackgroundPicture:
    case kBackgroundPictureFitted:
        return !picture_ || picture_.get()->transparent() != 0;
    default:
        return true;
    }
}

void LabelControl::draw(QV::UIA::Picture& picture)
{
    const Rect& r = rect();
    if (mode_ == kBackgroundColour)
        picture.fillRect(r.left, r.top, width(), height(), colour_);
    else if ((mode_ == kBackgroundPicture || mode_ == kBackgroundPictureFitted) && picture_)
        QV::UIA::drawPictureNinePiece(picture, r, *picture_.get(), frame_);
    item_.draw(picture, font_.get(), r);
}

bool LabelControl::readResource(QV::GP::Stream& stream)
{
    if (!Control::readResource(stream))
        return false;
    ResourcePartReader part;
    if (!part.open(stream, kLabelTag, kLabelVersion))
        return false;
    QV::GP::Stream& s = part.data();
    std::string text = s.readString();
    const int32_t fontId = s.readInt32();
    const int32_t mode = uint8_t(s.readInt8());
    const uint32_t colour = s.readUInt32();
    const int32_t pictureId = s.readInt32();
    const int32_t frame = s.readInt32();
    const int32_t horizontal = s.readInt32();
    const int32_t vertical = s.readInt32();
    const uint32_t textColour = s.readUInt32();
    if (!part.good())
        return false;
    setTextString(QV::GP::getResourceTexts().translate(text));
    setFont(fontId);
    setBackgroundMode(mode);
    setBackgroundColour(colour);
    setPicture(pictureId);
    setFrame(frame);
    setTextLayout(horizontal, vertical);
    setTextColour(textColour);
    return true;
}

bool LabelControl::writeResource(QV::GP::Stream& stream) const
{
    if (!Control::writeResource(stream))
        return false;
    ResourcePartWriter part(stream, kLabelTag, kLabelVersion);
    QV::GP::Stream& s = part.data();
    s.writeString(item_.text);
    s.writeInt32(font_.id());
    s.writeInt8(int8_t(uint8_t(mode_)));
    s.writeUInt32(colour_);
    s.writeInt32(picture_.id());
    s.writeInt32(frame_);
    s.writeInt32(item_.horizontal);
    s.writeInt32(item_.vertical);
    s.writeUInt32(item_.colour);
    return part.finish();
}

} // namespace QV::QGL
