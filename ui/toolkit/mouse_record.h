#pragma once
// A window layer mouse record moved into another coordinate system (a
// form's, an embedded form's), copied as the record type its event code
// carries.
//
// Threads: GUI thread.

#include "ui/window/window_events.h"

#include <cstdint>

namespace QV::QGL::DETAIL {

// The record of `code` at `data`, its position moved by (-dx, -dy).
class LocalMouseRecord {
public:
    LocalMouseRecord(int32_t code, intptr_t data, int32_t dx, int32_t dy) noexcept : code_(code)
    {
        switch (code) {
        case QV::UIA::kMouseButtonEvent:
            button_ = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
            move(button_, dx, dy);
            break;
        case QV::UIA::kMouseWheelEvent:
            wheel_ = *reinterpret_cast<const QV::UIA::WheelEventData*>(data);
            move(wheel_, dx, dy);
            break;
        case QV::UIA::kRawMouseEvent:
            raw_ = *reinterpret_cast<const QV::UIA::RawMouseEventData*>(data);
            move(raw_, dx, dy);
            break;
        default:
            plain_ = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
            move(plain_, dx, dy);
            break;
        }
    }
    intptr_t data() noexcept
    {
        switch (code_) {
        case QV::UIA::kMouseButtonEvent:
            return reinterpret_cast<intptr_t>(&button_);
        case QV::UIA::kMouseWheelEvent:
            return reinterpret_cast<intptr_t>(&wheel_);
        case QV::UIA::kRawMouseEvent:
            return reinterpret_cast<intptr_t>(&raw_);
        default:
            return reinterpret_cast<intptr_t>(&plain_);
        }
    }
    int32_t x() const noexcept { return x_; }
    int32_t y() const noexcept { return y_; }

private:
    template <class Record>
    void move(Record& record, int32_t dx, int32_t dy) noexcept
    {
        record.x -= dx;
        record.y -= dy;
        x_ = record.x;
        y_ = record.y;
    }

    int32_t code_;
    int32_t x_ = 0;
    int32_t y_ = 0;
    QV::UIA::MouseButtonEventData button_;
    QV::UIA::WheelEventData wheel_;
    QV::UIA::RawMouseEventData raw_;
    QV::UIA::MouseEventData plain_;
};

} // namespace QV::QGL::DETAIL
