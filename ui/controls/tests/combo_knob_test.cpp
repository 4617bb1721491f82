// The combo knob on a panel of the main window's form manager: snapping of
// the tuning knob, script knobs' ranges and value texts, the unit menu, the
// label, and the panel's parameter writes with a real knob on a real
// engine.
#include "controls_test_support.h"

#include "engine/model/group.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/par_descriptor.h"

#include "ui/controls/drawn_popup_menu.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "ui/window/key_codes.h"
#include "ui/window/screens.h"

#include <cmath>

namespace {

using controlstest::itemWithId;
using controlstest::NoticeRecorder;

// The knob's own control (1) lies at (12, 14, 48, 50) of its form; the
// knob at (10, 10) of the panel.
constexpr int32_t kKnobX = 40;
constexpr int32_t kKnobY = 42;

// Keeps, with each notice, what the knob reads then.
class ValueRecorder : public QV::QGL::ControlListener {
public:
    explicit ValueRecorder(ComboKnob& knob) : knob_(knob) {}
    bool onControlEvent(int32_t, int32_t code, intptr_t data) override
    {
        if (code == QV::QGL::kValueChangedEvent && data) {
            notices.push_back(*reinterpret_cast<const ControlNotice*>(data));
            values.push_back(knob_.value());
        }
        return true;
    }
    std::vector<ControlNotice> notices;
    std::vector<float> values;

private:
    ComboKnob& knob_;
};

class ComboKnobTest : public controlstest::ControlsPanelTest {
protected:
    // Drags the knob up by `pixels` in steps of 5.
    void drag(int32_t pixels, int32_t modifiers = 0)
    {
        press(kKnobX, kKnobY, QV::UIA::MouseButton::Left, QV::UIA::kMousePress, modifiers);
        for (int32_t moved = 5; moved <= pixels; moved += 5)
            moveTo(kKnobX, kKnobY - moved, modifiers);
        press(kKnobX, kKnobY - pixels, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease, modifiers);
    }
    ComboKnobSubForm& sub(ComboKnob& knob)
    {
        EXPECT_NE(knob.subForm(), nullptr);
        return *knob.subForm();
    }
    bool pickUnit(ComboKnob& knob, int32_t value)
    {
        QV::QGL::PopupMenu& menu = sub(knob).unitMenu();
        const int32_t index = itemWithId(menu, value);
        return index >= 0 && menu.selectItem(index);
    }
};

TEST_F(ComboKnobTest, TheTuningKnobReportsSemitonesAndSnapsOnReleaseUnlessShiftIsHeld)
{
    makePanel(-1);
    ComboKnob& knob = addKnob(100);
    knob.setParameter(ComboKnob::kTuningTag, true);
    EXPECT_EQ(sub(knob).knob()->steps(), 7200);
    ValueRecorder heard(knob);
    knob.addListener(&heard);
    drag(40);
    ASSERT_GE(heard.values.size(), 3u);
    for (float v : heard.values)
        EXPECT_NEAR(v * 72.0f, std::round(v * 72.0f), 1e-3) << v;
    EXPECT_GT(heard.values.back(), 0.0f);
    EXPECT_TRUE(heard.notices.back().final);
    EXPECT_FALSE(heard.notices.front().final);
    // The knob itself stands on the semitone after the release: each
    // semitone is one of its positions.
    EXPECT_FLOAT_EQ(knob.rawValue(), knob.value());

    // With Shift: 0.004 of the speed, and no snapping.
    const float before = knob.rawValue();
    heard.values.clear();
    drag(100, QV::UIA::KeyCode::ModShift);
    EXPECT_TRUE(knob.fine());
    EXPECT_NEAR(knob.rawValue() - before, 100 * 0.005 * 0.004, 1.0 / 7200);
    EXPECT_FLOAT_EQ(knob.value(), knob.rawValue());
    knob.removeListener(&heard);
}

TEST_F(ComboKnobTest, AScriptKnobShowsItsRangeDividedByItsScale)
{
    makePanel(-1);
    ComboKnob& knob = addKnob(100);
    knob.setRange("x", 0.0f, 1000.0f, 10.0f);
    EXPECT_EQ(sub(knob).knob()->steps(), 1000);
    EXPECT_DOUBLE_EQ(sub(knob).knob()->fineFactor(), 0.1);
    EXPECT_EQ(knob.labelText(), "x");
    drag(300);
    EXPECT_FLOAT_EQ(knob.value(), 1.0f);
    EXPECT_EQ(knob.valueText(), "100.0");
    knob.setScaledValue(250.0f);
    EXPECT_FLOAT_EQ(knob.value(), 0.25f) << "each whole number of the range is a position";
    EXPECT_EQ(knob.valueText(), " 25.0");

    const std::pair<float, const char*> formats[] = {{1.0f, "%5.0f"},   {2.0f, "%5.1f"},   {10.0f, "%5.1f"},
                                                     {11.0f, "%5.2f"},  {100.0f, "%5.2f"}, {101.0f, "%5.3f"},
                                                     {5000.0f, "%5.3f"}, {0.5f, "%5.0f"},
                                                     // 1.001: a negative count leaves the format as it was
                                                     {1.001f, "%5.0f"}};
    for (const auto& [scale, format] : formats) {
        knob.setRange("x", 0.0f, 10.0f, scale);
        EXPECT_EQ(knob.valueFormat(), format) << scale;
    }
    EXPECT_LT(rangeDecimals(1.001f), 0);
}

TEST_F(ComboKnobTest, TheUnitMenuSwitchesTheFreeValueOffForANoteValue)
{
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    makePanel(27, 0);
    ComboKnob& speed = addKnob(24); // speed, its note value 407 beside it
    EXPECT_EQ(speed.parameterTag(), 4);
    EXPECT_EQ(speed.unitMenuKey(), 407);
    ASSERT_TRUE(speed.unitMenuBuilt());
    QV::QGL::PopupMenu& menu = sub(speed).unitMenu();
    EXPECT_EQ(itemWithId(menu, 11), -1);
    EXPECT_EQ(itemWithId(menu, 14), -1);
    EXPECT_EQ(itemWithId(menu, ComboKnob::kZoneUnit), -1) << "no zone option";
    EXPECT_EQ(menu.itemCount(), 17);
    QV::QGL::Control* mark = sub(speed).findControl(ComboKnobSubForm::kDefaultUnitMark);
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(sub(speed).unitButton(), nullptr);
    EXPECT_TRUE(sub(speed).unitButton()->isEnabled());

    // The unit button opens the menu below itself.
    press(59, 73, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    press(59, 73, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    EXPECT_TRUE(menu.isOpen());
    sub(speed).unitMenu().menuControl().close();

    NoticeRecorder<ControlNotice> heard;
    speed.addListener(&heard);
    ASSERT_TRUE(pickUnit(speed, 9)); // "quarter"
    EXPECT_FALSE(sub(speed).valueField()->isEnabled());
    EXPECT_FALSE(mark->isVisible());
    EXPECT_EQ(sub(speed).unitButton()->text(), "1/4");
    EXPECT_EQ(menu.item(menu.selectedIndex())->displayText, "e") << "the menu keeps the letter";
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(heard.notices[0].kind, ControlNotice::kUnitChanged);
    EXPECT_EQ(heard.notices[0].unit, 9);
    EXPECT_EQ(heard.notices[0].sender, &speed);
    ASSERT_TRUE(pickUnit(speed, 0)); // "<default>"
    EXPECT_TRUE(sub(speed).valueField()->isEnabled());
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(heard.notices.back().unit, 0);
    speed.removeListener(&heard);

    // A panel's hiding and showing again leaves the field as the menu does.
    for (const int32_t unit : {9, 0}) {
        ASSERT_TRUE(pickUnit(speed, unit));
        panel->close();
        panel->open();
        EXPECT_EQ(sub(speed).valueField()->isEnabled(), unit == 0) << unit;
    }
}

// A knob near the screen's bottom (an LFO's speed at the foot of a small
// screen): its unit list opens above the unit button, its bottom on the
// button's top edge, instead of being pushed up over the button and the
// value. Without room above either, it stays inside the screen.
TEST_F(ComboKnobTest, TheUnitMenuOpensAboveItsButtonWithoutRoomBelow)
{
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    makePanel(27, 0);
    ComboKnob& speed = addKnob(24);
    ASSERT_TRUE(speed.unitMenuBuilt());
    ComboKnobSubForm& form = sub(speed);
    ASSERT_NE(form.unitButton(), nullptr);
    const QV::GP::Rect r = form.unitButton()->rect();
    const auto onScreen = [&](int32_t y) {
        int32_t x = r.left;
        form.toWindow(x, y);
        return frame->clientToScreen({x, y});
    };
    const QV::QGL::MenuPoint topOnScreen = onScreen(r.top);
    const QV::QGL::MenuPoint bottomOnScreen = onScreen(r.bottom);
    // The list's own height first, on a screen with room above; then a
    // screen a little shorter above the button than the list is tall. The
    // screens go back as they were for the tests after this one.
    const auto screens = backend.headlessScreens().monitors();
    struct RestoreScreens {
        platform::headless::HeadlessBackend& backend;
        std::vector<platform::window::MonitorInfo> monitors;
        ~RestoreScreens()
        {
            backend.headlessScreens().setMonitors(monitors);
            QV::UIA::rebuildScreenList();
        }
    } restore{backend, screens};
    int32_t listHeight = 0;
    for (const bool roomAbove : {true, false}) {
        SCOPED_TRACE(roomAbove);
        const int32_t screenTop = roomAbove ? 0 : topOnScreen.y - listHeight + 10;
        const QV::GP::Rect screen{0, screenTop, 1920, bottomOnScreen.y + 10};
        backend.headlessScreens().setMonitors({{screen, screen}});
        QV::UIA::rebuildScreenList();
        press(59, 73, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
        press(59, 73, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
        ASSERT_TRUE(form.unitMenu().isOpen());
        const EasyPopupMenuControl& drawn = form.unitMenu().menuControl();
        ASSERT_FALSE(drawn.levels().empty());
        const QV::QGL::DETAIL::StandardMenuControl& level = *drawn.levels()[0];
        ASSERT_GT(level.height(), 100) << "the seventeen units";
        if (roomAbove)
            EXPECT_EQ(level.position().y + level.height(), topOnScreen.y) << "above the button";
        else
            EXPECT_EQ(level.position().y + level.height(), bottomOnScreen.y + 10) << "no room above";
        listHeight = level.height();
        form.unitMenu().menuControl().close();
    }
}

TEST_F(ComboKnobTest, TheLabelComesFromTheDescriptorAndReadsUnknownOutsideTheDescribedTags)
{
    makePanel(-1);
    ComboKnob& knob = addKnob(100);
    const std::pair<int32_t, const char*> labels[] = {{294, "Volume"}, {0, "unknown"},  {364, "unknown"},
                                                      {550, "unknown"}, {296, "Tune"}, {5677, "unknown"}};
    for (const auto& [tag, label] : labels) {
        knob.setParameter(tag, false);
        EXPECT_EQ(knob.labelText(), label) << tag;
    }
    // The default position is the descriptor's: pan and tune at the centre.
    knob.setParameter(295, false);
    EXPECT_DOUBLE_EQ(sub(knob).knob()->defaultValue(), 0.5);
    // A knob no panel owns does not learn, and keeps its label.
    knob.setOwner(nullptr);
    knob.startLearn();
    EXPECT_FALSE(knob.isLearning());
    EXPECT_EQ(knob.labelText(), "Pan");
    knob.setOwner(panel.get());
    // A right-button release on the knob is told with its point.
    NoticeRecorder<ControlNotice> heard;
    knob.addListener(&heard);
    press(30, 60, QV::UIA::MouseButton::Right, QV::UIA::kMouseRelease);
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(heard.notices[0].kind, ControlNotice::kRightRelease);
    EXPECT_EQ(heard.notices[0].x, 30);
    EXPECT_EQ(heard.notices[0].y, 60);
    knob.removeListener(&heard);
}

// A panel whose knobs' notices become the panel's parameter writes, as a
// real panel's knob handler makes them.
class WritingPanel : public controlstest::ControlsPanel {
public:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override
    {
        KnobEvent event;
        if (code == QV::QGL::kValueChangedEvent && data && dynamic_cast<ParameterKnob*>(Form::findControl(controlId)) &&
            knobEventOf(*reinterpret_cast<const ControlNotice*>(data), event)) {
            events.push_back(event);
            onKnobEvent(event);
            return true;
        }
        return Module::onControlEvent(controlId, code, data);
    }
    std::vector<KnobEvent> events;
};

class ComboKnobValuesTest : public ComboKnobTest {
protected:
    WritingPanel& makeWritingPanel(int32_t formId, int32_t group = -1)
    {
        if (panel)
            manager->removeForm(*panel, true);
        auto made = std::make_unique<WritingPanel>();
        WritingPanel& kept = *made;
        made->form = formId;
        made->group = group;
        made->setResourceManager(manager->resourceManager());
        apptest::buildBound(manager->editContext(), *made, 300, 160);
        panel = std::move(made);
        EXPECT_TRUE(manager->addForm(*panel, -1, true));
        manager->setFormPosition(*panel, kPanelX, kPanelY);
        return kept;
    }
    float position(int32_t tag, int32_t group = -1)
    {
        return GetEngineParameter(*engine, 0, tag, BParValueRequest::kNormalised, 0, group, 0).asFloat();
    }
};

TEST_F(ComboKnobValuesTest, ADragOfARealKnobWritesItsParameterToTheEngine)
{
    WritingPanel& p = makeWritingPanel(134);
    ComboKnob& volume = addKnob(100); // the instrument's volume
    ASSERT_EQ(volume.parameterTag(), 294);
    drag(60);
    ASSERT_GE(p.events.size(), 3u);
    EXPECT_TRUE(p.events.front().first);
    EXPECT_TRUE(p.events.back().final);
    EXPECT_GT(volume.value(), 0.2f);
    EXPECT_NEAR(position(294), volume.value(), 1e-4);
    EXPECT_EQ(volume.valueText(), p.displayText(294));
    EXPECT_FALSE(volume.valueText().empty());
    EXPECT_TRUE(program->unsavedChanges);
}

// A double click puts the knob back to its default: a finished edit, as a
// released drag is, so that the panel records it (the instrument's change
// and its undo step) and not only the click before it.
TEST_F(ComboKnobValuesTest, ADoubleClickResetsTheKnobAsAFinishedEdit)
{
    WritingPanel& p = makeWritingPanel(134);
    addKnob(100); // the instrument's volume
    drag(60);
    ASSERT_GT(std::fabs(position(294) - parameterResetPosition(294)), 0.05f);
    p.events.clear();
    for (int32_t action : {QV::UIA::kMousePress, QV::UIA::kMouseRelease, QV::UIA::kMouseDoubleClick,
                           QV::UIA::kMouseRelease})
        press(kKnobX, kKnobY, QV::UIA::MouseButton::Left, action);
    EXPECT_NEAR(position(294), parameterResetPosition(294), 1e-4) << "the engine takes the default";
    ASSERT_FALSE(p.events.empty());
    EXPECT_TRUE(p.events.back().final) << "the reset is the edit's last word";
}

TEST_F(ComboKnobValuesTest, TypedTextAndUnitChoicesReachTheEngineAndThePollShowsTheirEffects)
{
    BGroup* group = program->group(program->addGroup(-1, nullptr, false));
    ASSERT_NE(group, nullptr);
    group->sourceMode.type = BParSrcMode::kTimeMachine;
    group->sourceMode.smooth = 0.5f;
    WritingPanel& p = makeWritingPanel(27, 0);
    ComboKnob& smooth = addKnob(23, {10, 10, 70, 88});
    ComboKnob& speed = addKnob(24, {80, 10, 140, 88});
    ASSERT_EQ(smooth.parameterTag(), 2);

    // Typed into the value field: "abc" is refused, "0" taken.
    for (const char* typed : {"abc", "0"}) {
        sub(smooth).valueField()->setTextString(typed);
        ControlNotice notice;
        notice.sender = &smooth;
        notice.kind = ControlNotice::kTextEdited;
        p.onControlEvent(smooth.id(), QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
    EXPECT_EQ(p.events.back().text, "0");
    EXPECT_FLOAT_EQ(group->sourceMode.smooth, 0.0f);
    EXPECT_EQ(smooth.valueText(), p.displayText(2));

    // A note value chosen on the speed knob.
    ASSERT_EQ(speed.secondaryKind(), ParameterControl::kSecondaryParameter);
    ASSERT_TRUE(pickUnit(speed, 9));
    EXPECT_EQ(group->sourceMode.noteValue_speed.noteIndex(), 9);
    EXPECT_EQ(speed.valueText(), p.displayText(4));

    // The speed locked to the zones' tempo outside the editor: the poll
    // shows "zone", disables the knob and shows its alternative label.
    speed.setZoneUnit(true);
    speed.buildUnitMenu();
    group->sourceMode.zoneLockedSpeed = true;
    engine->parameterFlagSets[0][0][407 / 32] |= 1u << (407 % 32);
    p.showsModulation = true;
    p.pollControls();
    EXPECT_EQ(sub(speed).unitMenu().selectedId(), ComboKnob::kZoneUnit);
    EXPECT_EQ(sub(speed).unitButton()->text(), "z");
    EXPECT_FALSE(sub(speed).knob()->isEnabled());
    EXPECT_TRUE(sub(speed).findControl(ComboKnobSubForm::kAlternativeLabel)->isVisible());
    EXPECT_EQ(speed.valueText(), "zone");
    // No modulation shown: the second drawing follows the knob again.
    EXPECT_NEAR(sub(speed).secondKnob()->normalisedValue(), speed.rawValue(), 1e-4);
    speed.showModulation(0.75f);
    EXPECT_NEAR(sub(speed).secondKnob()->normalisedValue(), 0.75, 1e-4);
    speed.setMainEnabled(true);
    EXPECT_FALSE(sub(speed).findControl(ComboKnobSubForm::kAlternativeLabel)->isVisible());
}

TEST_F(ComboKnobTest, ASendKnobChoosesItsDestinationAndShowsCaptionCodes)
{
    makePanel(-1);
    ComboKnob& send = addKnob(100);
    send.setupRoutingMenu();
    EXPECT_EQ(send.secondaryKind(), ParameterControl::kSecondarySendOutput);
    QV::QGL::PopupMenu& menu = sub(send).unitMenu();
    ASSERT_EQ(menu.itemCount(), 6);
    send.setRoutingChoice(2);
    EXPECT_EQ(sub(send).unitButton()->text(), "A3");
    send.setRoutingChoice(-1);
    EXPECT_EQ(sub(send).unitButton()->text(), "I");
    EXPECT_TRUE(sub(send).valueField()->isEnabled()) << "destinations leave the value alone";
    // Fewer than eight entries: a caption code goes on the button itself.
    send.setCaptionCode("dB");
    EXPECT_EQ(sub(send).unitButton()->text(), "dB");
    // The panels' unit letters are spelt out: no symbol font draws them.
    for (const auto& [letter, unit] : {std::pair{ComboKnob::kMillisecondGlyph, "ms"},
                                       {ComboKnob::kDecibelGlyph, "dB"}, {ComboKnob::kPercentGlyph, "%"},
                                       {ComboKnob::kSemitoneGlyph, "st"}, {"p", "Hz"}, {"t", "oct"}}) {
        send.setUnitCaption(letter);
        EXPECT_EQ(sub(send).unitButton()->text(), unit) << letter;
    }
    send.setUnitCaption(nullptr);
    EXPECT_EQ(sub(send).unitButton()->text(), "");
    // A unit menu takes the code as its "<default>" entry's display text.
    send.setSecondaryKind(ParameterControl::kSecondaryParameter);
    send.buildUnitMenu();
    send.setCaptionCode("ms");
    EXPECT_EQ(menu.item(0)->displayText, "ms");
    EXPECT_EQ(sub(send).unitButton()->text(), "ms");
    send.setHideFlags(ComboKnob::kHideLabel | ComboKnob::kHideBackground);
    EXPECT_FALSE(sub(send).label()->isVisible());
    EXPECT_EQ(sub(send).backgroundMode(), QV::QGL::Form::kBackgroundNone);
    send.setHideFlags(0);
    EXPECT_TRUE(sub(send).label()->isVisible());
    EXPECT_EQ(sub(send).backgroundMode(), QV::QGL::Form::kBackgroundColour);
}

TEST_F(ComboKnobTest, PanelSettersKeepTheKnobsStateAcrossFormsAndApplyMenusByKey)
{
    makePanel(-1);
    ComboKnob& knob = addKnob(100);
    knob.setParameter(2, true);
    knob.setValue(0.3f);
    knob.showSecondValue(0.8f);
    knob.setValueText("-6.0");
    knob.setLabel("Volume");
    sub(knob).findControl(ComboKnobSubForm::kHiddenPart)->setVisible(true);
    // Another form resource: control 7 keeps the second value, control 1
    // its own, and the texts and control 5 stay.
    knob.setFormResource(30301);
    ASSERT_EQ(knob.formId(), 30301);
    EXPECT_EQ(sub(knob).backgroundColour(), 0xff40302au) << "the new form is shown";
    EXPECT_NEAR(sub(knob).knob()->normalisedValue(), 0.3, 1e-6);
    EXPECT_NEAR(sub(knob).secondKnob()->normalisedValue(), 0.8, 1e-6);
    EXPECT_EQ(knob.valueText(), "-6.0");
    EXPECT_EQ(knob.labelText(), "Volume");
    EXPECT_TRUE(sub(knob).findControl(ComboKnobSubForm::kHiddenPart)->isVisible());
    EXPECT_EQ(knob.parameterTag(), 2);
    // The mark of a second value: clearing follows the knob once.
    knob.clearSecondValue();
    EXPECT_NEAR(sub(knob).secondKnob()->normalisedValue(), 0.3, 1e-6);
    EXPECT_FALSE(knob.showsSecondValue());

    // The tempo-unit menu (key 1): an unknown value keeps the caption.
    ComboKnob& speed = addKnob(101, {100, 10, 160, 88});
    speed.setUnitMenuMode(ComboKnob::kUnitMenuKey, true);
    speed.setUnitCaption("x");
    speed.setUnitChoice(12345);
    EXPECT_EQ(sub(speed).unitButton()->text(), "x");
    speed.setRoutingChoice(-1);
    EXPECT_EQ(sub(speed).unitButton()->text(), "x") << "a routing choice needs key 2";
    // The routing menu (key 2) applies whatever it is given.
    ComboKnob& send = addKnob(102, {170, 10, 230, 88});
    send.setupRoutingMenu();
    EXPECT_EQ(send.unitMenuKey(), ComboKnob::kRoutingMenuKey);
    EXPECT_EQ(sub(send).unitButton()->textItem().insets[0], -1);
    EXPECT_EQ(sub(send).unitButton()->textItem().insets[1], 3);
    send.setRoutingChoice(1);
    EXPECT_EQ(sub(send).unitButton()->text(), "A2");
    send.setUnitChoice(-1);
    EXPECT_EQ(sub(send).unitButton()->text(), "A2") << "a unit choice needs key 1";
    send.setUnitText("o");
    EXPECT_EQ(sub(send).unitMenu().item(0)->displayText, "o");
    // The knob disabled shows control 5; the default-unit mark with the field.
    send.setKnobEnabled(false);
    EXPECT_FALSE(sub(send).knob()->isEnabled());
    EXPECT_TRUE(sub(send).findControl(ComboKnobSubForm::kHiddenPart)->isVisible());
    send.showDefaultUnitMarker(false);
    EXPECT_FALSE(sub(send).findControl(ComboKnobSubForm::kDefaultUnitMark)->isVisible());
    EXPECT_FALSE(sub(send).valueField()->isEnabled());
}

} // namespace
