// The graph displays as the program builds them: the start step registers
// the classes, a form resource of resource set 1 (FRM 30100) names them, and
// a panel shown by the main window's form manager in a headless window binds
// them to a real instrument's flexible envelope, step modulator and a
// modulation target's curve. Its picture is kept as
// build/artefacts/graph_displays_panel.png.
#include "app/tests/app_test_support.h"
#include "graph_test_support.h"

#include "ui/controls/control_classes.h"
#include "ui/controls/curve_editor.h"
#include "ui/controls/graph_edit_ops.h"
#include "ui/controls/ir_envelope.h"
#include "ui/controls/log_freq_grid.h"
#include "ui/controls/ostrel_envelope_control.h"
#include "ui/controls/step_editor.h"
#include "ui/controls/zone_envelope_editor.h"

#include "app/ui_class_registry.h"

#include "engine/modulation/arp32_step.h"
#include "engine/modulation/envelope_flex.h"
#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/blocks/par_env.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/frame.h"
#include "ui/window/timer_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

constexpr int32_t kGraphsForm = 30100;
constexpr int32_t kGraphsAddress = 0;
constexpr int32_t kEnvelopeSlot = 0;
constexpr int32_t kStepSlot = 1;
constexpr int32_t kLfoSlot = 2;
constexpr int32_t kGraphsVolume = 2;
constexpr int32_t kStepValueTag = 525;
// Where the panel sits in the window.
constexpr int32_t kPanelX = 20;
constexpr int32_t kPanelY = 80;

// The instrument's modulator slots of group 0.
BParInternalMod& slot(BProgram& program, int32_t index) { return *program.group(0)->internalModulators.slot(index); }

// A panel holding the graphs form, bound as the modulator panels bind
// their editors: the envelope editor configured as the flexible-envelope
// panel does and loaded from the slot, the step editor from the step
// modulator, whose single-step edits it writes back (tag 525), and the
// curve editor on the LFO's target.
class GraphsPanel : public Module {
public:
    explicit GraphsPanel(BProgram& program) : program_(program) {}
    int32_t instrumentAddress() const override { return kGraphsAddress; }
    int32_t groupIndex() const override { return 0; }
    int32_t chainPosition() const override { return kStepSlot; }

    void buildForm() override
    {
        if (isOpen())
            return;
        Module::buildForm();
        QV::QGL::Control* found = nullptr;
        if (bindControl(found, 1) && found->typeName() == OstrelEnvelopeControl::className())
            envelope = static_cast<OstrelEnvelopeControl*>(found);
        if (bindControl(found, 2) && found->typeName() == "StepEditor")
            steps = static_cast<StepEditor*>(found);
        if (findControl(found, 3) && found->typeName() == "LogFreqGrid")
            grid = static_cast<LogFreqGrid*>(found);
        if (findControl(found, 5) && found->typeName() == "CurveEditor")
            curve = static_cast<CurveEditor*>(found);
        if (!envelope || !steps || !grid || !curve)
            return;
        graphtest::configureAsEnvelopePanel(*envelope);
        steps->hintColour = 0xFF00161Au;
        steps->zeroLineColour = 0xFFFEFFC2u;
        steps->barColour = 0xFF808080u;
        steps->setFontId(2);
        curve->setFontId(2);
        refresh();
    }
    void refresh() override
    {
        if (!envelope || !steps || !curve)
            return;
        if (envelope->beginRefresh()) {
            const BParEnv_Ostrel& points = slot(program_, kEnvelopeSlot).envelope.flexible;
            for (int32_t j = 0; j <= points.releaseEnd && j < BParEnv_Ostrel::kMaxPoints; ++j) {
                if (j >= envelope->pointCount())
                    envelope->appendPoint({});
                envelope->setPoint(j, {points.times[j], points.levels[j], points.slopes[j], 0});
            }
            envelope->setLoopStart(points.loopStart);
            envelope->setLoopEnd(points.loopEnd);
            envelope->zoomToFit();
            envelope->endRefresh();
        }
        const BParArp& stepModulator = slot(program_, kStepSlot).stepModulator;
        steps->stepCount = stepModulator.numSteps;
        for (int32_t s = 0; s < BParArp::kSteps; ++s)
            steps->steps[std::size_t(s)] = stepModulator.steps[s];
        steps->invalidate();
        curve->bind(engine(), kGraphsAddress, 0, kLfoSlot, 0);
    }
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override
    {
        if (steps && controlId == steps->id() && code == QV::QGL::kValueChangedEvent) {
            const auto& edit = *reinterpret_cast<const StepEditNotice*>(data);
            if (edit.kind == StepEditor::kStepSet)
                writeParameter(kStepValueTag, BParValue::ofFloat(edit.firstValue), edit.firstStep, true);
            return true;
        }
        return Module::onControlEvent(controlId, code, data);
    }

    OstrelEnvelopeControl* envelope = nullptr;
    StepEditor* steps = nullptr;
    LogFreqGrid* grid = nullptr;
    CurveEditor* curve = nullptr;

private:
    BProgram& program_;
};

class GraphDisplaysProgramTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        // The program's start: the classes' rows, then the start step.
        registerProgramControls();
        RegisterUiClasses();
        make();
        gPreferences.disableUndo = true;
        program = addInstrument(kGraphsAddress);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(engine->addInternalModulator(kGraphsAddress, 0, BParInternalMod::kEnvelope, BParEnv::kFlexible, kGraphsVolume, -1),
                  0);
        ASSERT_EQ(engine->addInternalModulator(kGraphsAddress, 0, BParInternalMod::kStepModulator, 0, kGraphsVolume, -1), 0);
        ASSERT_EQ(engine->addInternalModulator(kGraphsAddress, 0, BParInternalMod::kLFO, 0, kGraphsVolume, -1), 0);
        ASSERT_NE(slot(*program, kLfoSlot).targets[0].useCurve(), nullptr);
        // The envelope the instrument holds: from 1 down to 0.5 and 0, the
        // last segment straight.
        BParEnv_Ostrel& points = slot(*program, kEnvelopeSlot).envelope.flexible;
        const float times[3] = {200.0f, 400.0f, 400.0f};
        const float levels[3] = {1.0f, 0.5f, 0.0f};
        for (int32_t j = 0; j < 3; ++j) {
            points.times[j] = times[j];
            points.levels[j] = levels[j];
            points.slopes[j] = 0.5f;
        }
        points.releaseEnd = 2;

        panel = std::make_unique<GraphsPanel>(*program);
        EditLock lock(manager->editContext());
        ASSERT_TRUE(manager->addForm(*panel, kGraphsForm, true));
        panel->open();
        manager->setFormPosition(*panel, kPanelX, kPanelY);
    }
    void TearDown() override
    {
        if (panel && manager)
            manager->removeForm(*panel, true);
        panel.reset();
        FormManagerTest::TearDown();
    }
    uint32_t pixel(const QV::QGL::Window<QV::UIA::StandaloneWindow>& frame, int32_t x, int32_t y) const
    {
        return frame.backBuffer().at(kPanelX + x, kPanelY + y);
    }
    void repaint(QV::QGL::Window<QV::UIA::StandaloneWindow>& frame)
    {
        clock.advance(40'000);
        QV::UIA::TimerTick tick{nullptr, 40};
        frame.handleEvent(QV::UIA::kTimerTickEvent, reinterpret_cast<intptr_t>(&tick));
        frame.update();
    }

    BProgram* program = nullptr;
    std::unique_ptr<GraphsPanel> panel;
};

TEST_F(GraphDisplaysProgramTest, EachGraphClassIsBuiltByItsNameAfterTheStartStep)
{
    struct Case {
        const char* name;
        const std::type_info& type;
    };
    for (const Case& c : {Case{"GraphDisplay", typeid(GraphDisplay)}, Case{"LogFreqGrid", typeid(LogFreqGrid)},
                          Case{"LogFreqGridNoHorz", typeid(LogFreqGridNoHorz)},
                          Case{"OstrelEnvelope", typeid(OstrelEnvelopeControl)},
                          Case{"CurveEditor", typeid(CurveEditor)}, Case{"StepEditor", typeid(StepEditor)},
                          Case{"ZLEnvEditor", typeid(ZLEnvEditor)}, Case{"ZoneEnvTransport", typeid(ZoneEnvTransport)},
                          Case{"IREnvelope", typeid(IREnvelope)}, Case{"XFadeGraph", typeid(XFadeGraph)}}) {
        const std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(c.name);
        ASSERT_NE(made, nullptr) << c.name;
        const QV::QGL::Control& control = *made;
        EXPECT_EQ(typeid(control), c.type) << c.name;
        EXPECT_EQ(made->typeName(), c.name);
    }
    // The grid's colours are the factory's.
    const auto grid = QV::QGL::createControl("LogFreqGrid");
    EXPECT_EQ(static_cast<LogFreqGrid&>(*grid).backgroundColour, 0xFF272727u);
    EXPECT_EQ(static_cast<LogFreqGrid&>(*grid).lineColour, 0xFF494949u);
}

TEST_F(GraphDisplaysProgramTest, TheFormsGraphsShowTheInstrumentAndTheirEditsReachTheEngine)
{
    ASSERT_NE(panel->envelope, nullptr) << "the form's classes were not all built by name";
    ASSERT_NE(panel->steps, nullptr);
    ASSERT_NE(panel->grid, nullptr);
    ASSERT_NE(panel->curve, nullptr);
    ASSERT_EQ(panel->envelope->pointCount(), 3);
    EXPECT_EQ(installedGraphEditOps(), &engineGraphEditOps());

    QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, manager.get());
    QV::UIA::WindowDescription description;
    description.flags = QV::UIA::WindowDescription::kPositionGiven | QV::UIA::WindowDescription::kSizeGiven |
                        QV::UIA::WindowDescription::kClientSize;
    description.right = 959;
    description.bottom = 640;
    description.setTitle("Zantrel");
    ASSERT_TRUE(frame.open(description));
    ASSERT_GE(frame.backBuffer().width(), kPanelX + 400);

    // The envelope fitted to its 292-pixel curve area: point 1 (600 ms,
    // level 0.5) at (178, 54), point 2 (1000 ms, 0) at (294, 104). A quarter
    // of the way along that straight segment (x 207, y 66.5) the line is
    // fully covered on row 67 of pixel column 208 (drawn one column late),
    // with the fill under it.
    const OstrelEnvelopeControl& envelope = *panel->envelope;
    ASSERT_EQ(envelope.xOfTime(600.0), 178);
    ASSERT_EQ(envelope.xOfTime(1000.0), 294);
    EXPECT_EQ(pixel(frame, 208, 67), GraphDisplay::kDefaultLineColour);
    EXPECT_EQ(pixel(frame, 208, 90), GraphDisplay::kDefaultFillColour);
    EXPECT_EQ(pixel(frame, 208, 40), 0xFF202326u) << "the form's background above the curve";
    // The 1 kHz line of the grid under its graph display.
    const auto kilohertz = int32_t(LogFreqGrid::frequencyX(170, 200, 1000.0));
    EXPECT_EQ(pixel(frame, kilohertz, 130), LogFreqGrid::kLineColour);
    EXPECT_EQ(pixel(frame, kilohertz, 131), LogFreqGrid::kBackgroundColour);

    // Step 3 of 16 (10 pixels each) clicked on its top row: 1, written to
    // the step modulator the group runs.
    qgl_test::click(*manager, kPanelX + 35, kPanelY + 130);
    EXPECT_FLOAT_EQ(panel->steps->steps[3], 1.0f);
    EXPECT_FLOAT_EQ(slot(*program, kStepSlot).stepModulator.steps[3], 1.0f);
    auto* running = dynamic_cast<BArp32Step*>(program->group(0)->modulatorObjects[kStepSlot].object);
    ASSERT_NE(running, nullptr);
    EXPECT_FLOAT_EQ(running->stepValues[3], 1.0f);
    EXPECT_NE(dynamic_cast<BEnvelopeOstrel*>(program->group(0)->modulatorObjects[kEnvelopeSlot].object), nullptr);

    // A right click on the curve editor adds a point to the target's curve
    // through the engine operations the start installed.
    const BModCurve& curve = *slot(*program, kLfoSlot).targets[0].curve;
    ASSERT_EQ(curve.count, 2);
    qgl_test::click(*manager, kPanelX + 355, kPanelY + 60, 2);
    ASSERT_EQ(curve.count, 3);
    EXPECT_FLOAT_EQ(curve.points[1].x, 0.5f);
    EXPECT_FLOAT_EQ(curve.points[1].y, 0.5f);

    repaint(frame);
    // Step 3's bar reaches the top: the bar colour on its second row.
    EXPECT_EQ(pixel(frame, 35, 131), 0xFF808080u);
    const QV::UIA::Picture& buffer = frame.backBuffer();
    EXPECT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / "graph_displays_panel.png", buffer.pixels(),
                                   buffer.width(), buffer.height()));
    manager->setHostingFrame(nullptr);
}

} // namespace
