// The mapping and loop editor popups from their form resources over a real
// form manager: sizes read from the stored preferences and clamped there,
// the size menu's items, a pick resizing at once and stored, the close
// button hiding the window and calling the owner, hints reaching the main
// window, and a hosted panel told about the popup.
#include "ui/mainwindow/editor_popups.h"

#include "app/tests/app_test_support.h"
#include "app/panels/sample_editor_module.h"

#include "ui/controls/button_menu.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/window/window_impl.h"

#include "engine/settings/preferences.h"
#include "platform/registry/registry_store.h"
#include "platform/window/window_styles.h"
#include "varave/gp/registry.h"

#include "testsupport/test_support.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class EditorPopupTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        // A settings store of the test's own, read and written as the
        // program's start and exit do.
        oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        ::setenv("XDG_CONFIG_HOME", (settings.path() / "config").c_str(), 1);
        platform::registry::closeStore();
        preferencesPrefix.clear();
        ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
        make();
    }
    void TearDown() override
    {
        popup.reset();
        QV::GP::closeRegistry();
        platform::registry::closeStore();
        ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        FormManagerTest::TearDown();
    }
    template <class Popup>
    Popup& makePopup()
    {
        auto* made = new Popup(&resources, nullptr, manager->editContext());
        popup.reset(made);
        made->setCloseCallback(
            [](void* data) { ++static_cast<EditorPopupTest*>(data)->closes; }, this);
        return *made;
    }
    QV::UIA::Size windowSize() const { return popup->getSize(true); }
    // Picks the slot in the size menu as a click on its row does.
    void pick(int32_t slot)
    {
        ButtonMenuControlWrapper* menu = popup->sizeMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->openMenu());
        EasyPopupMenuControl& drawn = menu->menuControl();
        ASSERT_FALSE(drawn.levels().empty());
        const auto& top = *drawn.levels()[0];
        const QV::QGL::MenuPoint at{top.position().x + 20, top.position().y + top.rowTop(slot) + 5};
        QV::UIA::MouseEventData moved{at.x, at.y, 0};
        drawn.handleScreenMouse(QV::UIA::kMouseMoveEvent, at, reinterpret_cast<intptr_t>(&moved));
        QV::UIA::MouseButtonEventData up{at.x, at.y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
        drawn.handleScreenMouse(QV::UIA::kMouseButtonEvent, at, reinterpret_cast<intptr_t>(&up));
    }
    void closeByWindow() { backend.windows().sendMessage(popup->getHandle(), platform::window::WM_CLOSE, 0, 0); }
    static std::string itemTexts(ButtonMenuControlWrapper& menu)
    {
        std::string out;
        for (int32_t i = 0; i < menu.model().itemCount(); ++i)
            out += menu.model().item(i)->text + "|";
        return out;
    }

    zt::TempDir settings;
    std::string oldConfig;
    std::unique_ptr<EditorPopup> popup;
    int32_t closes = 0;
};

TEST_F(EditorPopupTest, StoredSizesAreClampedWhereTheyAreRead)
{
    // As a user's settings might hold them; the start reads them.
    ASSERT_TRUE(writePreferenceInt("mapPopupWidth_A", 300));
    ASSERT_TRUE(writePreferenceInt("mapPopupHeight_A", 5000));
    ASSERT_TRUE(writePreferenceInt("lastViewSizeMapPopup", -1));
    ASSERT_TRUE(writePreferenceInt("lastViewSizeSamplePopup", 7));
    LoadPreferences(0);
    MapPopup& map = makePopup<MapPopup>();
    EXPECT_EQ(map.chosenSize(), 0);
    map.showPopup(true);
    EXPECT_EQ(windowSize().x, 619);
    EXPECT_EQ(windowSize().y, 1200);
    ASSERT_NE(map.sizeMenu(), nullptr);
    EXPECT_EQ(map.sizeMenu()->model().item(0)->text, "size A (619 x 1200)");
    SamplePopup& sample = makePopup<SamplePopup>();
    EXPECT_EQ(sample.chosenSize(), 2);
    sample.showPopup(true);
    EXPECT_EQ(windowSize().x, 1024);
    EXPECT_EQ(windowSize().y, 700);

    // Values out of range in memory read the same way, each to its
    // popup's own limits, and stay as they are.
    const struct {
        int32_t Preferences::*field;
        int32_t value;
        bool map;
        int32_t slot;
        QV::UIA::Size size;
    } cases[] = {
        {&Preferences::mapPopupHeight_B, 100, true, 1, {800, 353}},
        {&Preferences::samplePopupHeight_B, 100, false, 1, {800, 364}},
        {&Preferences::samplePopupWidth_C, 9000, false, 2, {1600, 700}},
        {&Preferences::lastViewSizeMapPopup, 7, true, 2, {1024, 700}},
    };
    for (const auto& c : cases) {
        const Preferences saved = gPreferences;
        gPreferences.*(c.field) = c.value;
        EditorPopup& one = c.map ? static_cast<EditorPopup&>(makePopup<MapPopup>())
                                 : static_cast<EditorPopup&>(makePopup<SamplePopup>());
        const QV::UIA::Size size = one.slotSize(c.slot);
        EXPECT_EQ(size.x, c.size.x) << c.value;
        EXPECT_EQ(size.y, c.size.y) << c.value;
        EXPECT_EQ(gPreferences.*(c.field), c.value) << "reading leaves the value as stored";
        gPreferences = saved;
    }
}

TEST_F(EditorPopupTest, TheFormsGiveTitlesMenusAndTheDefaultSizes)
{
    MapPopup& map = makePopup<MapPopup>();
    EXPECT_EQ(backend.windows().getWindowText(map.getHandle()), "Mapping Editor");
    EXPECT_EQ(map.form().resourceId(), MapPopup::kFormId);
    EXPECT_EQ(map.form().width(), 633);
    EXPECT_EQ(map.form().height(), 352);
    ASSERT_NE(map.sizeMenu(), nullptr);
    EXPECT_EQ(map.sizeMenu()->id(), 28);
    EXPECT_EQ(itemTexts(*map.sizeMenu()), "size A (633 x 353)|size B (800 x 600)|size C (1024 x 700)|");
    EXPECT_EQ(map.sizeMenu()->text(), "size A");
    EXPECT_FALSE(map.isVisible()) << "made hidden";
    map.showPopup(true);
    EXPECT_TRUE(map.isVisible());
    EXPECT_EQ(windowSize().x, 633);
    EXPECT_EQ(windowSize().y, 353);

    SamplePopup& sample = makePopup<SamplePopup>();
    EXPECT_EQ(backend.windows().getWindowText(sample.getHandle()), "Loop Editor");
    EXPECT_EQ(sample.form().height(), 364);
    ASSERT_NE(sample.sizeMenu(), nullptr);
    EXPECT_EQ(sample.sizeMenu()->id(), 32);
    EXPECT_EQ(itemTexts(*sample.sizeMenu()), "size A (619 x 364)|size B (800 x 600)|size C (1024 x 700)|");
    // The host holds the wave editor, prepared for the popup, at its size.
    ASSERT_NE(sample.panelHost(), nullptr);
    auto* editor = dynamic_cast<SampleEditorModule*>(sample.panel());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->inPopup());
    EXPECT_EQ(editor->width(), 633);
    EXPECT_EQ(editor->height(), 364);
}

TEST_F(EditorPopupTest, SizeBResizesAtOnceAndIsStored)
{
    MapPopup& map = makePopup<MapPopup>();
    map.showPopup(true);
    ASSERT_NO_FATAL_FAILURE(pick(1));
    EXPECT_EQ(windowSize().x, 800);
    EXPECT_EQ(windowSize().y, 600);
    EXPECT_EQ(map.sizeMenu()->text(), "size B");
    // The form, the host and the empty panel follow the window.
    EXPECT_EQ(map.form().width(), 800);
    EXPECT_EQ(map.panelHost()->height(), 600);
    EXPECT_EQ(map.panel()->width(), 800);
    // The size menu keeps to the right edge.
    EXPECT_EQ(map.sizeMenu()->rect().right, 625 + 800 - 633);
    // What the program's exit writes holds the choice.
    SavePreferences(0);
    int32_t stored = -1;
    EXPECT_TRUE(readPreferenceInt("lastViewSizeMapPopup", 0, stored));
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(gPreferences.lastViewSizeSamplePopup, 0) << "the other popup's choice is its own";
}

TEST_F(EditorPopupTest, TheCloseButtonHidesAndCallsTheOwnerAndShowingRestoresTheChosenSize)
{
    gPreferences.lastViewSizeMapPopup = 2;
    MapPopup& map = makePopup<MapPopup>();
    map.showPopup(true);
    ASSERT_TRUE(map.panelHost()->isVisible());
    // The user drags the window smaller, then closes it.
    map.setSize({700, 400}, true);
    ASSERT_EQ(windowSize().x, 700);
    closeByWindow();
    EXPECT_EQ(closes, 1);
    EXPECT_NE(map.getHandle(), platform::window::kNoWindow) << "the window is kept";
    EXPECT_FALSE(map.isVisible());
    EXPECT_FALSE(map.panelHost()->isVisible());
    map.showPopup(true);
    EXPECT_TRUE(map.isVisible());
    EXPECT_TRUE(map.panelHost()->isVisible());
    EXPECT_EQ(windowSize().x, 1024);
    EXPECT_EQ(windowSize().y, 700);
    map.showPopup(false);
    EXPECT_FALSE(map.isVisible());
    EXPECT_EQ(closes, 1) << "hiding by the owner calls nobody";
}

TEST_F(EditorPopupTest, HintsOfTheControlsInsideGoToTheMainWindow)
{
    MapPopup& map = makePopup<MapPopup>();
    map.showPopup(true);
    ButtonMenuControlWrapper* menu = map.sizeMenu();
    ASSERT_NE(menu, nullptr);
    menu->setHintKey("MAPPOPUP_SIZE");
    ASSERT_TRUE(manager->infoBar()->helpText().empty());
    // The pointer comes onto the size menu.
    QV::UIA::MouseEventData over{(menu->rect().left + menu->rect().right) / 2, menu->rect().top + 4, 0};
    map.hintManager().handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&over));
    EXPECT_EQ(manager->infoBar()->helpText(), "MAPPOPUP_SIZE");
    // The hint window the popup shows is the main window's.
    QV::QGL::LabelControl hint;
    hint.setRect({10, 10, 80, 24});
    map.hintManager().showHint(hint);
    EXPECT_EQ(manager->hintControl(), &hint);
    EXPECT_EQ(map.hintManager().hintWindow(), nullptr) << "no hint window of its own";
    map.hintManager().hideHint();
    EXPECT_EQ(manager->hintControl(), nullptr);
    map.hintManager().setHintsOn(false);
    EXPECT_TRUE(manager->infoBar()->helpText().empty());
}

class EditorPopupPanelTest : public EditorPopupTest {};

// The program's wave editor fills the loop editor popup: prepared for it
// (its close button and title hidden), bound to the main window's edit
// context, and sized with the popup.
TEST_F(EditorPopupPanelTest, TheWaveEditorIsPreparedAndFollowsThePopupsSize)
{
    SamplePopup& popup = makePopup<SamplePopup>();
    auto* panel = dynamic_cast<SampleEditorModule*>(popup.panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->inPopup());
    for (int32_t id : {SampleEditorModule::kCloseSwitch, SampleEditorModule::kTitleLabel})
        if (QV::QGL::Control* c = static_cast<QV::QGL::Form*>(panel)->findControl(id))
            EXPECT_FALSE(c->isVisible()) << id;
    EXPECT_EQ(panel->formManager(), manager.get()) << "bound to the main window's edit context";
    popup.showPopup(true);
    ASSERT_NO_FATAL_FAILURE(pick(2));
    EXPECT_EQ(popup.panelHost()->width(), 1024);
    closeByWindow();
    EXPECT_EQ(closes, 1);
}

} // namespace
