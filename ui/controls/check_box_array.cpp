/*
 * Keeps a column of row states and uses rowTop for both painting and hit testing, so a box is
 * clicked where it is drawn. A press does not change a state: handleEvent reports the row, and the
 * owner answers through setState, which repaints. The picture reference is loaded from the form's
 * picture manager while attached and given back at detach.
 */
#include "ui/controls/check_box_array.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include <new>

QV::QGL::Control* CheckBoxArray::create()
{
    return new (std::nothrow) CheckBoxArray;
}

void CheckBoxArray::setPicture(int32_t id)
{
    QV::QGL::Form* f = form();
    if (picture_.set(id, f ? f->pictureManager() : nullptr, 0))
        invalidate();
}

void CheckBoxArray::setCount(int32_t count)
{
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    // Shrinking drops the states past the end, so growing again brings zeros.
    states_.resize(std::size_t(count > 0 ? count : 0), 0);
    invalidate();
}

void CheckBoxArray::setRowPitch(int32_t pixels)
{
    if (pixels == rowPitch_)
        return;
    rowPitch_ = pixels;
    invalidate();
}

void CheckBoxArray::setSkipFirst(bool skip)
{
    if (skip == skipFirst_)
        return;
    skipFirst_ = skip;
    invalidate();
}

int32_t CheckBoxArray::state(int32_t row) const noexcept
{
    return row >= 0 && row < count() ? states_[std::size_t(row)] : 0;
}

void CheckBoxArray::setState(int32_t row, int32_t state)
{
    if (row < 0 || row >= count() || states_[std::size_t(row)] == state)
        return;
    states_[std::size_t(row)] = state;
    invalidate();
}

int32_t CheckBoxArray::frameOfState(int32_t state) noexcept
{
    switch (state) {
    case 0:
        return 3;
    case 1:
        return 2;
    case 3:
        return 1;
    default:
        return 0;
    }
}

int32_t CheckBoxArray::frameWidth() const noexcept
{
    return picture_ ? int32_t(picture_.get()->getFrameWidth()) : 0;
}

int32_t CheckBoxArray::frameHeight() const noexcept
{
    return picture_ ? int32_t(picture_.get()->getFrameHeight()) : 0;
}

int32_t CheckBoxArray::rowTop(int32_t row) const noexcept
{
    int32_t top = rect().top + row * rowPitch_;
    const int32_t frame = frameHeight();
    // A 10-pixel frame in a 16-pixel row gives e = 8 - 5 = 3 and moves the box down by 2. A
    // 12-pixel frame gives e = 2 and stays at the row's top.
    if (frame < rowPitch_) {
        const int32_t e = rowPitch_ / 2 - frame / 2;
        if (e > 2)
            top += e - 1;
    }
    return top;
}

int32_t CheckBoxArray::rowAt(int32_t x, int32_t y) const noexcept
{
    const int32_t w = frameWidth();
    const int32_t h = frameHeight();
    if (x < rect().left || x >= rect().left + w || h <= 0)
        return -1;
    // The scan starts at the same row as draw and returns the first match, so the upper row wins
    // where tall frames overlap.
    for (int32_t row = skipFirst_ ? 1 : 0; row < count(); ++row) {
        const int32_t top = rowTop(row);
        if (y >= top && y < top + h)
            return row;
    }
    return -1;
}

void CheckBoxArray::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    // Setting the reference to its own id loads a picture chosen before there was a form.
    picture_.set(picture_.id(), form.pictureManager(), 0);
}

void CheckBoxArray::detach()
{
    // The release needs the form's picture manager, so it comes before the base class detaches.
    if (form())
        picture_.release(form()->pictureManager());
    Control::detach();
}

bool CheckBoxArray::handleEvent(int32_t code, intptr_t data)
{
    if (code != QV::UIA::kMouseButtonEvent || !data)
        return false;
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
    if (mouse.button != QV::UIA::MouseButton::Left ||
        (mouse.action != QV::UIA::kMousePress && mouse.action != QV::UIA::kMouseDoubleClick))
        return false;
    const int32_t row = rowAt(mouse.x, mouse.y);
    if (row < 0)
        return false;
    // The notice lives on the stack: a listener must copy what it wants to keep.
    CheckBoxArrayNotice notice{QV::UIA::kMouseButtonEvent, data, row};
    invalidate();
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    return true;
}

void CheckBoxArray::draw(QV::UIA::Picture& picture)
{
    const QV::UIA::Picture* boxes = picture_.get();
    if (!boxes)
        return;
    for (int32_t row = skipFirst_ ? 1 : 0; row < count(); ++row)
        QV::UIA::copyPicture(picture, rect().left, rowTop(row), *boxes, frameOfState(states_[std::size_t(row)]));
}
