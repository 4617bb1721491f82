#pragma once
// What the graph display tests share: a form on the headless toolkit with
// the program's resource set 1 open, the mouse events the form routes to
// its controls, a listener that keeps what the controls report, and
// pictures to draw a control into.

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/tests/toolkit_window_support.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace graphtest {

inline constexpr int32_t kShift = QV::UIA::KeyCode::ModShift;
inline constexpr int32_t kCtrl = QV::UIA::KeyCode::ModCtrl;
inline constexpr int32_t kLeft = 1;
inline constexpr int32_t kRight = 2;
inline constexpr int32_t kMiddle = 4;

// Keeps the codes a control reports, and lets a test look at each record.
class Heard : public QV::QGL::ControlListener {
public:
    bool onControlEvent(int32_t, int32_t code, intptr_t data) override
    {
        codes.push_back(code);
        if (onEvent)
            onEvent(code, data);
        return true;
    }
    int32_t count(int32_t code) const
    {
        int32_t n = 0;
        for (int32_t c : codes)
            n += c == code ? 1 : 0;
        return n;
    }
    std::vector<int32_t> codes;
    std::function<void(int32_t, intptr_t)> onEvent;
};

// A picture of the size filled with one colour (0xAARRGGBB).
inline std::unique_ptr<QV::UIA::Picture> filledPicture(int32_t width, int32_t height, uint32_t colour)
{
    auto picture = std::make_unique<QV::UIA::Picture>();
    EXPECT_TRUE(picture->resize(width, height, true));
    picture->fill(colour);
    return picture;
}

// A form of 400 x 300 holding the control under test, opened.
class GraphControlTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        form = std::make_unique<QV::QGL::Form>();
        form->setResourceManager(&resources);
        form->setSize(400, 300);
    }
    void TearDown() override
    {
        form.reset();
        ToolkitWindowTest::TearDown();
    }
    template <class T>
    T& add(std::unique_ptr<T> control, const QV::GP::Rect& rect, int32_t id = 1)
    {
        T& kept = *control;
        control->setId(id);
        control->setRect(rect);
        control->addListener(&heard);
        form->addControl(std::move(control));
        form->open();
        return kept;
    }
    bool button(int32_t x, int32_t y, int32_t action, int32_t which = kLeft, int32_t modifiers = 0)
    {
        QV::UIA::MouseButtonEventData event{x, y, modifiers, which, action};
        return form->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
    }
    bool press(int32_t x, int32_t y, int32_t which = kLeft, int32_t modifiers = 0)
    {
        return button(x, y, QV::UIA::kMousePress, which, modifiers);
    }
    bool release(int32_t x, int32_t y, int32_t which = kLeft, int32_t modifiers = 0)
    {
        return button(x, y, QV::UIA::kMouseRelease, which, modifiers);
    }
    bool click(int32_t x, int32_t y, int32_t which = kLeft, int32_t modifiers = 0)
    {
        const bool pressed = press(x, y, which, modifiers);
        return release(x, y, which, modifiers) && pressed;
    }
    bool move(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        QV::UIA::MouseEventData event{x, y, modifiers};
        return form->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&event));
    }
    // The form drawn into a picture of its size over `background`.
    std::unique_ptr<QV::UIA::Picture> render(uint32_t background = 0xFF000000u)
    {
        auto picture = filledPicture(form->width(), form->height(), background);
        form->draw(*picture);
        return picture;
    }

    std::unique_ptr<QV::QGL::Form> form;
    Heard heard;
};

} // namespace graphtest
