// The button menus: the wrapper's resource (its versions, its entries
// mirrored in the model, cut and damaged records), picks coming back to
// the model and the caption, the silent index setter, where the menu opens
// in each placement mode, Esc, and the buttons a press opens it with.
#include "controls_form_support.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/menu_opening.h"

#include "ui/toolkit/resource_part.h"

#include "ui/window/screens.h"

#include "varave/gp/stream.h"

namespace {

using QV::QGL::MenuPath;
using QV::QGL::DETAIL::MenuEntry;

// The button lies at (100, 50, 180, 70) of the form, which the window shows
// at its client origin.
constexpr QV::GP::Rect kButton{100, 50, 180, 70};

// A wrapper's record: its switch part, then the wrapper's own fields.
struct WrapperRecord {
    uint32_t version = 1;
    uint8_t showSelection = 0;
    uint32_t menuVersion = 1;
    std::vector<const char*> entries{"A", nullptr, "B"}; // null: a separator
    int64_t count = -1; // the count written, -1 for the entries'

    std::vector<uint8_t> bytes() const
    {
        QV::QGL::SwitchControl button;
        button.setTextString("Menu");
        std::vector<uint8_t> out = qgl_test::writtenBytes(button);
        QV::GP::MemoryStream s;
        s.memoryStorage().open(QV::GP::kModeWrite, 64, 2.0f);
        s.writeUInt32(version);
        if (version >= 2)
            s.writeInt8(int8_t(showSelection));
        QV::QGL::Control menuPart;
        menuPart.writeResource(s);
        s.writeUInt32(menuVersion);
        s.writeUInt32(count >= 0 ? uint32_t(count) : uint32_t(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            s.writeInt8(entries[i] ? 0 : 1);
            if (entries[i]) {
                s.writeString(entries[i]);
                s.writeInt32(int32_t(10 + i));
            }
        }
        const uint8_t* data = s.memoryStorage().data();
        out.insert(out.end(), data, data + s.memoryStorage().position());
        return out;
    }
};

class ButtonMenuTest : public controlstest::ControlsFormTest {
protected:
    void SetUp() override
    {
        ControlsFormTest::SetUp();
        backend.headlessScreens().setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
        QV::UIA::rebuildScreenList();
    }
    void TearDown() override
    {
        setMenuPlacementMode(kButtonMenuPlacement);
        ControlsFormTest::TearDown();
    }
    ButtonMenuControlWrapper& addWrapper(const WrapperRecord& record = {})
    {
        auto made = std::make_unique<ButtonMenuControlWrapper>();
        EXPECT_TRUE(qgl_test::readBytes(*made, record.bytes()));
        ButtonMenuControlWrapper& wrapper = add(std::move(made), 60, kButton);
        wrapper.addListener(&heard);
        return wrapper;
    }
    // Releases the pointer on row `row` of the open menu's first level.
    void pickRow(ButtonMenuControl2& button, int32_t row)
    {
        EasyPopupMenuControl& drawn = button.menuControl();
        ASSERT_FALSE(drawn.levels().empty());
        const QV::QGL::DETAIL::StandardMenuControl& top = *drawn.levels()[0];
        const QV::QGL::MenuPoint at{top.position().x + 20, top.position().y + top.rowTop(row) + 5};
        QV::UIA::MouseEventData moved{at.x, at.y, 0};
        drawn.handleScreenMouse(QV::UIA::kMouseMoveEvent, at, reinterpret_cast<intptr_t>(&moved));
        QV::UIA::MouseButtonEventData up{at.x, at.y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
        drawn.handleScreenMouse(QV::UIA::kMouseButtonEvent, at, reinterpret_cast<intptr_t>(&up));
    }
    int32_t count(int32_t code) const { return int32_t(std::count(heard.codes.begin(), heard.codes.end(), code)); }

    qgl_test::Recorder heard;
};

TEST_F(ButtonMenuTest, TheResourcesEntriesBecomeTheModelAndTheFirstOneIsCurrent)
{
    ButtonMenuControlWrapper& wrapper = addWrapper();
    QV::QGL::PopupMenu& model = wrapper.model();
    ASSERT_EQ(model.itemCount(), 3);
    EXPECT_EQ(model.item(0)->text, "A");
    EXPECT_EQ(model.item(0)->id, 10);
    EXPECT_TRUE(model.item(1)->separator);
    EXPECT_EQ(model.item(2)->text, "B");
    EXPECT_EQ(wrapper.menuControl().childCount({}), 3);
    ASSERT_NE(wrapper.menuControl().currentEntry(), nullptr);
    EXPECT_EQ(wrapper.menuControl().currentEntry()->label, "A");
    EXPECT_EQ(wrapper.topLevelEntry(2)->label, "B");
    EXPECT_EQ(wrapper.topLevelEntry(3), nullptr);
    // Version 1 has no flag byte: the caption stays the switch's own.
    EXPECT_FALSE(wrapper.showsSelection());
    EXPECT_EQ(wrapper.text(), "Menu");

    WrapperRecord shown;
    shown.version = 2;
    shown.showSelection = 1;
    ButtonMenuControlWrapper withFlag;
    ASSERT_TRUE(qgl_test::readBytes(withFlag, shown.bytes()));
    EXPECT_TRUE(withFlag.showsSelection());
    EXPECT_EQ(withFlag.text(), "A");
    // Writing writes the switch part only.
    QV::QGL::SwitchControl plain;
    plain.setTextString("A");
    EXPECT_EQ(qgl_test::writtenBytes(withFlag).size(), qgl_test::writtenBytes(plain).size());
}

TEST_F(ButtonMenuTest, ALaterMenuVersionIsReportedAndReadOn)
{
    WrapperRecord later;
    later.menuVersion = 2;
    ButtonMenuControlWrapper wrapper;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(qgl_test::readBytes(wrapper, later.bytes()));
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("buttonmenucontrolwrapper"), std::string::npos) << reported;
    EXPECT_NE(reported.find("Invalid PopupMenu control resource version!"), std::string::npos) << reported;
    EXPECT_EQ(wrapper.model().itemCount(), 3);
}

TEST_F(ButtonMenuTest, ACutOrOvercountedRecordLeavesTheModelEmpty)
{
    const std::vector<uint8_t> bytes = WrapperRecord{}.bytes();
    const std::size_t switchPart = qgl_test::writtenBytes(QV::QGL::SwitchControl()).size();
    // Any cut after the switch part (which the switch's own reader checks).
    for (std::size_t cut = switchPart + 4; cut < bytes.size(); ++cut) {
        ButtonMenuControlWrapper wrapper;
        wrapper.model().addItem("old", nullptr, 1);
        EXPECT_FALSE(qgl_test::readBytes(wrapper, {bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)})) << cut;
        EXPECT_EQ(wrapper.model().itemCount(), 0) << cut;
        EXPECT_EQ(wrapper.menuControl().childCount({}), 0) << cut;
    }
    // A count beyond the bytes, and a text length beyond them.
    WrapperRecord many;
    many.count = 0x7FFFFFFF;
    ButtonMenuControlWrapper counted;
    EXPECT_FALSE(qgl_test::readBytes(counted, many.bytes()));
    EXPECT_EQ(counted.model().itemCount(), 0);
    std::vector<uint8_t> longText = WrapperRecord{}.bytes();
    // "B", the last entry: its separator byte, its length, "B", its id.
    qgl_test::put32(longText, longText.size() - (4 + 1 + 4), 0x10000);
    ButtonMenuControlWrapper lengthy;
    EXPECT_FALSE(qgl_test::readBytes(lengthy, longText));
    EXPECT_EQ(lengthy.model().itemCount(), 0);
}

TEST_F(ButtonMenuTest, PickingBSelectsItInTheModelTellsOnceAndShowsItsLabel)
{
    WrapperRecord shown;
    shown.version = 2;
    shown.showSelection = 1;
    ButtonMenuControlWrapper& wrapper = addWrapper(shown);
    struct Opening : QV::QGL::ControlListener {
        const QV::QGL::Control* menu = nullptr;
        bool onControlEvent(int32_t, int32_t code, intptr_t data) override
        {
            if (code == QV::QGL::PopupMenu::kChoiceMadeEvent)
                menu = reinterpret_cast<const ButtonMenuOpening*>(data)->menu;
            return false;
        }
    } opening;
    // The first listener that answers handles the opening: this one first.
    wrapper.removeListener(&heard);
    wrapper.addListener(&opening);
    wrapper.addListener(&heard);
    press(120, 60);
    ASSERT_TRUE(wrapper.isMenuOpen());
    EXPECT_EQ(opening.menu, &wrapper.model());
    EXPECT_EQ(count(QV::QGL::PopupMenu::kChoiceMadeEvent), 1);
    EXPECT_EQ(wrapper.pressedCount(), 1);
    release(120, 60); // the release of the opening press picks nothing

    pickRow(wrapper, 2);
    EXPECT_FALSE(wrapper.isMenuOpen());
    EXPECT_EQ(wrapper.model().selectedIndex(), 2);
    EXPECT_EQ(wrapper.selectedIndex(), 2);
    EXPECT_EQ(count(QV::QGL::kValueChangedEvent), 1);
    EXPECT_EQ(wrapper.text(), "B");
    EXPECT_EQ(wrapper.pressedCount(), 0);
    EXPECT_EQ(wrapper.selectedPath(), (MenuPath{2}));
    wrapper.removeListener(&opening);
}

TEST_F(ButtonMenuTest, SettingTheIndexShowsTheItemsDisplayTextAndTellsNobody)
{
    WrapperRecord shown;
    shown.version = 2;
    shown.showSelection = 1;
    ButtonMenuControlWrapper& wrapper = addWrapper(shown);
    wrapper.model().setItemText(2, "B", "Bee");
    wrapper.setSelectedIndex(2);
    EXPECT_EQ(wrapper.text(), "Bee");
    wrapper.model().setItemText(0, "A", "Ay");
    wrapper.setSelectedIndex(0);
    EXPECT_EQ(wrapper.text(), "Ay");
    EXPECT_EQ(wrapper.model().selectedIndex(), 0);
    EXPECT_TRUE(heard.codes.empty());
}

TEST_F(ButtonMenuTest, TheMenuOpensBelowOrOverTheButtonByThePlacementMode)
{
    ButtonMenuControlWrapper& wrapper = addWrapper();
    for (const int32_t mode : {1, 0}) {
        setMenuPlacementMode(mode);
        press(120, 60);
        ASSERT_TRUE(wrapper.isMenuOpen()) << mode;
        const QV::QGL::MenuPoint corner = frame->clientToScreen({96, mode == 1 ? 66 : 46});
        EXPECT_EQ(wrapper.menuControl().levels()[0]->position(), (QV::QGL::MenuPoint{corner.x - 4, corner.y - 4}))
            << mode;
        // Esc closes it and tells nothing.
        const QV::UIA::KeyEventData esc{QV::UIA::KeyCode::Esc, -1, true};
        EXPECT_TRUE(wrapper.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&esc)));
        EXPECT_FALSE(wrapper.isMenuOpen());
        EXPECT_FALSE(wrapper.menuControl().isAttached());
        EXPECT_EQ(wrapper.pressedCount(), 0);
        release(120, 60);
    }
    EXPECT_EQ(count(QV::QGL::kValueChangedEvent), 0);
}

// A button near the screen's bottom: its list opens above it, its bottom
// on the button's top edge, instead of being pushed up over the button.
// Without room above either, it stays inside the screen.
TEST_F(ButtonMenuTest, AMenuWithoutRoomBelowItsButtonOpensAboveIt)
{
    ButtonMenuControlWrapper& wrapper = addWrapper();
    const QV::QGL::MenuPoint top = frame->clientToScreen({kButton.left, kButton.top});
    const QV::QGL::MenuPoint bottom = frame->clientToScreen({kButton.left, kButton.bottom});
    for (const int32_t screenTop : {0, top.y - 20}) {
        SCOPED_TRACE(screenTop);
        const QV::GP::Rect screen{0, screenTop, 1920, bottom.y + 10};
        backend.headlessScreens().setMonitors({{screen, screen}});
        QV::UIA::rebuildScreenList();
        press(120, 60);
        ASSERT_TRUE(wrapper.isMenuOpen());
        const QV::QGL::DETAIL::StandardMenuControl& level = *wrapper.menuControl().levels()[0];
        ASSERT_GT(level.height(), 20);
        if (screenTop == 0)
            EXPECT_EQ(level.position().y + level.height(), top.y) << "above the button";
        else
            EXPECT_EQ(level.position().y + level.height(), bottom.y + 10) << "no room above: the screen's bottom";
        const QV::UIA::KeyEventData esc{QV::UIA::KeyCode::Esc, -1, true};
        wrapper.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&esc));
        release(120, 60);
    }
    // A menu opened at a point of its own (not from the button) is only
    // kept inside the screen, as before.
    ASSERT_TRUE(openMenuAt(wrapper.menuControl(), *form, kButton.left, kButton.bottom));
    const QV::QGL::DETAIL::StandardMenuControl& level = *wrapper.menuControl().levels()[0];
    EXPECT_EQ(level.position().y + level.height(), bottom.y + 10);
    closeMenu(wrapper.menuControl());
}

TEST_F(ButtonMenuTest, APlainButtonMenuOpensOnlyForItsButtonsAndTellsThePickedPath)
{
    ButtonMenuControl2& button = add(std::make_unique<ButtonMenuControl2>(), 61, kButton);
    button.addListener(&heard);
    button.menuControl().addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>("One", 1));
    button.menuControl().addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>("Two", 2));
    button.setShowSelection(true);
    EXPECT_TRUE(button.leftButtonOnly());
    mouse(120, 60, QV::UIA::kMousePress, QV::UIA::MouseButton::Right);
    EXPECT_FALSE(button.isMenuOpen());
    EXPECT_TRUE(heard.codes.empty());
    mouse(120, 60, QV::UIA::kMouseRelease, QV::UIA::MouseButton::Right);

    press(120, 60);
    ASSERT_TRUE(button.isMenuOpen());
    release(120, 60);
    struct Picked : QV::QGL::ControlListener {
        MenuPath path;
        bool onControlEvent(int32_t, int32_t code, intptr_t data) override
        {
            if (code == QV::QGL::kValueChangedEvent)
                path = *reinterpret_cast<const MenuPath*>(reinterpret_cast<const ButtonMenuNotice*>(data)->data);
            return false;
        }
    } picked;
    button.addListener(&picked);
    pickRow(button, 1);
    EXPECT_EQ(picked.path, (MenuPath{1}));
    EXPECT_EQ(button.text(), "Two");
    EXPECT_EQ(count(QV::QGL::kValueChangedEvent), 1);
    // A click alone sends no value change.
    EXPECT_FALSE(button.notifies());
    button.removeListener(&picked);

    button.setLeftButtonOnly(false);
    mouse(120, 60, QV::UIA::kMousePress, QV::UIA::MouseButton::Right);
    EXPECT_TRUE(button.isMenuOpen());
}

} // namespace
