/*
 * Draws a bar filled to a fraction of its width, or a bouncing block while busy, with a text on
 * top. The value, text, colour and busy setters repaint only when the new value differs, so an
 * owner can call them at each step of a long task. A timer that runs from attach to detach moves
 * the block, and draw works from the stored fields alone, with barWidth giving the width of either
 * shape.
 */
#include "ui/controls/progress_bar.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/text_item.h"

#include "ui/window/picture.h"

#include <algorithm>
#include <new>

QV::QGL::Control* ProgressBar::create()
{
    return new (std::nothrow) ProgressBar;
}

void ProgressBar::setValue(float value)
{
    if (value == value_)
        return;
    value_ = value;
    invalidate();
}

void ProgressBar::setProgress(float fraction, const std::string& text)
{
    if (fraction >= 0.0f)
        setValue(fraction);
    setText(text);
}

void ProgressBar::setText(const std::string& text)
{
    if (text == text_)
        return;
    text_ = text;
    invalidate();
}

void ProgressBar::setFont(int32_t id)
{
    QV::QGL::Form* f = form();
    if (font_.set(id, f ? f->fontManager() : nullptr, f ? f->sizeVariant() : 0))
        invalidate();
}

void ProgressBar::setColour(uint32_t colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    invalidate();
}

void ProgressBar::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    invalidate();
}

void ProgressBar::setBusyPosition(int32_t pixels)
{
    if (pixels == busyPos_)
        return;
    busyPos_ = pixels;
    invalidate();
}

void ProgressBar::setBarLook(uint32_t colour, int32_t fontId)
{
    setColour(colour);
    setFont(fontId);
}

// Each call puts the block back at the left end, even if the bar was already busy. The step needs
// no repaint, because only the next tick reads it.
void ProgressBar::setBarBusy(bool on, int32_t step)
{
    setBusy(on);
    setBusyPosition(0);
    setBusyStep(step);
}

int32_t ProgressBar::barWidth() const noexcept
{
    if (busy_)
        return width() / 5;
    const float shown = std::clamp(value_, 0.0f, 1.0f);
    // Adding 0.5 rounds to the nearest pixel: a value of 0.5 on a 201-pixel bar gives 101.
    return int32_t(float(width()) * shown + 0.5f);
}

void ProgressBar::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    // setFont without a form has no font manager to pass, so the stored id is set again here with
    // the form's.
    font_.set(font_.id(), form.fontManager(), form.sizeVariant());
    form.addTimer(this, 0, kTickMs);
}

void ProgressBar::detach()
{
    if (QV::QGL::Form* f = form()) {
        f->removeTimer(this, 0);
        font_.release(f->fontManager());
    }
    Control::detach();
}

bool ProgressBar::handleEvent(int32_t code, intptr_t data)
{
    if (code != QV::QGL::kTimerTickEvent)
        return Control::handleEvent(code, data);
    if (!busy_)
        return true;
    const int32_t w = width();
    // The step turns before the move. With a width of 200 the block is 40 wide: at 160 a step of 4
    // becomes −4 and the block goes to 156. At the left it reaches −4 first, then turns and
    // returns to 0.
    if (busyPos_ < 0 || busyPos_ + w / 5 >= w)
        busyStep_ = -busyStep_;
    if (busyStep_ != 0) {
        busyPos_ += busyStep_;
        invalidate();
    }
    return true;
}

void ProgressBar::draw(QV::UIA::Picture& picture)
{
    const QV::GP::Rect& r = rect();
    const int32_t left = busy_ ? r.left + busyPos_ : r.left;
    picture.fillRect(left, r.top, barWidth(), height(), colour_);
    const QV::QGL::Font* font = font_.get();
    if (!font || text_.empty())
        return;
    const int32_t y = r.top + (height() - font->lineHeight()) / 2 - 1;
    // A name or path longer than the bar is shortened with "..." (a path
    // in its folders, so that the file name still shows) instead of being
    // cut at the bar's right end.
    QV::QGL::DETAIL::TextItem shortened;
    shortened.elision = QV::QGL::DETAIL::TextItem::kElidePath;
    shortened.alternate = "...";
    font->drawText(picture, r.left + 2, y, width(), height(), shortened.elided(text_, font, width() - 4));
}
