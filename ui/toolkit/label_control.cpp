#include "ui/toolkit/label_control.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/resource_part.h"

#include "ui/window/picture.h"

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
    if (panel_.setText(text))
        invalidate();
}

void LabelControl::setTextColour(uint32_t colour)
{
    if (panel_.setTextColour(colour))
        invalidate();
}

void LabelControl::setTextLayout(int32_t horizontal, int32_t vertical)
{
    DETAIL::TextItem& item = panel_.item();
    if (horizontal == item.horizontal && vertical == item.vertical)
        return;
    item.horizontal = horizontal;
    item.vertical = vertical;
    invalidate();
}

void LabelControl::setElisionMode(int32_t mode)
{
    if (panel_.item().setElisionMode(mode))
        invalidate();
}

void LabelControl::setAlternateText(const std::string& text)
{
    if (panel_.item().setAlternateText(text))
        invalidate();
}

void LabelControl::setFont(int32_t id)
{
    if (panel_.setFont(id, form()))
        invalidate();
}

int32_t LabelControl::lineHeight() const
{
    return panel_.font() ? panel_.font()->lineHeight() : 0;
}

int32_t LabelControl::textWidth(std::string_view text) const
{
    return panel_.font() ? panel_.font()->textWidth(text) : 0;
}

void LabelControl::setBackgroundMode(int32_t mode)
{
    if (!panel_.setBackgroundMode(mode))
        return;
    fitToPicture();
    invalidate();
}

void LabelControl::setBackgroundColour(uint32_t colour)
{
    if (panel_.setBackgroundColour(colour))
        invalidate();
}

void LabelControl::setPicture(int32_t id)
{
    if (!panel_.setPicture(id, form()))
        return;
    fitToPicture();
    invalidate();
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
    const QV::UIA::Picture* picture = panel_.picture();
    if (panel_.backgroundMode() != kBackgroundPictureFitted || !picture)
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
    panel_.attach(form);
    fitToPicture();
}

void LabelControl::detach()
{
    panel_.detach(form());
    Control::detach();
}

bool LabelControl::isTransparent() const
{
    return panel_.isTransparent();
}

void LabelControl::draw(QV::UIA::Picture& picture)
{
    panel_.drawBackground(picture, rect(), frame_);
    panel_.item().draw(picture, panel_.font(), rect());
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
    s.writeString(panel_.text());
    s.writeInt32(panel_.fontId());
    s.writeInt8(int8_t(uint8_t(panel_.backgroundMode())));
    s.writeUInt32(panel_.backgroundColour());
    s.writeInt32(panel_.pictureId());
    s.writeInt32(frame_);
    s.writeInt32(panel_.item().horizontal);
    s.writeInt32(panel_.item().vertical);
    s.writeUInt32(panel_.textColour());
    return part.finish();
}

} // namespace QV::QGL
