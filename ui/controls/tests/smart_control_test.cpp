// The smart control base, on a combo knob of a panel in the main window's
// form manager: the context menu and its removal entries, the learn cycle,
// the modulation actions and the browser's drops, with the engine
// operations recorded.
#include "controls_test_support.h"

#include "ui/controls/drop_payloads.h"

#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"

namespace {

using controlstest::itemWithId;
using controlstest::RecordingEngineOps;

constexpr int32_t kTune = 296;   // destination 6
constexpr int32_t kAttack = 317; // destination 168, an envelope's (a slot parameter)

// A drag of the browser's module or automation data.
struct BrowserDrag {
    BrowserDrag(int32_t format, std::vector<int32_t> words)
        : payload(gDropFormatIds[format], std::move(words)), clip(&payload, nullptr),
          object(new QV::UIA::DETAIL::DirectDataObject(clip))
    {
        drag.dataObject = object.get();
        drag.offeredEffects = platform::window::DROPEFFECT_COPY | platform::window::DROPEFFECT_MOVE;
    }
    BrowserDropPayload payload;
    QV::UIA::InternalClipBoardFormat clip;
    platform::window::ComPtr<platform::window::DataObject> object;
    QV::UIA::DragDropData drag;
};
constexpr int32_t kModuleFormat = 1;
constexpr int32_t kAutomationFormat = 3;

class SmartControlTest : public controlstest::ControlsPanelTest {
protected:
    void SetUp() override
    {
        ControlsPanelTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
        makePanel(-1, 0);
        knob = &addKnob(100);
        knob->setEngineOps(&ops);
        knob->setParameter(kTune, true);
    }
    void TearDown() override
    {
        if (knob)
            knob->contextMenu().menuControl().close();
        ControlsPanelTest::TearDown();
    }
    EasyPopupMenuControl& drawn() { return knob->contextMenu().menuControl(); }
    // Opens the knob's menu and picks the item with the value (in the menu
    // or one of its sub-menus).
    bool pick(int32_t value)
    {
        if (!knob->openContextMenu(30, 30))
            return false;
        drawn().close();
        QV::QGL::PopupMenu& top = knob->contextMenu();
        if (const int32_t index = itemWithId(top, value); index >= 0)
            return top.selectItem(index);
        for (int32_t i = 0; i < top.itemCount(); ++i)
            if (QV::QGL::PopupMenu* sub = top.subMenu(i))
                if (const int32_t index = itemWithId(*sub, value); index >= 0)
                    return sub->selectItem(index);
        return false;
    }
    std::vector<std::string> itemTexts()
    {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < knob->contextMenu().itemCount(); ++i)
            texts.push_back(knob->contextMenu().item(i)->text);
        return texts;
    }
    // One tick of the panel's timers.
    void tick() { panel->runTimers(40); }
    // Sends a drag over the knob through the form manager.
    bool dragOver(QV::UIA::DragDropData& drag)
    {
        const QV::UIA::Point at = windowPoint(30, 30);
        drag.x = at.x;
        drag.y = at.y;
        return manager->handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag));
    }

    RecordingEngineOps ops;
    ComboKnob* knob = nullptr;
};

TEST_F(SmartControlTest, TheMenuOpensOnARightPressOrDoubleClickBesideThePointerNotOnARelease)
{
    press(30, 30, QV::UIA::MouseButton::Right, QV::UIA::kMouseRelease);
    EXPECT_FALSE(drawn().isOpen());
    const QV::UIA::Point screen = frame->clientToScreen(windowPoint(30, 30));
    for (const int32_t action : {QV::UIA::kMousePress, QV::UIA::kMouseDoubleClick}) {
        EXPECT_TRUE(press(30, 30, QV::UIA::MouseButton::Right, action)) << action;
        ASSERT_TRUE(drawn().isOpen()) << action;
        EXPECT_EQ(drawn().levels()[0]->position(), (QV::UIA::Point{screen.x - 4, screen.y - 4}));
        drawn().close();
    }
    // A group panel's knob of a modulation destination: the modulation
    // entries, a separator, then learning.
    EXPECT_EQ(itemTexts(), (std::vector<std::string>{"External Sources", "LFOs", "Envelopes", "Others", "",
                                                     "Learn MIDI CC# Automation"}));
    // Without automation on the panel nothing opens.
    panel->acceptsModulation = false;
    EXPECT_FALSE(knob->openContextMenu(30, 30));
    press(30, 30, QV::UIA::MouseButton::Right, QV::UIA::kMousePress);
    EXPECT_FALSE(drawn().isOpen());
}

TEST_F(SmartControlTest, TheMenuOpenedDuringADragEndsTheDragWhereItWas)
{
    // The menu takes the pointer: the left release lands in it, so the dial
    // ends its drag as that release would, and later moves over the knob
    // no longer turn it.
    QV::QGL::SelectorControl* dial = knob->subForm() ? knob->subForm()->knob() : nullptr;
    ASSERT_NE(dial, nullptr);
    const double before = dial->value();
    EXPECT_TRUE(press(30, 30, QV::UIA::MouseButton::Left, QV::UIA::kMousePress));
    moveTo(30, 10);
    const double dragged = dial->value();
    ASSERT_NE(dragged, before);
    EXPECT_TRUE(press(30, 10, QV::UIA::MouseButton::Right, QV::UIA::kMousePress));
    ASSERT_TRUE(drawn().isOpen());
    const double ended = dial->value();
    EXPECT_NEAR(ended, dragged, 0.01) << "the value the drag reached";
    // The left button let go over "Learn MIDI CC# Automation" chooses
    // nothing: it was held for the drag, not pressed there. The right
    // button that opened the menu picks there as it is let go.
    const QV::QGL::DETAIL::StandardMenuControl& level = *drawn().levels()[0];
    const QV::UIA::Point origin = frame->clientToScreen(windowPoint(0, 0));
    const int32_t learnX = level.position().x + 20 - origin.x;
    const int32_t learnY = level.position().y + level.rowTop(5) + 5 - origin.y;
    moveTo(learnX, learnY);
    press(learnX, learnY, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    EXPECT_TRUE(drawn().isOpen());
    EXPECT_FALSE(knob->isLearning());
    press(learnX, learnY, QV::UIA::MouseButton::Right, QV::UIA::kMouseRelease);
    EXPECT_FALSE(drawn().isOpen());
    EXPECT_TRUE(knob->isLearning()) << "the opening button's release picks";
    moveTo(30, 40);
    EXPECT_EQ(dial->value(), ended);
    EXPECT_EQ(panel->capturingControl(), nullptr);
}

TEST_F(SmartControlTest, ARemovalEntryCountsTheSelectedGroupsOfItsAssignments)
{
    ops.selectedGroups = {0, 1};
    ops.assign(7, kTune, 0, 0, 0);
    ops.assign(7, kTune, 0, 1, 0);
    ops.assign(7, kAttack, 0, 0, 0); // another parameter
    ops.assign(9, kTune, 0, 0, 0, 1);
    ops.assign(9, kTune, 0, 1, 0);
    ops.selectedGroups = {0}; // group 1 not selected: controller 9 counts once
    ASSERT_TRUE(knob->openContextMenu(30, 30));
    drawn().close();
    std::vector<std::string> removals;
    for (const std::string& text : itemTexts())
        if (text.rfind("Remove", 0) == 0)
            removals.push_back(text);
    EXPECT_EQ(removals, (std::vector<std::string>{"Remove MIDI Automation: CC# 7 (1 group)",
                                                  "Remove MIDI Automation: CC# 9 (1 group)"}));
    ops.selectedGroups = {0, 1};
    ASSERT_TRUE(knob->openContextMenu(30, 30));
    drawn().close();
    const int32_t entry = itemWithId(knob->contextMenu(), 0x60607);
    ASSERT_GE(entry, 0);
    EXPECT_EQ(knob->contextMenu().item(entry)->text, "Remove MIDI Automation: CC# 7 (2 groups)");

    // Picking it removes both, one by one under the engine's lock.
    ASSERT_TRUE(knob->contextMenu().selectItem(entry));
    EXPECT_EQ(ops.count("remove"), 2);
    EXPECT_EQ(ops.count("lock"), 2);
    EXPECT_EQ(ops.lockDepth, 0);
    ASSERT_NE(ops.last("remove"), nullptr);
    EXPECT_EQ(ops.last("remove")->args, (std::vector<int32_t>{0, 1, 0, 0, kTune, 1, 7}));
    EXPECT_TRUE(knob->collectAssignments(7, true).empty());
}

TEST_F(SmartControlTest, AnEngineThatRefusesARemovalEndsTheRemovalAfterOnePass)
{
    ops.selectedGroups = {0};
    ops.assign(7, kTune, 0, 0, 0);
    ops.removalsRefused = true;
    knob->removeAutomation(7);
    EXPECT_EQ(ops.count("remove"), 1);
    EXPECT_EQ(ops.lockDepth, 0);
}

TEST_F(SmartControlTest, LearningTakesTheFirstControllerOfATickOnce)
{
    const std::string label = knob->labelText();
    EXPECT_EQ(label, "Tune");
    ASSERT_TRUE(pick(SmartControl::kLearnAutomationValue));
    EXPECT_TRUE(knob->isLearning());
    EXPECT_EQ(ops.count("clear"), 1) << "only what arrives from now on counts";
    EXPECT_EQ(knob->labelText(), "Learn");
    tick();
    EXPECT_EQ(ops.count("automation"), 0);
    ops.received = {11, 40};
    tick();
    ASSERT_EQ(ops.count("automation"), 1);
    // The group's, the panel's slot and column, kind 1, under the lock.
    EXPECT_EQ(ops.last("automation")->args, (std::vector<int32_t>{0, 0, 0, 0, kTune, 1, 11, 1}));
    EXPECT_FALSE(knob->isLearning());
    EXPECT_EQ(knob->labelText(), label);
    tick();
    EXPECT_EQ(ops.count("automation"), 1) << "a second move after learning adds nothing";

    // An assignment of controller 11 for this parameter exists: none added.
    ASSERT_TRUE(pick(SmartControl::kLearnAutomationValue));
    ops.received = {11};
    tick();
    EXPECT_EQ(ops.count("automation"), 1);
    EXPECT_FALSE(knob->isLearning());
}

// Controller 11 already drives this parameter in group 1: learning it on
// group 0's knob still assigns it there, as the knob's caption says when
// learning ends. The check for an existing assignment used to look at
// every group, so the learn ended and nothing was assigned.
TEST_F(SmartControlTest, LearningAControllerAnotherGroupUsesAssignsItToThisGroup)
{
    ops.selectedGroups = {0};
    ops.assign(11, kTune, 0, 1, 0);
    ASSERT_TRUE(pick(SmartControl::kLearnAutomationValue));
    ops.received = {11};
    tick();
    EXPECT_FALSE(knob->isLearning());
    ASSERT_EQ(ops.count("automation"), 1);
    EXPECT_EQ(ops.last("automation")->args, (std::vector<int32_t>{0, 0, 0, 0, kTune, 1, 11, 1}));
}

TEST_F(SmartControlTest, CancellingLearningAssignsNothing)
{
    ASSERT_TRUE(pick(SmartControl::kLearnAutomationValue));
    ASSERT_TRUE(knob->openContextMenu(30, 30));
    drawn().close();
    EXPECT_EQ(itemTexts().back(), "Cancel Learn MIDI Automation");
    ASSERT_TRUE(pick(SmartControl::kCancelAutomationValue));
    EXPECT_FALSE(knob->isLearning());
    EXPECT_EQ(knob->labelText(), "Tune");
    ops.received = {11};
    tick();
    EXPECT_EQ(ops.count("automation"), 0);

    // Learning a modulation (the entry of the external sources) adds a MIDI
    // controller source for the controller that arrived.
    ASSERT_TRUE(pick(SmartControl::kLearnModulationValue));
    EXPECT_EQ(knob->learnMode(), SmartControl::kLearnModulation);
    ops.received = {21};
    tick();
    ASSERT_EQ(ops.count("source"), 1);
    EXPECT_EQ(ops.last("source")->args, (std::vector<int32_t>{0, 0, 4, 21, 6, 0}));
}

TEST_F(SmartControlTest, ModulationActionsByTheirActionByte)
{
    struct Case {
        int32_t tag;
        int32_t code;
        bool checkOnly;
        bool answer;
        const char* call;
    };
    const Case cases[] = {
        {kTune, 0x010203, true, true, nullptr},      // a new modulator, tested only
        {kTune, 0x010203, false, true, "modulator"}, // and added
        {kAttack, 0x010203, true, false, nullptr},   // not on an instrument-level destination
        {kTune, 0x000005, false, true, "source"},    // action byte 0: an external source
        {kTune, 0x020007, true, true, nullptr},
        {kTune, 0x050300, true, false, nullptr}, // an existing modulator: never by a test
        {kTune, 0x070000, false, false, nullptr},
        {0, 0x010203, false, false, nullptr}, // no destination
    };
    for (const Case& c : cases) {
        ops.calls.clear();
        knob->setParameter(c.tag, true);
        EXPECT_EQ(knob->modulationAction(c.code, c.checkOnly, 1), c.answer) << std::hex << c.code;
        EXPECT_EQ(ops.count("modulator") + ops.count("source"), c.call ? 1 : 0) << std::hex << c.code;
        if (c.call)
            EXPECT_EQ(ops.last("changed")->args, (std::vector<int32_t>{0, 22}));
    }
    knob->setParameter(kTune, true);
    ops.calls.clear();
    EXPECT_TRUE(knob->modulationAction(0x000005, false, 1));
    EXPECT_EQ(ops.last("source")->args, (std::vector<int32_t>{0, 0, 5, 1, 6, 0}));
    EXPECT_EQ(ops.last("modulator"), nullptr);
    ops.calls.clear();
    knob->modulationAction(0x010203, false, 1);
    EXPECT_EQ(ops.last("modulator")->args, (std::vector<int32_t>{0, 0, 2, 3, 6, 0}));
}

TEST_F(SmartControlTest, AModulatorWithoutFreeTargetsIsReportedAndNothingElse)
{
    ops.targetAnswer = -1;
    EXPECT_FALSE(knob->modulationAction(0x050300, false, 1));
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, "No more modulation tagets left for this Modulator");
    EXPECT_EQ(ops.count("changed"), 0);
    EXPECT_EQ(ops.last("target")->args, (std::vector<int32_t>{0, 0, 3, 6, 0}));
    ops.targetAnswer = 0;
    EXPECT_FALSE(knob->modulationAction(0x050300, false, 1));
    EXPECT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(ops.last("changed")->args, (std::vector<int32_t>{0, 23}));
}

TEST_F(SmartControlTest, BrowserDropsAreCheckedOverTheKnobAndRefusedOutOfRange)
{
    // A new modulator dropped: refused on an instrument-level destination,
    // taken on the tuning knob, performed on the drop.
    knob->setParameter(kAttack, true);
    BrowserDrag refused(kModuleFormat, {0x010101});
    EXPECT_FALSE(dragOver(refused.drag));
    EXPECT_FALSE(knob->dropHighlighted());
    knob->setParameter(kTune, true);
    BrowserDrag module(kModuleFormat, {0x010101});
    EXPECT_TRUE(dragOver(module.drag));
    EXPECT_EQ(module.drag.acceptingTarget, knob->dropTarget());
    EXPECT_EQ(module.drag.effect, platform::window::DROPEFFECT_COPY);
    EXPECT_TRUE(knob->dropHighlighted());
    EXPECT_EQ(ops.count("modulator"), 0);
    EXPECT_TRUE(knob->dropTarget()->send(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&module.drag)));
    EXPECT_EQ(ops.count("modulator"), 1);
    EXPECT_FALSE(knob->dropHighlighted());

    // Automation: a controller and its kind, within their ranges only.
    struct Case {
        std::vector<int32_t> words;
        bool taken;
    };
    const Case cases[] = {{{64, 1}, true}, {{127, 1}, true}, {{128, 1}, false}, {{-1, 1}, false},
                          {{1023, 2}, true}, {{1024, 2}, false}, {{5, 3}, false}, {{5}, false}};
    for (const Case& c : cases) {
        BrowserDrag automation(kAutomationFormat, c.words);
        EXPECT_EQ(dragOver(automation.drag), c.taken) << c.words[0];
        if (c.taken)
            EXPECT_TRUE(knob->dropTarget()->send(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&automation.drag)));
    }
    ASSERT_EQ(ops.count("automation"), 3);
    EXPECT_EQ(ops.last("automation")->args, (std::vector<int32_t>{0, 0, 0, 0, kTune, 2, 1023, 1}));
    // A module code with bits above the action byte is no code.
    BrowserDrag junk(kModuleFormat, {0x7F010101});
    EXPECT_FALSE(dragOver(junk.drag));
}

// A window as a drop target sees it: its drag events go to the form
// manager.
class ManagerDropHost : public QV::UIA::DropTargetHost, public QV::UIA::EventTarget {
public:
    explicit ManagerDropHost(QV::QGL::FormManager& manager) : manager_(manager) {}
    platform::window::WindowHandle dropTargetHandle() const override { return {}; }
    QV::UIA::EventTarget& dropEventTarget() override { return *this; }
    bool handleEvent(int32_t code, intptr_t data) override { return manager_.handleEvent(code, data); }

private:
    QV::QGL::FormManager& manager_;
};

TEST_F(SmartControlTest, DetachingTheKnobClearsTheDragsTargetWhenItIsTheKnob)
{
    ManagerDropHost host(*manager);
    QV::UIA::DETAIL::DropTargetImpl target(host);
    BrowserDrag module(kModuleFormat, {0x010101});
    const QV::UIA::Point at = windowPoint(30, 30);
    uint32_t effect = platform::window::DROPEFFECT_COPY;
    target.dragEnter(module.object.get(), 0, {at.x, at.y}, effect);
    EXPECT_EQ(effect, platform::window::DROPEFFECT_COPY);
    ASSERT_EQ(QV::UIA::rememberedDropTarget(), knob->dropTarget());
    panel->close();
    EXPECT_EQ(QV::UIA::rememberedDropTarget(), nullptr);
    target.dragLeave();
    target.revoke();
}

} // namespace
