/*
 * Tests drive a control through a real form instead of calling it directly: a fixture gives the
 * control to the form, the mouse helpers build an event and pass it to the form's handler, and
 * whatever the control reports comes back through a listener. An engine can be added underneath,
 * and a recording layer passes edits on to the engine's operations while noting them as text.
 * Controls live in the form, so the form has to go before the engine, and the engine before the
 * pools. Test code keeps plain references to controls, valid until the form is destroyed.
 */
#pragma once
// What the graph display tests share: a form on the headless toolkit with
// the program's resource set 1 open, the mouse events the form routes to
// its controls, a listener that keeps what the controls report, and
// pictures to draw a control into.

#include "ui/controls/graph_edit_ops.h"
#include "ui/controls/ostrel_envelope_control.h"

#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/tests/toolkit_window_support.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace graphtest {

inline constexpr int32_t kShift = QV::UIA::KeyCode::ModShift;
inline constexpr int32_t kCtrl = QV::UIA::KeyCode::ModCtrl;
// Button values are separate bits and travel in their own event field, apart from the modifiers
// above.
inline constexpr int32_t kLeft = 1;
inline constexpr int32_t kRight = 2;
inline constexpr int32_t kMiddle = 4;

// Keeps the codes a control reports, and lets a test look at each record.
class Heard : public QV::QGL::ControlListener {
public:
    // The control's id is ignored, so the codes of several controls on one form end up in a single
    // list in the order they arrive.
    bool onControlEvent(int32_t, int32_t code, intptr_t data) override
    {
        // The code is stored before the callback runs, so a callback already finds it in `codes`.
        // The record behind `data` is not kept: a test that needs it must read it inside onEvent.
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
    // Empty unless a test sets it, and then called once for each event.
    std::function<void(int32_t, intptr_t)> onEvent;
};

// The flexible-envelope editor configured as its panel configures it:
// ruler, loop display and wrap start, 3 to 32 points, levels 0 .. 1, slopes
// 0.05 .. 0.999, independent times, font 1, then its layout.
inline void configureAsEnvelopePanel(OstrelEnvelopeControl& envelope)
{
    // The points, the loop and the zoom are left to the caller, which loads them after this, as
    // GraphsPanel does in its refresh().
    envelope.setModeFlags(0x17);
    envelope.setPointLimits(3, 32);
    envelope.setLevelRange(0.0f, 1.0f);
    envelope.setSlopeRange(0.05f, 0.999f);
    envelope.setIndependentTimes(true);
    envelope.setFontId(1);
    envelope.layout();
}

// A picture of the size filled with one colour (0xAARRGGBB).
inline std::unique_ptr<QV::UIA::Picture> filledPicture(int32_t width, int32_t height, uint32_t colour)
{
    auto picture = std::make_unique<QV::UIA::Picture>();
    // A function that returns a value cannot use ASSERT_TRUE, so a failed resize is noted as a
    // failure and the test runs on.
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
        // An ASSERT that fails in the base SetUp() only leaves that function, so the failure has
        // to be asked for here before going on. The form is not opened yet; add() does that.
        if (HasFatalFailure())
            return;
        form = std::make_unique<QV::QGL::Form>();
        form->setResourceManager(&resources);
        form->setSize(400, 300);
    }
    void TearDown() override
    {
        // The form goes first because it holds a pointer to the fixture's resources and its
        // controls hold one to `heard`. A derived fixture may have reset it already, in which case
        // this does nothing.
        form.reset();
        ToolkitWindowTest::TearDown();
    }
    template <class T>
    T& add(std::unique_ptr<T> control, const QV::GP::Rect& rect, int32_t id = 1)
    {
        // The reference is taken before the move, after which `control` is null. The form owns the
        // control from then on, and the reference is good until the form is reset.
        T& kept = *control;
        // The id, rectangle and listener are set before the form gets the control, so that they
        // are in place when it opens. Two controls added with the default id would both carry 1.
        control->setId(id);
        control->setRect(rect);
        control->addListener(&heard);
        form->addControl(std::move(control));
        form->open();
        return kept;
    }
    // A control made by its class name in the UI class table (the caller
    // registered the program's classes), added as add() does; null when the
    // name makes nothing of that class.
    template <class T>
    T* addByName(const char* className, const QV::GP::Rect& rect, int32_t id = 1)
    {
        std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(className);
        // The cast gives null both for a name that made nothing and for an object of another
        // class; such an object is destroyed on return. After this check the static_cast below is
        // certain to fit.
        if (!dynamic_cast<T*>(made.get()))
            return nullptr;
        return &add(std::unique_ptr<T>(static_cast<T*>(made.release())), rect, id);
    }
    bool button(int32_t x, int32_t y, int32_t action, int32_t which = kLeft, int32_t modifiers = 0)
    {
        // The fields are in a different order from the parameters: modifiers, button, action. The
        // event lives on the stack, so it is valid only during the call. Coordinates are those of
        // the form.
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
        // The release is sent even if nothing took the press, because it stands on the left of the
        // &&. Swapping the two would skip it and could leave a press without its end.
        const bool pressed = press(x, y, which, modifiers);
        return release(x, y, which, modifiers) && pressed;
    }
    bool move(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        // The event names no button: a drag is carried by the state that an earlier press left in
        // the form and the control.
        QV::UIA::MouseEventData event{x, y, modifiers};
        return form->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&event));
    }
    // The form drawn into a picture of its size over `background`.
    std::unique_ptr<QV::UIA::Picture> render(uint32_t background = 0xFF000000u)
    {
        // This draws the whole form, not just the control, so pixels are read at form coordinates.
        auto picture = filledPicture(form->width(), form->height(), background);
        form->draw(*picture);
        return picture;
    }

    std::unique_ptr<QV::QGL::Form> form;
    Heard heard;
};

// The engine's own operations, each edit also written to `log` ("name
// arguments"), so that a test sees what a control asked for.
class RecordingGraphEditOps final : public GraphEditOps {
public:
    // Questions are passed on without a log line; only operations that change something are noted,
    // so a test can compare the log with the exact list of edits.
    const BModCurve* targetCurve(BEngine& e, int32_t a, int32_t g, int32_t m, int32_t t) override
    {
        return real().targetCurve(e, a, g, m, t);
    }
    int32_t addCurvePoint(BEngine& e, int32_t a, int32_t g, int32_t m, int32_t t, float x, float y) override
    {
        // The line is written before the call, so an edit the engine refuses is logged too. A
        // point added for modulator 2 of address 0, group 0, target 0 reads "addCurvePoint 0 0 2
        // 0"; x and y are left out because only integers are noted.
        note("addCurvePoint", {a, g, m, t});
        return real().addCurvePoint(e, a, g, m, t, x, y);
    }
    int32_t removeCurvePoint(BEngine& e, int32_t a, int32_t g, int32_t m, int32_t t, int32_t point) override
    {
        note("removeCurvePoint", {a, g, m, t, point});
        return real().removeCurvePoint(e, a, g, m, t, point);
    }
    int32_t setCurvePoint(BEngine& e, int32_t a, int32_t g, int32_t m, int32_t t, int32_t point, int32_t field,
                          float value) override
    {
        // Only the point and the field are noted, not the target or the new value. A test that
        // cares about those has to look at the curve.
        note("setCurvePoint", {point, field});
        return real().setCurvePoint(e, a, g, m, t, point, field, value);
    }
    void markCurveEdited(BEngine& e, int32_t a, int32_t g, int32_t m, int32_t t) override
    {
        note("markCurveEdited", {a, g, m, t});
        real().markCurveEdited(e, a, g, m, t);
    }
    bool currentZoneEnvelope(BEngine& e, int32_t a, ZoneEnvelopeRef& out) override
    {
        return real().currentZoneEnvelope(e, a, out);
    }
    int32_t zoneEnvelopePointCount(BEngine& e, const ZoneEnvelopeRef& z) override
    {
        return real().zoneEnvelopePointCount(e, z);
    }
    int32_t zoneEnvelopePointTime(BEngine& e, const ZoneEnvelopeRef& z, int32_t p) override
    {
        return real().zoneEnvelopePointTime(e, z, p);
    }
    float zoneEnvelopePointLevel(BEngine& e, const ZoneEnvelopeRef& z, int32_t p) override
    {
        return real().zoneEnvelopePointLevel(e, z, p);
    }
    float zoneEnvelopeSegmentCurvature(BEngine& e, const ZoneEnvelopeRef& z, int32_t p) override
    {
        return real().zoneEnvelopeSegmentCurvature(e, z, p);
    }
    float evaluateZoneEnvelope(BEngine& e, const ZoneEnvelopeRef& z, double time, float* cache) override
    {
        return real().evaluateZoneEnvelope(e, z, time, cache);
    }
    void setZoneEnvelopePointLevel(BEngine& e, const ZoneEnvelopeRef& z, int32_t p, float level) override
    {
        // None of the zone envelope edits note which envelope they were given, and levels and
        // curvatures are left out as well.
        note("setZoneEnvelopePointLevel", {p});
        real().setZoneEnvelopePointLevel(e, z, p, level);
    }
    void setZoneEnvelopePointTime(BEngine& e, const ZoneEnvelopeRef& z, int32_t p, int32_t time, bool following,
                                  bool snap) override
    {
        // The flags are noted as 0 or 1: point 2 moved to time 480, not following but snapped,
        // reads "setZoneEnvelopePointTime 2 480 0 1".
        note("setZoneEnvelopePointTime", {p, time, following, snap});
        real().setZoneEnvelopePointTime(e, z, p, time, following, snap);
    }
    void setZoneEnvelopeSegmentCurvature(BEngine& e, const ZoneEnvelopeRef& z, int32_t p, float c) override
    {
        note("setZoneEnvelopeSegmentCurvature", {p});
        real().setZoneEnvelopeSegmentCurvature(e, z, p, c);
    }
    void addZoneEnvelopePoint(BEngine& e, const ZoneEnvelopeRef& z, int32_t time, float level, bool snap) override
    {
        note("addZoneEnvelopePoint", {time, snap});
        real().addZoneEnvelopePoint(e, z, time, level, snap);
    }
    void removeZoneEnvelopePoint(BEngine& e, const ZoneEnvelopeRef& z, int32_t p) override
    {
        note("removeZoneEnvelopePoint", {p});
        real().removeZoneEnvelopePoint(e, z, p);
    }
    int32_t zoneEnvelopeMarkedPoint(BEngine& e, const ZoneEnvelopeRef& z) override
    {
        return real().zoneEnvelopeMarkedPoint(e, z);
    }
    void setZoneEnvelopeMarkedPoint(BEngine& e, const ZoneEnvelopeRef& z, int32_t p) override
    {
        note("setZoneEnvelopeMarkedPoint", {p});
        real().setZoneEnvelopeMarkedPoint(e, z, p);
    }
    void drawZoneEnvelope(BEngine& e, const ZoneEnvelopeRef& z, int32_t time, float level) override
    {
        // Despite its name this is an edit, not a painting call, and is logged as one. The level
        // is not in the line.
        note("drawZoneEnvelope", {time});
        real().drawZoneEnvelope(e, z, time, level);
    }
    void commitZoneEnvelope(BEngine& e, int32_t a) override
    {
        // The place of this line in the log shows whether the commit came after the edits it
        // belongs to.
        note("commitZoneEnvelope", {a});
        real().commitZoneEnvelope(e, a);
    }
    bool zoneEnvelopeLoop(BEngine& e, const ZoneEnvelopeRef& z, int32_t& start, int32_t& length) override
    {
        return real().zoneEnvelopeLoop(e, z, start, length);
    }
    void setZoneEnvelopeLoop(BEngine& e, const ZoneEnvelopeRef& z, int32_t start, int32_t length, bool snap) override
    {
        note("setZoneEnvelopeLoop", {start, length, snap});
        real().setZoneEnvelopeLoop(e, z, start, length, snap);
    }
    int32_t zoneSampleLength(BEngine& e, const ZoneEnvelopeRef& z) override { return real().zoneSampleLength(e, z); }

    // It grows through the whole test; a test that wants only the edits of a later step clears it
    // first.
    std::vector<std::string> log;

private:
    // Asked for again on each call, so the recorder keeps nothing but its log and the edits really
    // reach the engine.
    static GraphEditOps& real() { return engineGraphEditOps(); }
    void note(const char* name, std::initializer_list<int32_t> arguments)
    {
        std::string line = name;
        // Each argument follows a single space, with none at the end of the line.
        for (int32_t a : arguments)
            line += " " + std::to_string(a);
        log.push_back(line);
    }
};

// GraphControlTest with a real engine of one processing thread, undo off.
class EngineGraphControlTest : public GraphControlTest {
protected:
    void SetUp() override
    {
        GraphControlTest::SetUp();
        if (HasFatalFailure())
            return;
        // If this fails, SetUp() stops here with pools_ still false, which tells TearDown() that
        // there is neither a pool to destroy nor a saved preference to put back.
        ASSERT_TRUE(enginetest::createTestPools());
        pools_ = true;
        // The preferences are global, so they are copied before the changes and restored
        // afterwards, or later tests would run with them. They are changed before the engine is
        // built, so that it starts with one processing thread.
        saved_ = gPreferences;
        gPreferences.numCPUsInUse = 1;
        gPreferences.disableUndo = true;
        engine = std::make_unique<BEngine>();
    }
    void TearDown() override
    {
        // The order matters: first the controls, which may refer to the engine, then the
        // instruments, then the engine, and the pools last.
        form.reset();
        for (BProgram* p : programs)
            p->reset();
        engine.reset();
        if (pools_) {
            gPreferences = saved_;
            destroyGlobalPools();
        }
        GraphControlTest::TearDown();
    }
    BProgram& instrument(int32_t address)
    {
        BProgram* p = engine->rack().createInstrument(address);
        EXPECT_NE(p, nullptr);
        // Noted here so that TearDown() resets it; an instrument created straight on the rack
        // would be passed over.
        programs.push_back(p);
        return *p;
    }

    std::unique_ptr<BEngine> engine;
    std::vector<BProgram*> programs;
    // SetUp() does not install it. Until a test does, the controls' edits leave no trace in its
    // log.
    RecordingGraphEditOps recorder;

private:
    Preferences saved_;
    bool pools_ = false;
};

} // namespace graphtest
