// The panel framework on a real engine: a module panel hosted by an
// InstEditSubFormCtrl follows change notices for its instrument only,
// refreshes once after being hidden, builds and subscribes once, takes its
// module index, column and bus from its host and the instrument, and
// switching the host's form frees the old panel. The looks re-skin a
// panel's form.
#include "panels_test_support.h"

#include "ui/controls/combo_knob.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

namespace {

// The name links the two halves of the fixture: SetUp registers makeTestPanel under it, and
// hostPanel gives the same name to the host control, which is how a TestPanel ends up inside the
// control.
constexpr const char* kTestPanelClass = "TestInstEditPanel";

// A panel that counts its builds, refreshes and deletion.
class TestPanel : public InstEditModule {
public:
    ~TestPanel() override { ++destroyed; }
    void buildForm() override
    {
        // Lets a second call on an open panel pass without being counted, so builds is the number
        // of real openings. After the host closes the form isOpen() is false again, and the next
        // build counts.
        if (isOpen())
            return;
        ++builds;
        InstEditModule::buildForm();
    }
    void refresh() override
    {
        // A hidden panel is refused here, so the notice is not counted. The tests rely on the
        // refusal leaving refreshPending() set, which brings one call back once the host is shown.
        if (!canRefreshNow())
            return;
        ++refreshes;
    }
    bool onControlEvent(int32_t, int32_t, intptr_t) override { return false; }

    int32_t builds = 0;
    int32_t refreshes = 0;
    // Static because it is read after the panels it counts are gone. It is shared by the tests of
    // one process, so SetUp puts it back to 0.
    static inline int32_t destroyed = 0;
};

QV::QGL::Form* makeTestPanel() { return new TestPanel; }

class InstEditModuleTest : public panelstest::PanelsTest {
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so this one has to
        // check for it before it goes on.
        if (HasFatalFailure())
            return;
        QV::QGL::registerFormFactory(kTestPanelClass, &makeTestPanel);
        TestPanel::destroyed = 0;
    }
    InstEditSubFormCtrl* hostPanel(int32_t formId = 500)
    {
        return addToHost<InstEditSubFormCtrl>(InstEditSubFormCtrl::className(), kTestPanelClass, formId, 1,
                                              {0, 0, 300, 100});
    }
    // Gives null both for a host without a panel and for a panel of another class, so the tests
    // assert the result before they use it.
    TestPanel* panelOf(InstEditSubFormCtrl& control) { return dynamic_cast<TestPanel*>(control.panel()); }
};

// Notices carry an instrument address. With instrument 0 edited, those for 128 and -1 leave the
// count at 0 and the one for 0 raises it to 1. Three more while hidden leave it at 1 with a
// refresh pending, and showing the host settles them together, which gives 2.
TEST_F(InstEditModuleTest, APanelRefreshesForNoticesOfItsInstrumentOnlyAndOnceAfterBeingHidden)
{
    BProgram* program = buildToneInstrument(0);
    if (!program)
        GTEST_SKIP() << "sox is not installed";
    silenceMultiView();
    engine->setCurrentInstrument(0);
    InstEditSubFormCtrl* control = hostPanel();
    ASSERT_NE(control, nullptr);
    TestPanel* panel = panelOf(*control);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->engine(), engine.get()) << "built under the edit lock: bound";
    EXPECT_EQ(panel->host(), control);
    EXPECT_EQ(panel->instrumentAddress(), 0);

    EditContext& context = manager->editContext();
    context.broadcast({128, 0});
    context.broadcast({-1, 0});
    EXPECT_EQ(panel->refreshes, 0);
    context.broadcast({0, 0});
    EXPECT_EQ(panel->refreshes, 1);

    // Hidden with its host: three notices, one refresh when shown again.
    control->setVisible(false);
    EXPECT_FALSE(control->isEnabled());
    for (int i = 0; i < 3; ++i)
        context.broadcast({0, 0});
    EXPECT_EQ(panel->refreshes, 1);
    EXPECT_TRUE(panel->refreshPending());
    control->setVisible(true);
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(panel->refreshes, 2);
    // Showing a host that is already visible has no pending refresh to settle, so the count stays
    // at 2.
    control->setVisible(true);
    EXPECT_EQ(panel->refreshes, 2);
}

TEST_F(InstEditModuleTest, BuildingTwiceBuildsAndSubscribesOnce)
{
    // The context may already have subscribers, so the test compares against the count before the
    // panel was hosted instead of a fixed number.
    const std::size_t before = manager->editContext().subscriberCount();
    InstEditSubFormCtrl* control = hostPanel();
    ASSERT_NE(control, nullptr);
    TestPanel* panel = panelOf(*control);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->builds, 1);
    EXPECT_TRUE(panel->isSubscribed());
    EXPECT_EQ(manager->editContext().subscriberCount(), before + 1);
    // The form is still open, so TestPanel returns at its isOpen() check and neither the build
    // count nor the subscriber count moves.
    panel->buildForm();
    EXPECT_EQ(panel->builds, 1);
    EXPECT_EQ(manager->editContext().subscriberCount(), before + 1);
    // Closed and opened again by its host: the form reopens, the
    // subscription stays single.
    control->detach();
    control->attach(*host);
    EXPECT_EQ(panel->builds, 2);
    EXPECT_EQ(manager->editContext().subscriberCount(), before + 1);
}

TEST_F(InstEditModuleTest, TheHostsValuesReachThePanelBeforeAndAfterItExists)
{
    // Made by hand instead of through hostPanel, because the test needs the control before it has
    // a host. Until it is added there is no panel, and the values set on it have to be kept for
    // the panel that comes later.
    std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(InstEditSubFormCtrl::className());
    auto* control = dynamic_cast<InstEditSubFormCtrl*>(made.get());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->moduleIndex(), -1);
    EXPECT_EQ(control->column(), 0);
    control->setFormClassName(kTestPanelClass);
    control->setFormId(500);
    control->setModuleIndex(3);
    control->setColumn(7);
    control->setFollowSelectedBus(false);
    EXPECT_EQ(control->panel(), nullptr);
    {
        // The panel is made while the control is being added, so the lock has to be held around
        // that call. The raw pointer stays usable after the move because the host form now owns
        // the control.
        EditLock lock(manager->editContext());
        host->addControl(std::move(made));
    }
    TestPanel* panel = panelOf(*control);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->moduleIndex(), 3);
    EXPECT_EQ(panel->chainPosition(), 3);
    EXPECT_EQ(panel->column(), 7);
    // With the panel in existence the setters have to pass the new values on at once. Column 12 is
    // also read back as chainId() and module index 4 as slotIndex(), while an address that names
    // no module gives target -1 and class id 0.
    control->setColumn(12);
    control->setModuleIndex(4);
    EXPECT_EQ(panel->column(), 12);
    EXPECT_EQ(panel->chainId(), 12);
    EXPECT_EQ(panel->slotIndex(), 4);
    EXPECT_EQ(panel->targetIndex(), -1);
    EXPECT_EQ(panel->moduleClassId(), 0u);
}

TEST_F(InstEditModuleTest, TheAddressFollowsTheEditedInstrumentItsGroupAndItsSelectedBus)
{
    // Unbound: no engine.
    TestPanel loose;
    EXPECT_EQ(loose.instrumentAddress(), -1);
    EXPECT_EQ(loose.groupIndex(), 0);

    BProgram* program = buildToneInstrument(0);
    if (!program)
        GTEST_SKIP() << "sox is not installed";
    // The result is the new group's index. Getting 1 shows that group 0 was already there, so
    // making group 1 active below is a real change from the default of 0.
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    InstEditSubFormCtrl* control = hostPanel();
    ASSERT_NE(control, nullptr);
    TestPanel* panel = panelOf(*control);
    ASSERT_NE(panel, nullptr);

    // No edited instrument, an empty place, then the instrument.
    engine->setCurrentInstrument(-1);
    EXPECT_EQ(panel->instrumentAddress(), -1);
    EXPECT_EQ(panel->groupIndex(), 0);
    engine->setCurrentInstrument(5 * 128);
    EXPECT_EQ(panel->groupIndex(), 0);
    engine->setCurrentInstrument(0);
    engine->setActiveGroup(0, 1);
    EXPECT_EQ(panel->groupIndex(), 1);

    control->setColumn(1);
    // The selected bus does not matter while the host does not follow it: the panel keeps the
    // column 1 it was given. Once following is on, bus 2 gives column 5 in place of the 1, without
    // a new panel being built.
    program->storedEditor.selectedBus = 2;
    EXPECT_EQ(panel->column(), 1);
    control->setFollowSelectedBus(true);
    EXPECT_EQ(panel->column(), 5);
    EXPECT_EQ(panel->chainKind(), 5);
}

TEST_F(InstEditModuleTest, SwitchingTheFormFreesTheOldPanelAndBuildsAnother)
{
    InstEditSubFormCtrl* control = hostPanel(500);
    ASSERT_NE(control, nullptr);
    control->setModuleIndex(2);
    TestPanel* first = panelOf(*control);
    ASSERT_NE(first, nullptr);
    // Asking for the form that is already shown returns false and leaves the panel alone, so
    // pointers to it stay valid.
    EXPECT_FALSE(switchSubForm(*control, 500));
    EXPECT_EQ(panelOf(*control), first);
    EXPECT_EQ(TestPanel::destroyed, 0);

    {
        EditLock lock(manager->editContext());
        // From here on first points to a freed panel and must not be used. The new panel takes
        // module index 2 from the control, which outlives the switch, and gets its engine because
        // the lock is held while it is built.
        EXPECT_TRUE(switchSubForm(*control, 501));
    }
    EXPECT_EQ(TestPanel::destroyed, 1) << "the old panel is freed";
    TestPanel* second = panelOf(*control);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(control->formId(), 501);
    EXPECT_EQ(second->moduleIndex(), 2);
    EXPECT_EQ(second->host(), control);
    EXPECT_EQ(second->engine(), engine.get());
}

// A panel whose form holds what the looks change: label 6, a switch and a
// knob on one of the looks' knob forms, and the two frame controls.
class LookPanel : public TestPanel {
public:
    void buildForm() override
    {
        // TestPanel::buildForm has the same check, but its return leaves only that function.
        // Without this one a second call would go on to look up the frame controls again.
        if (isOpen())
            return;
        TestPanel::buildForm();
        QV::QGL::Control* found = nullptr;
        // The frames are looked up by id once the base has built the form, so controls 20 and 21
        // must have been added to the panel before it is built.
        setFrameControl(0, findControl(found, 20));
        setFrameControl(1, findControl(found, 21));
    }
};

// Each case starts from the same controls, applies one look and checks the outcome. For look 2 the
// switch keeps picture 892 but moves 7 pixels to the left, from 100..120 to 93..113, the knob goes
// from form 2 to 111, and the frames stay hidden.
TEST_F(InstEditModuleTest, TheThreeLooksSetTheirColoursPicturesAndKnobForms)
{
    struct Case {
        int32_t look;
        uint32_t colour;
        int32_t labelPicture;
        int32_t switchPicture; // from 892
        int32_t menuPicture;   // from 303
        int32_t knobForm;      // from 2
        bool framesShown;
        int32_t left;          // of the switch, from 100
    };
    const Case cases[] = {
        {0, 0xFF8E807Cu, 73, 891, 303, 9, true, 100},
        {1, 0xFFC1BBABu, 74, 892, 948, 194, true, 100},
        {2, 0xFF747474u, 0, 892, 303, 111, false, 93},
    };
    for (const Case& c : cases) {
        // A new panel for each case, because a look overwrites what the next one would start from:
        // after look 1 the menu button has picture 948 and no longer 303.
        LookPanel panel;
        panel.setResourceManager(manager->resourceManager());
        auto label = std::make_unique<QV::QGL::LabelControl>();
        label->setTypeName("Label");
        label->setId(6);
        panel.addControl(std::move(label));
        auto button = std::make_unique<QV::QGL::SwitchControl>();
        button->setTypeName("Switch");
        button->setId(7);
        button->setRect({100, 10, 120, 30});
        button->setPicture(892);
        // Starts switched off so that looks 0 and 2 have to turn it on. Look 1 is the one expected
        // to leave it off.
        button->setShowOnState(false);
        auto* shown = static_cast<QV::QGL::SwitchControl*>(panel.addControl(std::move(button)));
        // A switch on a picture the looks keep.
        auto fixed = std::make_unique<QV::QGL::SwitchControl>();
        fixed->setTypeName("Switch");
        fixed->setId(8);
        fixed->setPicture(790);
        auto* kept = static_cast<QV::QGL::SwitchControl*>(panel.addControl(std::move(fixed)));
        // A button menu drawn as a switch.
        auto menu = std::make_unique<QV::QGL::SwitchControl>();
        // This is the same C++ class as the switches above. What sets it apart is its type name
        // and its picture, so both must be set for it to stand for a menu button.
        menu->setTypeName("ButtonMenuControlWrapper");
        menu->setId(9);
        menu->setPicture(303);
        auto* menuButton = static_cast<QV::QGL::SwitchControl*>(panel.addControl(std::move(menu)));
        std::unique_ptr<QV::QGL::Control> knobMade = QV::QGL::createControl(ComboKnob::className());
        auto* knob = dynamic_cast<ComboKnob*>(knobMade.get());
        ASSERT_NE(knob, nullptr);
        knob->setId(10);
        knob->setFormClassName(ComboKnobSubForm::className());
        knob->setFormId(2);
        knob->setRect({200, 0, 260, 78});
        panel.addControl(std::move(knobMade));
        for (int32_t id : {20, 21}) {
            auto frame = std::make_unique<QV::QGL::LabelControl>();
            frame->setId(id);
            // Hidden at the start, so looks 0 and 1 pass only if they really show the frames.
            frame->setVisible(false);
            panel.addControl(std::move(frame));
        }
        apptest::buildBound(manager->editContext(), panel, 400, 100);

        panel.applyPanelLook(c.look);
        EXPECT_EQ(panel.backgroundColour(), c.colour) << c.look;
        const auto* l = dynamic_cast<QV::QGL::LabelControl*>(panel.QV::QGL::Form::findControl(6));
        EXPECT_EQ(l->pictureId(), c.labelPicture) << c.look;
        EXPECT_EQ(shown->pictureId(), c.switchPicture) << c.look;
        EXPECT_EQ(shown->showsOnState(), c.look != 1) << c.look;
        EXPECT_EQ(kept->pictureId(), 790) << c.look;
        EXPECT_EQ(menuButton->pictureId(), c.menuPicture) << c.look;
        EXPECT_EQ(knob->formId(), c.knobForm) << c.look;
        // The knob was placed at 200..260. Changing its form must not change its width of 60.
        EXPECT_EQ(knob->rect().right - knob->rect().left, 60) << c.look;
        EXPECT_EQ(panel.frameControl(0)->isVisible(), c.framesShown) << c.look;
        EXPECT_EQ(panel.frameControl(1)->isVisible(), c.framesShown) << c.look;
        EXPECT_EQ(shown->rect().left, c.left) << c.look;
        EXPECT_EQ(shown->rect().right, c.left + 20) << c.look;
        if (c.look == 1) {
            EXPECT_EQ(shown->fontId(), 70);
            EXPECT_EQ(menuButton->fontId(), 70);
        }
    }
}

TEST_F(InstEditModuleTest, TheLookForTheScopeFollowsGroupAndColumn)
{
    // A panel of the instrument level (no group) takes the column's look.
    class InstrumentLevelPanel : public TestPanel {
    public:
        // Stands in for a panel outside any group. The plain TestPanel further down has no engine
        // either, but reports group 0, which is enough to give it the group look.
        int32_t groupIndex() const override { return -1; }
    };
    InstrumentLevelPanel instrumentLevel;
    EXPECT_EQ(instrumentLevel.lookForScope(), InstEditModule::kInstrumentLook);
    instrumentLevel.setColumn(2);
    // Without a group the column decides: the starting column gives the instrument look and column
    // 2 the grey one. The group panel below also has column 2 and still gets the group look, so
    // the group is considered first.
    EXPECT_EQ(instrumentLevel.lookForScope(), InstEditModule::kGreyLook);
    instrumentLevel.applyLookForScope();
    EXPECT_EQ(instrumentLevel.backgroundColour(), 0xFF747474u);
    TestPanel groupLevel;
    groupLevel.setColumn(2);
    EXPECT_EQ(groupLevel.lookForScope(), InstEditModule::kGroupLook);
}

} // namespace
