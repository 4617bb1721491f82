// The program controls' class rows: what their names build once the
// program's start registered them, the rows of the class table in their
// order, the checked look-up of form builders and the menu placement mode.
#include "controls_test_support.h"

#include "ui/controls/control_classes.h"

#include "ui/toolkit/tests/toolkit_test_support.h"

namespace {

// Builds controls and forms from their class names and checks the class table, the look-up by
// class and the button menus' placement. The fixture registers the program's classes before each
// test, so the factories are filled by the time a test asks for a name. The registered factories
// and the menu placement live outside the fixture. Registration therefore runs again for each test
// in the same process and has to accept rows that are already set.
class ControlClassesTest : public qgl_test::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so without this
        // check registration would go on over a half-built toolkit.
        if (HasFatalFailure())
            return;
        registerProgramUiClasses();
        RegisterUiClasses();
    }
};

TEST_F(ControlClassesTest, EachRowOfTheLibraryBuildsItsClassWithTheFactorySettings)
{
    const std::unique_ptr<QV::QGL::Control> knob = QV::QGL::createControl("ComboKnob");
    // The factory returns a base pointer, so the cast proves which class was built. It is fatal on
    // null because the knob is dereferenced next.
    ASSERT_NE(dynamic_cast<ComboKnob*>(knob.get()), nullptr);
    EXPECT_EQ(knob->typeName(), "ComboKnob");
    EXPECT_EQ(knob->typeName(), comboKnobClassName());

    const std::unique_ptr<QV::QGL::Control> fader = QV::QGL::createControl("ComboFader");
    auto* comboFader = dynamic_cast<ComboFader*>(fader.get());
    ASSERT_NE(comboFader, nullptr);
    // Built by name alone, the fader belongs to no panel and has loaded no form, so code handling
    // a fresh fader must expect null from both.
    EXPECT_EQ(comboFader->module(), nullptr);
    EXPECT_EQ(comboFader->subForm(), nullptr);

    const std::unique_ptr<QV::QGL::Control> slider = QV::QGL::createControl("ScriptSlider");
    EXPECT_NE(dynamic_cast<ScriptSlider*>(slider.get()), nullptr);
    const std::unique_ptr<QV::QGL::Control> button = QV::QGL::createControl("ScriptSwitch");
    auto* scriptSwitch = dynamic_cast<ScriptSwitch*>(button.get());
    ASSERT_NE(scriptSwitch, nullptr);
    EXPECT_EQ(scriptSwitch->module(), nullptr);
    EXPECT_EQ(scriptSwitch->secondaryKey(), 0);

    const std::unique_ptr<QV::QGL::Form> knobForm = QV::QGL::createForm("ComboKnobSubForm");
    auto* knobSub = dynamic_cast<ComboKnobSubForm*>(knobForm.get());
    ASSERT_NE(knobSub, nullptr);
    EXPECT_EQ(knobSub->owner(), nullptr);
    const std::unique_ptr<QV::QGL::Form> uni = QV::QGL::createForm("ComboFaderSubFormUni");
    auto* uniForm = dynamic_cast<ComboFaderSubFormUni*>(uni.get());
    ASSERT_NE(uniForm, nullptr);
    // The bar rectangle is empty until a form resource fills it; the fader tests read 4, 13, 116,
    // 17 from a fader on a panel.
    EXPECT_EQ(uniForm->barRect(), (QV::GP::Rect{0, 0, 0, 0}));
    EXPECT_FALSE(uniForm->isVertical());
    EXPECT_EQ(uniForm->owner(), nullptr);
    EXPECT_NE(dynamic_cast<ComboFaderSubFormBi*>(QV::QGL::createForm("ComboFaderSubFormBi").get()), nullptr);
    EXPECT_NE(dynamic_cast<ScriptSliderSubForm*>(QV::QGL::createForm("ScriptSliderSubForm").get()), nullptr);
    EXPECT_NE(dynamic_cast<ScriptSwitchSubForm*>(QV::QGL::createForm("ScriptSwitchSubForm").get()), nullptr);

    // A second, different function for a row of this library is refused.
    EXPECT_FALSE(setUiClassFactory("ComboKnob", &ComboFader::create));
    // Setting the same function again succeeds, which repeated registration needs. It also shows
    // that the refused call left the row alone: had ComboFader's function replaced it, this one
    // would be the different function.
    EXPECT_TRUE(setUiClassFactory("ComboKnob", &ComboKnob::create));
}

TEST_F(ControlClassesTest, TheTableHoldsTheSixtyControlRowsInTheirOrderAndKind)
{
    constexpr auto kControl = UiClassEntry::kControl;
    constexpr auto kForm = UiClassEntry::kForm;
    const std::pair<const char*, UiClassEntry::Kind> rows[] = {
        {"ButtonMenu2", kControl},          {"ComboKnob", kControl},
        {"ComboKnobSubForm", kForm},        {"ScriptSlider", kControl},
        {"ScriptSliderSubForm", kForm},     {"ScriptSwitch", kControl},
        {"XY_Pad_Form", kForm},             {"ScriptSwitchSubForm", kForm},
        {"ComboFader", kControl},           {"ComboFaderSubFormUni", kForm},
        {"ComboFaderSubFormBi", kForm},     {"LevelMeter2", kControl},
        {"LevelMeter3", kControl},          {"StepEditor", kControl},
        {"ProgressBar", kControl},          {"LogFreqGrid", kControl},
        {"LogFreqGridNoHorz", kControl},    {"HValueGauge", kControl},
        {"RangeControl", kControl},         {"MultiStateSwitch", kControl},
        {"SurroundEditor", kControl},       {"MultiLineTextEdit", kControl},
        {"OstrelEnvelope", kControl},       {"DraggableSeparator", kControl},
        {"ZoneMap", kControl},              {"ZoneList", kControl},
        {"RubberBandZoom", kControl},       {"SliceGrid", kControl},
        {"SampleBoundary", kControl},       {"SampleLoops", kForm},
        {"SampleLoopsControl", kControl},   {"SampleLoopTransport", kForm},
        {"SampleSliceTransport", kForm},    {"SampleSliceTransportSFC", kControl},
        {"WaveFormDisplay", kControl},      {"SampleTimeScale", kControl},
        {"SliceSensOverlay", kControl},     {"SimpleWaveFormDisplay", kControl},
        {"IREnvelope", kControl},           {"CurveEditor", kControl},
        {"ZLEnvEditor", kControl},          {"ZoneEnvTransport", kControl},
        {"SelectionCtrl", kControl},        {"ValueEditSubForm", kForm},
        {"ValueEditEx", kControl},          {"BasicValueEditSubForm", kForm},
        {"BasicValueEdit", kControl},       {"ValueEditBarsBeats", kForm},
        {"ValueEditBarsBeatsSFC", kControl}, {"GraphDisplay", kControl},
        {"CursorShapeValueEdit", kControl}, {"DyxZoneArrangement", kControl},
        {"SmoothWFDisplay", kControl},      {"XFadeGraph", kControl},
        {"FileList", kControl},             {"FileTree", kControl},
        {"LibraryList", kControl},          {"CheckBoxArray", kControl},
        {"DialogList", kControl},           {"ButtonMenuControlWrapper", kControl},
    };
    // This counts the list above, not the table, which may hold further rows, since each name is
    // searched for.
    ASSERT_EQ(std::size(rows), 60u);
    const std::vector<UiClassEntry>& table = uiClassTable();
    // Controls and forms go to two lists: the order counts within each.
    std::ptrdiff_t lastControl = -1;
    // Starting at -1 lets a row at index 0 pass the strict comparison.
    std::ptrdiff_t lastForm = -1;
    for (const auto& [name, kind] : rows) {
        // The name is copied into the capture because C++17 lambdas cannot capture a structured
        // binding. The string view compares the text, not the pointers.
        const auto at = std::find_if(table.begin(), table.end(),
                                     [&, n = name](const UiClassEntry& e) { return std::string_view(e.name) == n; });
        ASSERT_NE(at, table.end()) << name;
        EXPECT_EQ(at->kind, kind) << name;
        // The reference picks the counter of the row's own kind. If ButtonMenu2 stood at 0 and
        // ComboKnob at 1, they would pass as 0 > -1 and 1 > 0, while ComboKnobSubForm would still
        // be compared with the forms' -1. Being strict, the comparison also fails a name listed
        // twice, as the search finds the same index again.
        std::ptrdiff_t& last = kind == kControl ? lastControl : lastForm;
        EXPECT_GT(at - table.begin(), last) << name << " comes before the row it follows";
        last = at - table.begin();
    }
    // The value edits' rows resolve to their classes once their library
    // sets them.
    for (const char* name : {"ValueEditEx", "BasicValueEdit"})
        if (QV::QGL::hasControlFactory(name))
            EXPECT_EQ(QV::QGL::createControl(name)->typeName(), name);
}

TEST_F(ControlClassesTest, ACheckedLookUpYieldsOnlyAControlOfTheGettersClass)
{
    QV::QGL::Form form;
    auto bar = std::make_unique<QV::QGL::Control>();
    bar->setId(4);
    // The object is a plain Control that only carries the progress bar's type name, so the look-up
    // goes by that name and not by the C++ class.
    bar->setTypeName(progressBarClassName());
    QV::QGL::Control* added = form.addControl(std::move(bar));
    // The id exists but the class differs, which gives null just as the unused id 5 does below.
    EXPECT_EQ(findControlOfClass(form, 4, &multiStateSwitchClassName), nullptr);
    EXPECT_EQ(findControlOfClass(form, 4, &progressBarClassName), added);
    EXPECT_EQ(findControlOfClass(form, 5, &progressBarClassName), nullptr);
}

TEST_F(ControlClassesTest, TheStartLeavesTheButtonMenusOpeningBelowTheirButton)
{
    // The set-up has already registered the classes, so the mode is first moved to 0; the 1 read
    // at the end can then only come from the second registration.
    setMenuPlacementMode(0);
    EXPECT_EQ(buttonMenuPlacement(), 0);
    RegisterUiClasses();
    EXPECT_EQ(buttonMenuPlacement(), 1);
}

} // namespace
