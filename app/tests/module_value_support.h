#pragma once
// What the tests of the panels' parameter edits and menus share: a real
// engine with one instrument, a panel at a chosen place, and a knob that
// records what its panel shows on it.

#include "app/control_parameter_table.h"
#include "app/edit_context.h"
#include "app/module.h"
#include "app/parameter_controls.h"

#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/tests/toolkit_test_support.h"

#include <memory>
#include <string>

namespace apptest {

// A knob that keeps what its panel shows: the toolkit's selector holds the
// position; text, secondary value, enabled state and modulation are
// recorded.
class RecordingKnob : public QV::QGL::SelectorControl, public ParameterKnob {
public:
    explicit RecordingKnob(int32_t id, const char* type = "ComboKnob")
    {
        setId(id);
        setTypeName(type);
    }
    void attach(QV::QGL::Form& form) override
    {
        SelectorControl::attach(form);
        bindParameter(parameterFormId(form), id());
    }
    QV::QGL::Control& knobControl() noexcept override { return *this; }
    float knobValue() const noexcept override { return float(normalisedValue()); }
    void setKnobValue(float position) override { setNormalisedValue(position); }
    void setKnobText(const std::string& t) override { text = t; }
    void setSecondaryValue(int32_t value) override { secondary = value; }
    void setMainEnabled(bool on) override { mainEnabled = on; }
    void showModulation(float amount) override { modulation = amount; }
    void hideModulation() override { modulation = -1.0f; }

    std::string text;
    int32_t secondary = -1;
    bool mainEnabled = true;
    float modulation = -2.0f;
};

// A panel at a place of the instrument, with the form resource id its
// controls look their pairs up with.
class PlacedPanel : public Module {
public:
    int32_t formResourceId() const override { return form; }
    int32_t instrumentAddress() const override { return address; }
    int32_t groupIndex() const override { return group; }
    int32_t chainPosition() const override { return position; }
    int32_t chainId() const override { return chain; }
    void onParameterEdited() override { ++edits; }
    void refresh() override { ++refreshes; }

    template <class T>
    T& add(std::unique_ptr<T> control)
    {
        T& kept = *control;
        addControl(std::move(control));
        return kept;
    }

    int32_t form = -1;
    int32_t address = 0;
    int32_t group = -1;
    int32_t position = 0;
    int32_t chain = 0;
    int32_t edits = 0;
    int32_t refreshes = 0;
};

// The toolkit, the global pools and a real engine whose instrument 0 exists;
// the panel is bound to an edit context on that engine.
class PanelEngineTest : public qgl_test::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(enginetest::createTestPools());
        saved_ = gPreferences;
        gPreferences.numCPUsInUse = 1;
        // Undo snapshots would go to disk; the edits here need none.
        gPreferences.disableUndo = true;
        buildControlParameterIndex();
        engine = std::make_unique<BEngine>();
        context.setEngine(engine.get());
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override
    {
        panel.reset();
        if (program)
            program->reset();
        engine.reset();
        clearPresetFolderTable();
        gPreferences = saved_;
        destroyGlobalPools();
        ToolkitTest::TearDown();
    }
    // Makes the panel for a form and binds it.
    PlacedPanel& makePanel(int32_t form, int32_t group = -1)
    {
        panel = std::make_unique<PlacedPanel>();
        panel->form = form;
        panel->group = group;
        EditLock lock(context);
        panel->setSize(400, 200);
        panel->buildForm();
        return *panel;
    }
    BGroup* addGroup()
    {
        EXPECT_EQ(program->addGroup(-1, nullptr, false), 0);
        return program->group(0);
    }

    EditContext context;
    std::unique_ptr<BEngine> engine;
    BProgram* program = nullptr;
    std::unique_ptr<PlacedPanel> panel;

private:
    Preferences saved_;
};

} // namespace apptest
