// The browser's modules tab as the program makes it: the main window's form
// manager with the program's panels on the headless window layer, the
// browser container (form 128) from the program's resources, and its
// modules tab, which the container creates hidden and which these tests
// show by enabling its host. The categories and groups, the stored choices
// after a restart, the pane layout and the separator's limits, the rows'
// selection and their drag onto a drop target.
#include "ui/browser/browser_view_modules.h"

#include "ui/browser/browser_container.h"
#include "ui/browser/browser_module_info.h"
#include "ui/browser/effect_slot_icon.h"
#include "ui/browser/module_categories.h"
#include "ui/browser/module_list.h"

#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"

#include "engine/modulation/module_naming.h"
#include "engine/settings/preferences.h"

#include "ui/controls/drop_payloads.h"
#include "ui/controls/multi_line_text_edit.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/tests/toolkit_window_support.h"
#include "ui/window/drag_drop.h"
#include "ui/window/window_description.h"
#include "ui/window/window_events.h"

#include "platform/headless/headless_services.h"
#include "platform/registry/registry_store.h"
#include "platform/window/drag_drop.h"
#include "testsupport/test_support.h"
#include "varave/gp/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

namespace pw = platform::window;
using platform::headless::DragInput;

constexpr int32_t kWindowWidth = 959;
constexpr int32_t kWindowHeight = 640;
// Where the drop target lies in the main window (over the rack).
constexpr int32_t kTargetX = 600;
constexpr int32_t kTargetY = 300;
// The rows' looks, as forms 124 and 126 hold them.
constexpr uint32_t kRowPlate = 0xFF22272Cu;
// The pixel tests compare these looks for equality with single points of the back buffer, so a
// sampled point must lie on the bare plate or strip, clear of the row's text and icon.
constexpr uint32_t kSelectedPlate = 0xFF343B43u;
constexpr uint32_t kSelectedMarker = 0xFFFD8C43u;
constexpr uint32_t kCategoryPlate = 0xFF2A3036u;

// A control of another window that takes module drags and reads them as
// the program's parameter controls do.
class ModuleDropTarget : public QV::QGL::Control {
public:
    // An event target apart from the control, whose address is what an accepted drag is given. It
    // forwards only to take, so it reacts to the drop itself and not to further drag-over events.
    class Receiver : public QV::UIA::EventTarget {
    public:
        explicit Receiver(ModuleDropTarget& owner) : owner_(owner) {}
        bool handleEvent(int32_t code, intptr_t data) override { return owner_.take(code, data); }

    private:
        ModuleDropTarget& owner_;
    };
    // The receiver just keeps the reference and calls nothing on its owner here, which matters
    // because `dropped` is built after it.
    ModuleDropTarget() : receiver(*this) {}
    // The destructor's body runs before the members are destroyed, so the receiver's address is
    // still valid when the window layer is told to forget it. Without this call a later event
    // could reach a destroyed object.
    ~ModuleDropTarget() override { QV::UIA::forgetDropTarget(&receiver); }
    bool handleEvent(int32_t code, intptr_t data) override
    {
        if (code == QV::UIA::kDragOverEvent && data) {
            auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
            // This code is the module's and hides the event's code inside the block. After the
            // block `code` is the event again, so a drag that can't be read goes on to take, which
            // declines it, and then to the base class.
            int32_t code = 0;
            if (readModuleDrop(drag, code)) {
                // Names the receiver as the drop's target and offers a copy; a drag whose data
                // holds no module is not accepted here.
                drag.acceptDrop(&receiver, pw::DROPEFFECT_COPY);
                return true;
            }
        }
        return take(code, data) || Control::handleEvent(code, data);
    }
    // Shared by the control and its receiver. A drop event with data counts as handled even if no
    // module can be read from it, but only a readable one is recorded, so `dropped` holds real
    // module ids and its size tells how many drops succeeded.
    bool take(int32_t code, intptr_t data)
    {
        if (code != QV::UIA::kDropEvent || !data)
            return false;
        int32_t module = 0;
        if (readModuleDrop(*reinterpret_cast<const QV::UIA::DragDropData*>(data), module))
            dropped.push_back(module);
        return true;
    }
    Receiver receiver;
    std::vector<int32_t> dropped;
};

class ModulesTab : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        // A fatal assertion in the base's SetUp ends only that function, so the failure has to be
        // asked for here before anything is built on it.
        if (HasFatalFailure())
            return;
        registerDropFormats();
        // A settings store of the test's own, read and written as the
        // program's start and exit do.
        oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        ::setenv("XDG_CONFIG_HOME", (settings.path() / "config").c_str(), 1);
        // The store is closed once the variable names the test's folder, so that opening the
        // registry below starts from that folder and not from a store opened earlier.
        platform::registry::closeStore();
        preferencesPrefix.clear();
        ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
        // The program's first start: nothing stored yet.
        gPreferences.lastBrowserView3SubItem = 1;
        // gPreferences is a global that outlives each test. Setting the tab's fields here keeps a
        // group clicked in one test from becoming the starting choice of the next.
        gPreferences.lastBrowserView3SubSubItem_1 = 0;
        gPreferences.lastBrowserView3SubSubItem_2 = 0;
        gPreferences.browserViewModules_InfoVisible = true;
    }
    void TearDown() override
    {
        // The window goes first, while the registry is open and the base's fixture still stands.
        // Left to its destructor, the frame would live on until the fixture object is destroyed,
        // after both are gone.
        closeWindow();
        QV::GP::closeRegistry();
        platform::registry::closeStore();
        ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        FormManagerTest::TearDown();
    }
    // The main window as the program opens it, with its browser.
    void openWindow()
    {
        // Closing first lets a test call this again to play a restart with the preferences as they
        // now are. The assertions below end only this function, so a caller has to check
        // HasFatalFailure before using the view.
        closeWindow();
        engine = std::make_unique<BEngine>();
        manager.reset(new apptest::TestFormManager(hooks, makeProgramPanels));
        // Resources and engine are handed over before open, and the engine learns its manager as
        // well, so both sides are connected by the time the panels are opened.
        manager->setResourceManager(&resources);
        engine->setFormManager(manager.get());
        manager->setEngine(engine.get());
        manager->open();
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        QV::UIA::WindowDescription description;
        description.flags = QV::UIA::WindowDescription::kPositionGiven | QV::UIA::WindowDescription::kSizeGiven;
        description.style |= QV::UIA::WindowDescription::kAcceptsDrops;
        description.right = kWindowWidth;
        description.bottom = kWindowHeight;
        ASSERT_TRUE(frame->open(description));
        // With the window placed at 0, 0 the positions in a drag script are the same numbers as
        // window coordinates, and the drag test uses them without conversion.
        backend.headlessDragDrop().setWindowRect(frame->getHandle(), {0, 0, kWindowWidth, kWindowHeight});
        container = dynamic_cast<BrowserContainerForm*>(manager->browser());
        ASSERT_NE(container, nullptr);
        auto* host = dynamic_cast<BrowserViewSubFormControl*>(
            static_cast<QV::QGL::Form*>(container)->findControl(BrowserContainerForm::kModulesHost));
        ASSERT_NE(host, nullptr);
        modulesHost = host;
        view = dynamic_cast<BrowserViewModules*>(host->view());
        ASSERT_NE(view, nullptr) << "the program registers the modules tab's class";
        // List and pane are checked once here, which is why the tests dereference both without
        // asking again.
        ASSERT_NE(view->list(), nullptr);
        ASSERT_NE(view->info(), nullptr);
    }
    // Takes things down from the user to the used. The raw pointers are cleared, then the frame
    // goes because it was built on the manager, then the manager because it was given the engine.
    // The manager is told to drop its hosting frame, which no longer exists by then. On the first
    // call all of them are empty, hence the check on the manager.
    void closeWindow()
    {
        view = nullptr;
        container = nullptr;
        frame.reset();
        if (manager)
            manager->setHostingFrame(nullptr);
        manager.reset();
        engine.reset();
    }
    // What a user with the tab reachable sees: its host shown in place of
    // the current tab's, and the tab initialised as the container does on
    // a first selection.
    void showTab()
    {
        for (int32_t i = 0; i < BrowserContainerForm::kTabCount; ++i)
            if (BrowserViewSubFormControl* other = container->host(i)) {
                // A tab without a host gives null and is passed over. The modules host is shown
                // after the loop, so it ends up visible even if the loop has just hidden it.
                other->setVisible(false);
                other->setEnabled(false);
            }
        modulesHost->setVisible(true);
        modulesHost->setEnabled(true);
        view->initView();
    }
    // A point of the view in the window.
    QV::UIA::Point inView(int32_t x, int32_t y) const
    {
        int32_t wx = x, wy = y;
        // toWindow changes both coordinates in place.
        view->toWindow(wx, wy);
        return {wx, wy};
    }
    // The centre of a control of the view, in the window.
    QV::UIA::Point centreOf(const QV::QGL::Control& control) const
    {
        // The rectangle is read as view coordinates, so this fits controls placed directly in the
        // view. A point in a list row needs inRow, which converts through the list.
        const QV::QGL::Rect& r = control.rect();
        return inView((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Sends a left-button event straight to the form manager. The event is a local passed by
    // address, so it is valid only during the call. Moves leave `action` at 0; press and release
    // are told apart by it.
    void mouse(int32_t code, QV::UIA::Point at, int32_t action = 0)
    {
        QV::UIA::MouseButtonEventData event;
        event.x = at.x;
        event.y = at.y;
        event.button = QV::UIA::MouseButton::Left;
        event.action = action;
        manager->handleEvent(code, reinterpret_cast<intptr_t>(&event));
    }
    void click(const QV::QGL::Control& control)
    {
        mouse(QV::UIA::kMouseButtonEvent, centreOf(control), QV::UIA::kMousePress);
        // The centre is worked out again for the release, so if the press has moved the control
        // the release still lands inside it.
        mouse(QV::UIA::kMouseButtonEvent, centreOf(control), QV::UIA::kMouseRelease);
    }
    // A point of row `row` of the list, in the window.
    QV::UIA::Point inRow(int32_t row, int32_t dx = 60, int32_t dy = 20) const
    {
        // The row must exist, as its host is used unchecked. Its rectangle is relative to the
        // list, so the list does the conversion. The default offset of 60, 20 lies to the right of
        // the icon.
        const QV::QGL::Rect& r = view->list()->rowHost(row)->rect();
        int32_t x = r.left + dx, y = r.top + dy;
        view->list()->toWindow(x, y);
        return {x, y};
    }
    uint32_t shownAt(QV::UIA::Point at)
    {
        // The tick makes the frame bring its back buffer up to date before the pixel is read. Code
        // that scans many pixels calls this once for any point and then reads the buffer directly.
        frame->handleEvent(QV::QGL::kTimerTickEvent, 0);
        return frame->backBuffer().at(at.x, at.y);
    }

    zt::TempDir settings;
    std::string oldConfig;
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;
    // These three point into the open window and own nothing. Each openWindow replaces them, so a
    // copy kept across a restart would dangle.
    BrowserContainerForm* container = nullptr;
    BrowserViewSubFormControl* modulesHost = nullptr;
    BrowserViewModules* view = nullptr;
};

// showTab is deliberately not called: the tab is examined as the container leaves it, with its
// list filled, the first row selected and the pane set, though nothing of it is on show.
TEST_F(ModulesTab, TheContainerMakesTheTabHiddenWithTheProgramsListAndPane)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(modulesHost->isVisible());
    EXPECT_FALSE(modulesHost->isEnabled());
    const QV::QGL::Control* button
        = static_cast<QV::QGL::Form*>(container)->findControl(BrowserContainerForm::kModulesButton);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(view->resourceId(), BrowserViewModules::kFormId);

    // The stored default: the first filter group, its first row selected
    // (form 126) and its information shown.
    ModuleList& list = *view->list();
    EXPECT_EQ(list.resourceId(), ModuleList::kFormId);
    EXPECT_EQ(view->category(), kModuleCategoryFilters);
    EXPECT_EQ(list.code(), 1);
    const std::vector<int32_t> ids = moduleCategoryClassIds(1);
    ASSERT_EQ(list.rowCount(), int32_t(ids.size()));
    EXPECT_EQ(list.selectedRow(), 0);
    for (int32_t i = 0; i < list.rowCount(); ++i) {
        ModuleFormSubFormControl* host = list.rowHost(i);
        ASSERT_NE(host, nullptr);
        ASSERT_NE(host->row(), nullptr) << "the rows' class is the program's";
        // Selection is a change of form: the selected row uses one resource and the others
        // another, so the resource id alone tells which row is selected.
        EXPECT_EQ(host->row()->resourceId(), i == 0 ? ModuleForm::kSelectedFormId : ModuleForm::kFormId) << i;
        ASSERT_NE(host->row()->nameLabel(), nullptr);
        EXPECT_EQ(host->row()->nameLabel()->text(), moduleRowName(1, ids[std::size_t(i)]));
        ASSERT_NE(host->row()->icon(), nullptr) << "each row shows an effect slot icon";
        EXPECT_EQ(host->row()->icon()->moduleClass(), ids[std::size_t(i)]);
        EXPECT_TRUE(host->row()->icon()->highlighted());
    }
    BrowserModuleInfo& info = *view->info();
    EXPECT_EQ(info.resourceId(), BrowserModuleInfo::kFormId);
    ASSERT_NE(info.titleLabel(), nullptr);
    EXPECT_EQ(info.titleLabel()->text(), moduleInfoTitle(ids[0]));
    EXPECT_NE(info.titleLabel()->text().find(" ("), std::string::npos) << "class and subtype";
    EXPECT_FALSE(info.descriptionText().empty()) << "the module's help text";
    ASSERT_NE(info.linkSwitch(), nullptr);
    EXPECT_FALSE(info.linkSwitch()->isVisible()) << "the tab passes no link";
}

TEST_F(ModulesTab, StoredChoicesComeBackInRangeAfterARestart)
{
    // A stored category outside 0 to 2 is brought to the nearer end: 5 becomes 2, the modulators,
    // and -1 becomes 0, the effects. The list's code is then 1 plus the group for filters, 10 plus
    // the group for modulators and a fixed 9 for effects, which have no groups to show.
    struct Case {
        int32_t storedCategory;
        int32_t category;
        int32_t code;
        int32_t groupsShown;
    };
    // Stored values as a previous run left them, read at the start.
    for (const Case c : {Case{5, kModuleCategoryModulators, 10, 4}, Case{-1, kModuleCategoryEffects, 9, 0},
                         Case{1, kModuleCategoryFilters, 1, 7}}) {
        // The values are written to the store rather than to gPreferences, so that they take the
        // whole way through LoadPreferences to the tab.
        writePreferenceInt("lastBrowserView3SubItem", c.storedCategory);
        writePreferenceInt("lastBrowserView3SubSubItem_1", 0);
        LoadPreferences(0);
        // Set after loading, which could replace it, and before openWindow makes the engine.
        gPreferences.numCPUsInUse = 1;
        openWindow();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(view->category(), c.category) << c.storedCategory;
        EXPECT_EQ(view->list()->code(), c.code) << c.storedCategory;
        int32_t shown = 0;
        for (int32_t g = 0; g < BrowserViewModules::kGroupCount; ++g)
            shown += view->groupButton(g)->isVisible() && view->groupButton(g)->isEnabled();
        EXPECT_EQ(shown, c.groupsShown) << c.storedCategory;
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(view->categoryButton(i)->fontId(),
                      i == c.category ? BrowserViewModules::kCurrentFont : BrowserViewModules::kOtherFont)
                << c.storedCategory << " " << i;
    }

    // The user picks the EQ group; the program ends and starts again.
    showTab();
    // The loop's last case has left the filters chosen, which this click relies on, as the buttons
    // serve whichever category is current. Button 6 gives code 1 + 6 = 7.
    click(*view->groupButton(6));
    EXPECT_EQ(view->list()->code(), 7);
    SavePreferences(0);
    // Resetting to defaults stands in for the end of the program: a 6 found after the next load
    // can only have come from the store.
    gPreferences = Preferences{};
    LoadPreferences(0);
    gPreferences.numCPUsInUse = 1;
    EXPECT_EQ(gPreferences.lastBrowserView3SubSubItem_1, 6);
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(view->filterGroup(), 6);
    EXPECT_EQ(view->list()->code(), 7) << "the EQ group";
    for (int32_t g = 0; g < BrowserViewModules::kGroupCount; ++g)
        EXPECT_EQ(view->groupButton(g)->value(), g == 6 ? 1 : 0) << g;
    // The class id is the filter class with the type in its low byte: 0x40800 + 91 is 0x4085B.
    EXPECT_EQ(view->list()->rowClassId(0), 0x40800 + 91);
}

TEST_F(ModulesTab, TheSwitchesChooseCategoryAndGroupAndCaptionTheGroups)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    showTab();
    click(*view->categoryButton(kModuleCategoryEffects));
    // The click writes the preference at once; no closing of the window or saving is needed for it
    // to show in gPreferences.
    EXPECT_EQ(gPreferences.lastBrowserView3SubItem, kModuleCategoryEffects);
    EXPECT_EQ(view->list()->code(), 9);
    EXPECT_EQ(view->list()->rowCount(), 29);
    for (int32_t g = 0; g < BrowserViewModules::kGroupCount; ++g)
        EXPECT_FALSE(view->groupButton(g)->isVisible()) << g;
    // With no groups the list moves up into their place, 3 below the category row. With groups it
    // starts 3 below the group row, as checked further down.
    EXPECT_EQ(view->listHost()->rect().top, view->categoryButton(0)->rect().bottom + 3) << "no group row";

    click(*view->categoryButton(kModuleCategoryModulators));
    EXPECT_EQ(view->visibleGroupButtons(), 4);
    const char* captions[] = {"Envelopes", "LFOs", "Other", "External"};
    for (int32_t g = 0; g < 4; ++g) {
        EXPECT_TRUE(view->groupButton(g)->isVisible()) << g;
        EXPECT_EQ(view->groupButton(g)->text(), captions[g]);
    }
    EXPECT_FALSE(view->groupButton(4)->isVisible());
    // The end pictures follow the number of buttons in use, not fixed buttons: button 3 closes the
    // row while four are shown, and button 6 does so for seven.
    EXPECT_EQ(view->groupButton(0)->pictureId(), BrowserViewModules::kFirstGroupPicture);
    EXPECT_EQ(view->groupButton(1)->pictureId(), BrowserViewModules::kMiddleGroupPicture);
    EXPECT_EQ(view->groupButton(3)->pictureId(), BrowserViewModules::kLastGroupPicture);
    // Four buttons share the row the seven shared.
    EXPECT_EQ(view->groupButton(3)->rect().right, view->width() - 6);
    click(*view->groupButton(1));
    // Modulators and filters keep their groups in separate preferences. Choosing modulator group 1
    // here leaves the filters at group 0, so returning to them below gives code 1 again.
    EXPECT_EQ(gPreferences.lastBrowserView3SubSubItem_2, 1);
    EXPECT_EQ(view->list()->code(), 11);
    EXPECT_EQ(view->groupButton(1)->value(), 1);
    EXPECT_EQ(view->groupButton(0)->value(), 0);
    EXPECT_EQ(view->listHost()->rect().top, view->groupButton(0)->rect().bottom + 3);

    click(*view->categoryButton(kModuleCategoryFilters));
    EXPECT_EQ(view->visibleGroupButtons(), 7);
    EXPECT_EQ(view->list()->code(), 1) << "the filter group kept its own choice";
    EXPECT_EQ(view->groupButton(6)->pictureId(), BrowserViewModules::kLastGroupPicture);
    // Seven buttons in a view about 326 wide: under 60 each, short captions.
    ASSERT_LT(view->groupButton(0)->width(), 60);
    EXPECT_EQ(view->groupButton(0)->text(), "LP");
    EXPECT_EQ(view->groupButton(6)->text(), "EQ");
    // Resizing the host alone has to lay out the view again and choose the captions anew. Seven
    // buttons sharing 900 get well over 110 each, enough for the long captions.
    modulesHost->setRect({0, 0, 900, modulesHost->height()});
    ASSERT_GT(view->groupButton(0)->width(), 110);
    EXPECT_EQ(view->groupButton(2)->text(), "Band Pass/Reject Flt.");
    EXPECT_EQ(view->groupButton(6)->text(), "Equalisers");
}

TEST_F(ModulesTab, WithoutInformationTheListFillsTheHeightBelowTheHeader)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    showTab();
    const int32_t h = view->height();
    const int32_t top = view->listTop();
    ASSERT_NE(view->infoHost(), nullptr);
    EXPECT_TRUE(view->infoHost()->isVisible());
    // Below the list there must be room for at least the pane's 64 and the margin of 8; the strict
    // comparison leaves space for the separator too.
    EXPECT_LT(view->listHost()->rect().bottom, h - 8 - 64);
    click(*view->infoButton());
    EXPECT_FALSE(gPreferences.browserViewModules_InfoVisible);
    EXPECT_EQ(view->infoButton()->fontId(), BrowserViewModules::kOtherFont);
    EXPECT_FALSE(view->infoHost()->isVisible());
    EXPECT_FALSE(view->separator()->isVisible());
    // The list takes over the space of both separator and pane, down to the same bottom margin of
    // 8 that the pane keeps when it is shown.
    EXPECT_EQ(view->listHost()->rect(), (QV::QGL::Rect{8, top, view->width() - 5, h - 8}));
    EXPECT_EQ(view->list()->height(), h - 8 - top) << "the list follows its host";
    click(*view->infoButton());
    EXPECT_TRUE(view->infoHost()->isVisible());
    // Shown again, the pane starts where the separator ends, with no gap between them.
    EXPECT_EQ(view->infoHost()->rect().top, view->separator()->rect().bottom);
    EXPECT_EQ(view->infoHost()->rect().bottom, h - 8);
}

TEST_F(ModulesTab, TheSeparatorKeepsBothPanesAtLeast64High)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    showTab();
    const QV::QGL::LabelControl& separator = *view->separator();
    const int32_t top = view->listTop();
    const int32_t h = view->height();
    const int32_t s = separator.height();
    const QV::UIA::Point grip = centreOf(separator);
    mouse(QV::UIA::kMouseMoveEvent, grip);
    // Hovering over the separator is enough for the resize cursor, with no button held. Further
    // down, the same cursor must stay during a drag even though the pointer has left the
    // separator.
    EXPECT_EQ(view->cursorKind(), BrowserViewModules::kResizeCursor);
    mouse(QV::UIA::kMouseMoveEvent, inView(20, h - 20));
    EXPECT_EQ(view->cursorKind(), BrowserViewModules::kArrowCursorKind);

    mouse(QV::UIA::kMouseButtonEvent, grip, QV::UIA::kMousePress);
    ASSERT_TRUE(view->draggingSeparator());
    mouse(QV::UIA::kMouseDragMoveEvent, inView(grip.x, top + 40));
    EXPECT_EQ(view->listHeight(), 64) << "40 is raised to 64";
    EXPECT_EQ(view->listHost()->rect().bottom, top + 64);
    EXPECT_EQ(separator.rect().top, top + 64);
    EXPECT_EQ(view->cursorKind(), BrowserViewModules::kResizeCursor);

    mouse(QV::UIA::kMouseDragMoveEvent, inView(grip.x, h - 10));
    const int32_t groupRow = view->groupButton(0)->rect().bottom + 3;
    // The 72 is the pane's 64 plus the bottom margin of 8. With a height of 500, a list starting
    // at 70 and a separator of 6, the list may be 500 - 70 - 6 - 72 = 352 high: it ends at 422,
    // the separator at 428, and the pane fills 428 to 492, which is 64.
    EXPECT_EQ(view->listHeight(), h - groupRow - s - 72);
    EXPECT_EQ(view->infoHost()->height(), 64) << "64 remain for the information";
    mouse(QV::UIA::kMouseButtonEvent, inView(grip.x, h - 10), QV::UIA::kMouseRelease);
    EXPECT_FALSE(view->draggingSeparator());
    const int32_t kept = view->listHeight();
    mouse(QV::UIA::kMouseDragMoveEvent, inView(grip.x, top + 100));
    EXPECT_EQ(view->listHeight(), kept) << "the release ended the drag";

    // Without the group row the same limit is measured below it.
    click(*view->categoryButton(kModuleCategoryEffects));
    EXPECT_EQ(view->listHost()->rect().top, view->categoryButton(0)->rect().bottom + 3);
    // The list keeps its height but starts higher, so the pane gains the difference. If the list
    // moved from 70 up to 45, the pane would grow from 64 to 64 + 70 - 45 = 89.
    EXPECT_EQ(view->infoHost()->height(), 64 + groupRow - view->listTop());
}

TEST_F(ModulesTab, NinePixelsStartARowsDragAndTheDropReadsItsModule)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    showTab();
    // The drop target: a form of the main window, as an editor panel is
    // (an internal drag is offered only to the window it started in).
    QV::QGL::Form targetForm;
    targetForm.setSize(100, 100);
    auto made = std::make_unique<ModuleDropTarget>();
    made->setRect({0, 0, 100, 100});
    // The form takes ownership and `made` is empty after the move, so the target is reached
    // through the reference addControl returns.
    auto& target = static_cast<ModuleDropTarget&>(*targetForm.addControl(std::move(made)));
    manager->addForm(targetForm, -1, true);
    manager->setFormPosition(targetForm, kTargetX, kTargetY);
    auto& drags = backend.headlessDragDrop();
    const auto scriptDrop = [&] {
        // The pointer moves with the left button down to 650, 350, the middle of the 100 by 100
        // form at 600, 300, and the release there makes the drop. The script has to be ready
        // beforehand, because the drag reads its input from it.
        drags.script({{DragInput::Kind::Move, {kTargetX + 50, kTargetY + 50}, pw::MK_LBUTTON},
                       {DragInput::Kind::Release, {}, 0}});
    };

    // The list takes the whole height, so that several rows show.
    click(*view->infoButton());
    ModuleList& list = *view->list();
    // The cases press rows as far down as row 4, so five rows of 50 have to fit for each press to
    // land on its row.
    ASSERT_GT(list.height(), 5 * 50);

    struct Case {
        // The distance from the press decides, on either axis and in either direction: 8 is still
        // a click, 9 starts the drag.
        int32_t row, dx, dy;
        bool drags;
    };
    for (const Case c : {Case{2, 0, 8, false}, Case{2, 8, 0, false}, Case{2, 0, 9, true}, Case{3, 9, 0, true},
                         Case{4, -9, 0, true}, Case{1, 0, -9, true}}) {
        // Set afresh for each case, since a drag uses the inputs up and a case without one leaves
        // both behind.
        scriptDrop();
        target.dropped.clear();
        const QV::UIA::Point press = inRow(c.row);
        mouse(QV::UIA::kMouseButtonEvent, press, QV::UIA::kMousePress);
        EXPECT_EQ(list.selectedRow(), c.row) << "a press selects the row";
        // The pane was hidden above, yet its title still follows the selection.
        EXPECT_EQ(view->info()->titleLabel()->text(), moduleInfoTitle(list.rowClassId(c.row)));
        EXPECT_EQ(list.rowHost(c.row)->row()->resourceId(), ModuleForm::kSelectedFormId);
        // A drag runs to its end inside this call, so by the next line the drop has already been
        // delivered and the list's dragged row is back at -1.
        mouse(QV::UIA::kMouseMoveEvent, {press.x + c.dx, press.y + c.dy});
        if (c.drags) {
            ASSERT_EQ(target.dropped.size(), 1u) << c.dx << " " << c.dy;
            EXPECT_EQ(target.dropped[0], list.rowClassId(c.row));
            EXPECT_GT(drags.lastImage().image.width, 1) << "the row's picture follows the pointer";
            EXPECT_EQ(list.draggedRow(), -1) << "the drag has returned";
        } else {
            EXPECT_TRUE(target.dropped.empty()) << c.dx << " " << c.dy;
            // Both scripted inputs are still there, which shows that no drag was begun, rather
            // than one that ended without a drop.
            EXPECT_EQ(drags.inputsLeft(), 2u) << "no drag ran";
            EXPECT_EQ(list.pressedRow(), c.row);
        }
        mouse(QV::UIA::kMouseButtonEvent, {press.x + c.dx, press.y + c.dy}, QV::UIA::kMouseRelease);
        // The release clears the press in both outcomes, so the next case starts from a list with
        // nothing held.
        EXPECT_EQ(list.pressedRow(), -1);
    }
    // A move with no press held drags nothing.
    scriptDrop();
    mouse(QV::UIA::kMouseMoveEvent, inRow(2));
    // The pointer travels 20 downwards, well past the 9 that start a drag, so only the absence of
    // a press can explain that nothing happens.
    mouse(QV::UIA::kMouseMoveEvent, inRow(2, 60, 40));
    EXPECT_EQ(drags.inputsLeft(), 2u);
    // Empties the script, so that the two unused inputs do not wait for a later drag.
    drags.script({});
    // The form is a local that the manager was given by reference, so it is taken out before it
    // goes out of scope.
    manager->removeForm(targetForm, false);
}

TEST_F(ModulesTab, TheMainWindowShowsTheTabWithItsSelectedRow)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    showTab();
    // The user drags the separator down to see more rows.
    const QV::UIA::Point grip = centreOf(*view->separator());
    mouse(QV::UIA::kMouseButtonEvent, grip, QV::UIA::kMousePress);
    // Leaves 150 below the pointer for the pane and makes the list high enough for the second row,
    // which the pixel checks and the press below need.
    mouse(QV::UIA::kMouseDragMoveEvent, inView(grip.x, view->height() - 150));
    mouse(QV::UIA::kMouseButtonEvent, inView(grip.x, view->height() - 150), QV::UIA::kMouseRelease);
    ModuleList& list = *view->list();
    ASSERT_GT(list.rowCount(), 3);
    // The selected row's marker strip and plate, a plain row's plate.
    EXPECT_EQ(shownAt(inRow(0, 1, 20)), kSelectedMarker);
    EXPECT_EQ(shownAt(inRow(0, 54, 4)), kSelectedPlate);
    EXPECT_EQ(shownAt(inRow(1, 54, 4)), kRowPlate);
    // The category switches' plate beside their captions.
    const QV::QGL::Rect effects = view->categoryButton(0)->rect();
    EXPECT_EQ(shownAt(inView(effects.left + 2, effects.top + 2)), kCategoryPlate);
    // The icon's tile: neither plate.
    const uint32_t tile = shownAt(inRow(1, 8, 38));
    EXPECT_NE(tile, kRowPlate);
    // A press on the second row moves the selection there.
    ASSERT_GE(list.height(), 2 * 50);
    mouse(QV::UIA::kMouseButtonEvent, inRow(1), QV::UIA::kMousePress);
    mouse(QV::UIA::kMouseButtonEvent, inRow(1), QV::UIA::kMouseRelease);
    EXPECT_EQ(shownAt(inRow(1, 1, 20)), kSelectedMarker);
    EXPECT_EQ(shownAt(inRow(0, 54, 4)), kRowPlate);
    // The information pane draws the selected module's title.
    BrowserModuleInfo& info = *view->info();
    EXPECT_EQ(info.titleLabel()->text(), moduleInfoTitle(list.rowClassId(1)));
    const QV::QGL::Rect title = info.toWindow(info.titleLabel()->rect());
    int32_t textPixels = 0;
    // Called only to bring the back buffer up to date after the press; the returned pixel is not
    // used.
    shownAt({0, 0});
    for (int32_t y = title.top; y < title.bottom; ++y)
        for (int32_t x = title.left; x < title.right; ++x)
            textPixels += frame->backBuffer().at(x, y) == 0xFFE6E6E6u;
    // Only pixels of exactly the text's colour are counted, so blended glyph edges drop out. A low
    // bound shows that text was drawn without tying the test to the shapes of the letters.
    EXPECT_GT(textPixels, 20);
    // Under the title the module's help picture: its shape in the skin's
    // green.
    ASSERT_NE(info.pictureLabel(), nullptr);
    const QV::QGL::Rect picture = info.toWindow(info.pictureLabel()->rect());
    int32_t shapePixels = 0;
    for (int32_t y = picture.top; y < picture.bottom; ++y)
        for (int32_t x = picture.left; x < picture.right; ++x)
            shapePixels += frame->backBuffer().at(x, y) == 0xFF3F7A5Cu;
    EXPECT_GT(shapePixels, 1000) << "the help picture";
    const QV::QGL::Rect shown = container->toWindow(QV::QGL::Rect{0, 0, container->width(), container->height()});
    std::vector<uint32_t> pixels;
    shownAt({0, 0});
    // The container's area is copied row by row from the top, giving the picture the same width
    // and height as `shown`.
    for (int32_t y = shown.top; y < shown.bottom; ++y)
        for (int32_t x = shown.left; x < shown.right; ++x)
            pixels.push_back(frame->backBuffer().at(x, y));
    EXPECT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / "browser_modules_tab.png", pixels.data(),
                                   shown.width(), shown.height()));
}

} // namespace

namespace {

// Needs no window or fixture: these functions work from class ids and strings alone.
TEST(ModuleInformation, HelpPicturesTitlesAndWrappedText)
{
    struct Case {
        int32_t classId;
        int32_t index;
    };
    // The first listed filter, the effect of class 3, an unlisted source
    // and modulator, a module of no family the tab lists.
    for (const Case c : {Case{0x40800 + 36, 0}, Case{0x40300, 99}, Case{0x20101, 39}, Case{0x10106, 39},
                         Case{0x30000, 100}, Case{0x01040800 + 36, 0}})
        EXPECT_EQ(moduleHelpPictureIndex(c.classId), c.index) << std::hex << c.classId;
    // Every listed module has a picture of its own below 99, none 39.
    std::vector<int32_t> seen;
    for (const int32_t code : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12})
        for (const int32_t id : moduleCategoryClassIds(code)) {
            const int32_t index = moduleHelpPictureIndex(id);
            // This effect uses index 99, as checked above, so it is left out of the test that the
            // others lie below 99.
            if (id == 0x40300)
                continue;
            EXPECT_TRUE(index >= 0 && index < 99 && index != 39) << std::hex << id << " " << std::dec << index;
            // Counted before the index is added, so any earlier use, even in another category,
            // fails here.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), index), 0) << std::hex << id;
            seen.push_back(index);
        }
    EXPECT_EQ(moduleHelpPictureId(0), 582);
    // Valid indices run from 0 to 99. Index 100, given to a module of no listed family, therefore
    // means no picture.
    EXPECT_EQ(moduleHelpPictureId(100), -1);
    EXPECT_EQ(moduleHelpPictureId(-1), -1);
    // The help pictures leave the skin's other pictures alone: the effect
    // slot icon's, the lists' icon strip, the surround speaker, the hint
    // plate, the narrow logo and the category icons.
    std::vector<int32_t> others{609, 612, 620, 624, 625, 633, 661, 662, 664, 669};
    for (int32_t icon = 670; icon <= 698; ++icon)
        others.push_back(icon);
    std::vector<int32_t> help;
    for (int32_t i = 0; i < 100; ++i) {
        const int32_t id = moduleHelpPictureId(i);
        // Picture ids can't simply count up from 582, as index 27 would then give 609, which
        // belongs to the pictures listed above.
        EXPECT_EQ(std::count(others.begin(), others.end(), id), 0) << i << " " << id;
        EXPECT_EQ(std::count(help.begin(), help.end(), id), 0) << "one picture per index: " << i;
        help.push_back(id);
    }

    EXPECT_EQ(moduleInfoTitle(0x10100), std::string(objectClassName(0x10100, 0)) + " ("
                                            + modulationSubtypeName(0x10100, 0) + ")");
    // Checked first because the title depends on it: with a null subtype name the class name
    // stands alone, without brackets.
    ASSERT_EQ(modulationSubtypeName(0x41400, 0), nullptr) << "an effect has no subtype name";
    EXPECT_EQ(moduleInfoTitle(0x41400), objectClassName(0x41400, 0));

    // Each character is 1 wide: lines of at most 10.
    const auto width = [](const std::string& s) { return int32_t(s.size()); };
    // "one two" is 7 wide and "three" would make it 13, so the line breaks there. "three four" is
    // exactly 10 and stays whole: the limit itself still fits.
    EXPECT_EQ(wrapText("one two three four", 10, width), "one two\nthree four");
    // A word wider than the limit is not split; it gets a line of its own and runs over.
    EXPECT_EQ(wrapText("a unbreakablelongword b", 10, width), "a\nunbreakablelongword\nb");
    // Line breaks already in the text are kept, the empty line included, and each part is wrapped
    // by itself: "second line" would be 11 wide, so "line" moves down.
    EXPECT_EQ(wrapText("first\n\nsecond line here", 10, width), "first\n\nsecond\nline here");
    EXPECT_EQ(wrapText("", 10, width), "");
}

} // namespace
