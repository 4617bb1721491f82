// The effect slot icon as the program makes it: the "IFXIcon" control and
// its form 43 from the program's compiled resources, created by class name
// after the program's class registration, on a panel shown by the main
// window's form manager (with the program's own panels) over a real engine.
#include "ui/browser/effect_slot_icon.h"

#include "browser_window_support.h"

#include "app/edit_context.h"
#include "app/module.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Checks the effect slot icon in three ways: the picture lookup as a plain function, the icon's
// look as drawn in the window, and the removal of a module from the engine. The fixture puts two
// icons of the same filter class on one panel and gives only the first an owner, so the second
// serves as the comparison. Tests build an instrument, bind the first icon to a slot, drive it by
// clicks or direct calls, then read back pixels, labels, engine blocks and the notices the panel
// heard. An icon is bound before it is pressed, since the binding decides which slot is emptied.
constexpr int32_t kPanelX = 300;
constexpr int32_t kPanelY = 260;
constexpr int32_t kBoundIcon = 0;
constexpr int32_t kFreeIcon = 1;
// Left edges inside the panel. Each icon is 44 wide, so they cover 4 to 48 and 56 to 100 of the
// panel's 120.
constexpr int32_t kIconLeft[2] = {4, 56};
// The low-pass picture's fill and the plain tile, as pictures.txt's files
// hold them.
constexpr uint32_t kLowPassFill = 0xFF3F7A5Cu;
constexpr uint32_t kTileFill = 0xFF2E3238u;
// A module class is a family plus a type: 0x40800 + 24 = 0x40818, the same type 24 that the
// profiling test stores in its filter block.
constexpr int32_t kLowPass24 = 0x40800 + 24;

// The panel that owns the icons, as an effect chain panel does: it binds
// them and hears the change notices they queue.
class OwnerPanel : public Module {
public:
    void buildForm() override
    {
        Module::buildForm();
        subscribeUpdates(4);
    }
    // Keeps a copy of every record in order of arrival, so a test can check both how many notices
    // came and what they carried.
    void onChange(const ChangeRecord& record, int32_t) override { heard.push_back(record); }
    std::vector<ChangeRecord> heard;
};

class EffectSlotIconWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.start();
        // A fatal assertion inside start() only returns from start(), so SetUp has to look for it
        // and stop before it uses the manager.
        if (HasFatalFailure())
            return;
        panel = std::make_unique<OwnerPanel>();
        panel->setResourceManager(window.manager->resourceManager());
        panel->setSize(120, 52);
        panel->setBackgroundMode(QV::QGL::Form::kBackgroundColour);
        panel->setBackgroundColour(0xFF101010u);
        for (int32_t i = 0; i < 2; ++i) {
            std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl("IFXIcon");
            // The raw pointer is taken before ownership moves to the panel below; it serves to
            // reach the icon's form later.
            hosts[i] = dynamic_cast<IFXIcon*>(made.get());
            ASSERT_NE(hosts[i], nullptr) << "the program registers the icon's class";
            made->setId(100 + i);
            made->setRect({kIconLeft[i], 4, kIconLeft[i] + 44, 48});
            // The form's class name and id are set before the panel is added to the manager,
            // because the icon's form is expected to exist right after that.
            hosts[i]->setFormClassName("IFXIconForm");
            hosts[i]->setFormId(IFXIconForm::kFormId);
            panel->addControl(std::move(made));
        }
        {
            EditLock lock(window.manager->editContext());
            ASSERT_TRUE(window.manager->addForm(*panel, -1, true));
        }
        // The pixel and click helpers add this position to the icon's own offset, so the panel
        // must stand exactly here.
        window.manager->setFormPosition(*panel, kPanelX, kPanelY);
        ASSERT_TRUE(panel->isOpen());
        for (int32_t i = 0; i < 2; ++i) {
            icons[i] = hosts[i]->iconForm();
            ASSERT_NE(icons[i], nullptr) << "the icon makes its form from the registered class";
            ASSERT_NE(icons[i]->pictureLabel(), nullptr) << "form 43 comes from the program's resources";
            icons[i]->setModuleClass(kLowPass24);
        }
        // Only this icon gets an owner. The other one shows what an icon does without a panel.
        icons[kBoundIcon]->setOwner(panel.get());
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, so either pointer may still be null. The
        // panel leaves the manager before it is destroyed, and both happen before the window
        // stops.
        if (panel && window.manager)
            window.manager->removeForm(*panel, true);
        panel.reset();
        window.stop();
    }
    // What the window shows at a point of icon `i`.
    uint32_t iconPixel(int32_t i, int32_t x, int32_t y)
    {
        // Adds panel, icon and point: (8, 14) of icon 1 is 300 + 56 + 8 = 364 across and 260 + 4 +
        // 14 = 278 down in the window.
        return window.shownAt(kPanelX + kIconLeft[i] + x, kPanelY + 4 + y);
    }
    // Clicks point (39, 5) of the icon, near its top right corner. For icon 0 that is (343, 269)
    // in the window.
    void pressRemove(int32_t i) { window.click(kPanelX + kIconLeft[i] + 39, kPanelY + 4 + 5); }
    BProgram& instrument(int32_t address)
    {
        BProgram* program = window.engine->rack().createInstrument(address);
        EXPECT_NE(program, nullptr);
        // The new group must get index 0, which the tests use when they fill and bind group slots.
        EXPECT_EQ(program->addGroup(-1, nullptr, true), 0);
        program->group(0)->selectedForEdit = true;
        return *program;
    }
    void setProfiling(bool on, int32_t address)
    {
        // Metering and the current instrument change together; switching off ignores the address
        // and leaves no current instrument (-1). Both icons are then updated by hand, so the next
        // check sees the new state.
        window.engine->blockRender.cpuMetering = on ? 1 : 0;
        window.engine->setCurrentInstrument(on ? address : -1);
        for (IFXIconForm* icon : icons)
            icon->updateIcon();
    }

    browsertest::MainWindow window;
    std::unique_ptr<OwnerPanel> panel;
    // Neither array owns anything: the pointers are good only while the panel lives.
    IFXIcon* hosts[2] = {nullptr, nullptr};
    IFXIconForm* icons[2] = {nullptr, nullptr};
};

TEST(EffectSlotIconPictures, EachClassHasItsPairAndOthersNone)
{
    struct Case {
        int32_t classId;
        // A plain picture of -1 marks a class for which the lookup must return false.
        int32_t plain;
        int32_t highlighted;
    };
    const Case cases[] = {
        {0x40800 + 24, 558, 559}, {0x40800 + 2, 558, 559}, {0x40800 + 78, 538, 539}, {0x40800 + 14, 576, 577},
        {0x40800 + 15, 576, 577}, {0x40800 + 67, 245, 246}, {0x40800 + 91, 247, 251}, {0x40800 + 5, -1, -1},
        {0x40800 + 1, -1, -1},    {0x40200, 516, 516 + 1},  {0x41900, 516, 517},      {0x41100, 1070, 1071},
        {0x41300, 1070, 1071},    {0x40100, -1, -1},        {0x41A00, -1, -1},        {0x10100, 552, 553},
        {0x10105, 544, 545},      {0x10106, -1, -1},        {0x10202, 518, 519},      {0x10203, -1, -1},
        {0x10500, 620, 624},      {0x20100, 532, 533},      {0x20200, -1, -1},        {-1, -1, -1},
        // Bits above the family do not count.
        {0x01040818, 558, 559},
    };
    for (const Case& c : cases) {
        // Reset for every case, so a pair found earlier cannot pass for this one, and a failed
        // lookup must leave -1 in both.
        int32_t plain = -1, highlighted = -1;
        EXPECT_EQ(modulePicturePair(c.classId, plain, highlighted), c.plain >= 0) << std::hex << c.classId;
        EXPECT_EQ(plain, c.plain) << std::hex << c.classId;
        EXPECT_EQ(highlighted, c.highlighted) << std::hex << c.classId;
    }
}

TEST_F(EffectSlotIconWindow, ProfilingSwapsTheBoundIconsPictureForItsFigure)
{
    BProgram& p = instrument(0);
    BParFX* fx = p.group(0)->insertEffects.resetSlot(2);
    fx->type = BParFX::kFilter;
    fx->filter.type = 24;
    icons[kBoundIcon]->bindSlot(0, 0, 2, 0);

    // Without profiling both icons look alike, bound or not, as SetUp gave them the same class.
    for (int32_t i : {kBoundIcon, kFreeIcon}) {
        EXPECT_EQ(iconPixel(i, 8, 14), kLowPassFill) << "icon " << i << " shows the low-pass picture";
        EXPECT_EQ(icons[i]->pictureLabel()->pictureId(), 558);
        EXPECT_EQ(icons[i]->backgroundLabel()->pictureId(), 130);
        EXPECT_FALSE(icons[i]->figureSwitch()->isVisible());
        EXPECT_FALSE(icons[i]->nameLabel()->text().empty()) << "the short name replaces the placeholder";
        EXPECT_NE(icons[i]->nameLabel()->text(), "Filter");
    }
    EXPECT_FALSE(icons[kBoundIcon]->removeSwitch()->isVisible()) << "until its panel shows it";

    setProfiling(true, 0);
    EXPECT_EQ(iconPixel(kBoundIcon, 8, 14), kTileFill) << "the figure stands on the tile instead";
    EXPECT_TRUE(icons[kBoundIcon]->figureSwitch()->isVisible());
    EXPECT_FALSE(icons[kBoundIcon]->pictureLabel()->isVisible());
    const std::string figure = icons[kBoundIcon]->figureSwitch()->text();
    EXPECT_EQ(figure, "off") << "the timer filled the figure: nothing measured while no voice plays";
    EXPECT_EQ(iconPixel(kFreeIcon, 8, 14), kLowPassFill) << "an icon without a panel keeps its picture";
    EXPECT_FALSE(icons[kFreeIcon]->figureSwitch()->isVisible());
    EXPECT_TRUE(window.saveScreenshot("effect_slot_icons_profiling.png", kPanelX, kPanelY, 120, 52));

    setProfiling(false, 0);
    EXPECT_EQ(iconPixel(kBoundIcon, 8, 14), kLowPassFill) << "the picture comes back";
    EXPECT_FALSE(icons[kBoundIcon]->figureSwitch()->isVisible());

    icons[kFreeIcon]->setHighlight(true);
    EXPECT_EQ(icons[kFreeIcon]->pictureLabel()->pictureId(), 559);
    EXPECT_EQ(icons[kFreeIcon]->backgroundLabel()->pictureId(), 131);
    EXPECT_EQ(icons[kFreeIcon]->nameLabel()->fontId(), 19);
    // The remove switch has a highlighted picture too, 764 against the plain 765 that the other
    // icon still shows after copyLook.
    EXPECT_EQ(icons[kFreeIcon]->removeSwitch()->pictureId(), 764);
    EXPECT_TRUE(window.saveScreenshot("effect_slot_icons.png", kPanelX, kPanelY, 120, 52));

    // The look goes over; the icon's own state stays.
    icons[kBoundIcon]->copyLook(*icons[kFreeIcon]);
    EXPECT_EQ(icons[kBoundIcon]->pictureLabel()->pictureId(), 559);
    EXPECT_EQ(icons[kBoundIcon]->backgroundLabel()->pictureId(), 131);
    EXPECT_EQ(icons[kBoundIcon]->nameLabel()->fontId(), 19);
    EXPECT_FALSE(icons[kBoundIcon]->highlighted());
    EXPECT_EQ(icons[kBoundIcon]->removeSwitch()->pictureId(), 765);

    // A filter type without pictures keeps none.
    icons[kFreeIcon]->setModuleClass(0x40800 + 5);
    // 559 is the highlighted low-pass picture set above.
    EXPECT_EQ(icons[kFreeIcon]->pictureLabel()->pictureId(), 559) << "no pair: the label is left as it was";
}

TEST_F(EffectSlotIconWindow, TheRemoveSwitchTakesTheSlotsModuleOutOfTheEngine)
{
    // Slot 3, program 0, which is 384. A nonzero address shows that the icon passes on the one it
    // was bound to.
    constexpr int32_t kAddress = 3 * 128;
    BProgram& p = instrument(kAddress);
    // Puts a delay in every place a case may empty. It runs again before each press, so one case's
    // removal cannot be counted in the next.
    auto fill = [&p] {
        p.group(0)->insertEffects.resetSlot(2)->type = BParFX::kDelay;
        p.insertBus.effectBlocks.resetSlot(1)->type = BParFX::kDelay;
        p.sendBlocks.resetSlot(7)->type = BParFX::kDelay;
        for (int32_t b = 0; b < BProgram::kBuses; ++b)
            p.buses[b].effectBlocks.resetSlot(3)->type = BParFX::kDelay;
    };
    struct Case {
        const char* what;
        // A group of -1 means the instrument's own blocks. The place then picks among them: 0 the
        // sends, 1 the inserts, 3 and up the buses, so 3 + 5 = 8 is bus 5.
        int32_t group, slot, place;
        int32_t removedBuses;
        // True where the press must leave that slot empty; false where the delay must survive.
        bool group2, insert1, send7;
    };
    const Case cases[] = {
        {"group slot", 0, 2, 1, 0, true, false, false},
        {"instrument insert", -1, 1, 1, 0, false, true, false},
        {"bus slot, all buses", -1, 3, 3 + 5, BProgram::kBuses, false, false, false},
        {"send slot", -1, 7, 0, 0, false, false, true},
        {"place 2", -1, 1, 2, 0, false, false, false},
    };
    // The switch starts hidden and has to be shown before it can be clicked. It stays shown while
    // the loop binds the icon to other slots.
    icons[kBoundIcon]->showRemoveButton(true);
    EXPECT_TRUE(icons[kBoundIcon]->removeSwitch()->isVisible());
    // With this set, the case bound to bus 5 must empty slot 3 of every bus, not of bus 5 alone.
    p.editAllBuses = true;
    for (const Case& c : cases) {
        fill();
        panel->heard.clear();
        icons[kBoundIcon]->bindSlot(kAddress, c.group, c.slot, c.place);
        pressRemove(kBoundIcon);
        EXPECT_EQ(p.group(0)->insertEffects.slot(2) == nullptr, c.group2) << c.what;
        EXPECT_EQ(p.insertBus.effectBlocks.slot(1) == nullptr, c.insert1) << c.what;
        EXPECT_EQ(p.sendBlocks.slot(7) == nullptr, c.send7) << c.what;
        int32_t removed = 0;
        for (int32_t b = 0; b < BProgram::kBuses; ++b)
            removed += p.buses[b].effectBlocks.slot(3) == nullptr ? 1 : 0;
        EXPECT_EQ(removed, c.removedBuses) << c.what;
        // Notices are queued, so they are delivered here before the panel's list is read.
        window.manager->editContext().deliverPending(true);
        // Exactly one notice per press, whether it emptied one slot, a slot on every bus, or
        // nothing at all as with place 2.
        ASSERT_EQ(panel->heard.size(), 1u) << c.what << ": the panel hears of it either way";
        EXPECT_EQ(panel->heard[0], (ChangeRecord{kAddress, 0})) << c.what;
    }

    // Without editing all buses only the bus the instrument edits loses it.
    fill();
    p.editAllBuses = false;
    p.storedEditor.selectedBus = 6;
    // Place 3 + 6 = 9 is bus 6, the same bus the instrument has selected, so the other buses must
    // keep their delay.
    icons[kBoundIcon]->bindSlot(kAddress, -1, 3, 3 + 6);
    pressRemove(kBoundIcon);
    for (int32_t b = 0; b < BProgram::kBuses; ++b)
        EXPECT_EQ(p.buses[b].effectBlocks.slot(3) == nullptr, b == 6) << "bus " << b;

    // Hovering and hint requests take nothing out.
    fill();
    icons[kBoundIcon]->bindSlot(kAddress, 0, 2, 1);
    // The event goes straight to the handler with the remove switch's id, so only its kind sets it
    // apart from a press. False means the icon did not handle it.
    EXPECT_FALSE(icons[kBoundIcon]->onControlEvent(IFXIconForm::kRemoveId, QV::QGL::kHintRequestEvent, 0));
    EXPECT_NE(p.group(0)->insertEffects.slot(2), nullptr);
}

} // namespace
