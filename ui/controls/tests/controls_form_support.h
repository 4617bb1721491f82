#pragma once
// What the tests of the program's small controls share (beside
// controls_test_support.h): the toolkit on the
// headless window layer with the program's resource set 1 and its UI
// classes registered, one form shown by a form manager in a window, and
// helpers that send it the window layer's events and read its pixels.

#include "controls_test_support.h"

#include "ui/controls/control_classes.h"

#include "app/ui_class_registry.h"

#include "ui/toolkit/frame.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/tests/control_bytes_support.h"
#include "ui/toolkit/tests/toolkit_window_support.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <memory>
#include <vector>

namespace controlstest {

// A picture of `frames` frames stacked (each width x frameHeight), frame i
// filled with colours[i].
inline QV::UIA::Picture* makeFramedPicture(int32_t width, int32_t frameHeight, const std::vector<uint32_t>& colours)
{
    auto* picture = new QV::UIA::Picture;
    const int32_t frames = int32_t(colours.size());
    picture->resize(width, frameHeight * frames, true);
    picture->setFrameLayout(1);
    picture->setFrameCount(frames);
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t y = 0; y < frameHeight; ++y)
            for (int32_t x = 0; x < width; ++x)
                picture->at(x, f * frameHeight + y) = colours[std::size_t(f)];
    return picture;
}

class ControlsFormTest : public qgl_test::ToolkitWindowTest {
protected:
    static constexpr uint32_t kFormColour = 0xFF202020u;

    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        registerProgramControls();
        RegisterUiClasses();
        manager.setFlags(QV::QGL::FormManager::kOpenAddedForms);
        manager.setResourceManager(&resources);
        form = qgl_test::makeForm(0, 0, 320, 200, kFormColour);
        form->setResourceManager(&resources);
        manager.addForm(*form, -1, true);
        frame = std::make_unique<QV::QGL::Window<QV::UIA::PopupWindow>>(nullptr, &manager);
        QV::UIA::WindowDescription at;
        at.flags = QV::UIA::WindowDescription::kPositionGiven;
        ASSERT_TRUE(frame->open(at));
    }
    void TearDown() override
    {
        frame.reset();
        manager.removeForm(*form, true);
        form.reset();
        ToolkitWindowTest::TearDown();
    }

    // Adds a control to the form (opened, so it is attached at once).
    template <class T>
    T& add(std::unique_ptr<T> control, int32_t id, const QV::GP::Rect& rect)
    {
        control->setId(id);
        control->setRect(rect);
        return *static_cast<T*>(form->addControl(std::move(control)));
    }
    // A picture the form's manager hands out under an id.
    void addPicture(int32_t id, QV::UIA::Picture* picture)
    {
        resources.pictures().add(uint32_t(id)).first->setPicture(picture);
    }
    // Lets `ms` of the GUI clock pass and runs one tick of the window (the
    // form manager's timers, then the repaint).
    void tick(int32_t ms = 40)
    {
        clock.advance(int64_t(ms) * 1000);
        QV::UIA::TimerTick timer{nullptr, ms};
        frame->handleEvent(QV::UIA::kTimerTickEvent, reinterpret_cast<intptr_t>(&timer));
    }
    // The pixel of the form's point after a repaint.
    uint32_t pixel(int32_t x, int32_t y)
    {
        tick(0);
        return frame->backBuffer().at(x, y);
    }
    bool mouse(int32_t x, int32_t y, int32_t action, int32_t button = QV::UIA::MouseButton::Left,
               int32_t modifiers = 0)
    {
        QV::UIA::MouseButtonEventData record{x, y, modifiers, button, action};
        return manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&record));
    }
    bool press(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        return mouse(x, y, QV::UIA::kMousePress, QV::UIA::MouseButton::Left, modifiers);
    }
    bool release(int32_t x, int32_t y) { return mouse(x, y, QV::UIA::kMouseRelease); }
    bool move(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        QV::UIA::MouseEventData record{x, y, modifiers};
        return manager.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&record));
    }
    // Writes the form's pixels as a PNG under build/artefacts/.
    void screenshot(const char* name)
    {
        tick(0);
        const QV::UIA::Picture& shown = frame->backBuffer();
        std::vector<uint32_t> area;
        for (int32_t y = 0; y < form->height(); ++y)
            for (int32_t x = 0; x < form->width(); ++x)
                area.push_back(shown.at(x, y));
        EXPECT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / name, area.data(), form->width(), form->height()));
    }

    QV::QGL::FormManager manager;
    std::unique_ptr<qgl_test::RecordingForm> form;
    std::unique_ptr<QV::QGL::Window<QV::UIA::PopupWindow>> frame;
};

} // namespace controlstest
