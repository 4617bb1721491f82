// Windows on the headless back end: styles and creation, geometry and
// placement, the window procedure's events, and modal dialogs.

#include "ui/window/dialog.h"
#include "ui/window/key_codes.h"
#include "ui/window/key_tables.h"
#include "ui/window/menu.h"
#include "ui/window/picture.h"
#include "ui/window/screens.h"
#include "ui/window/window_events.h"
#include "ui/window/window_impl.h"

#include "platform/window/virtual_keys.h"
#include "platform/x11/xkb_keymap.h"

#include "window_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QV::UIA;
namespace pw = platform::window;
using uia_test::WindowLayerTest;

// A window of any kind that records the events it gets and answers them
// through `on` (unhandled when `on` is empty or answers false).
template <class Base>
class Recorder : public Base {
public:
    // Records first, then asks `on`, then falls back to Base, so an event that `on` swallows is
    // still counted. The event code alone decides how data is read, and payloads are copied here
    // because they belong to the sender.
    bool handleEvent(int32_t code, intptr_t data) override
    {
        codes.push_back(code);
        if (code == kKeyDownEvent || code == kKeyUpEvent)
            keys.push_back(*reinterpret_cast<const KeyEventData*>(data));
        if (code == kTextEvent)
            texts.emplace_back(reinterpret_cast<const char*>(data));
        if (code == kCommandEvent)
            commands.push_back(*reinterpret_cast<const int32_t*>(data));
        if (code == kSizeEvent)
            sizes.push_back(*reinterpret_cast<const int32_t*>(data));
        if (code == kMouseButtonEvent)
            buttons.push_back(*reinterpret_cast<const MouseButtonEventData*>(data));
        if (code == kMouseWheelEvent)
            wheels.push_back(*reinterpret_cast<const WheelEventData*>(data));
        if (code == kRawMouseEvent)
            raws.push_back(*reinterpret_cast<const RawMouseEventData*>(data));
        // Both menu events carry a MenuItemRef. For the opening of a menu its commandId is -1,
        // which lets a test see the opening and the items in one list.
        if (code == kMenuItemUpdateEvent || code == kMenuOpenEvent)
            menuIds.push_back(reinterpret_cast<const MenuItemRef*>(data)->commandId);
        if (on && on(code, data))
            return true;
        return Base::handleEvent(code, data);
    }
    int count(int32_t code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }

    std::function<bool(int32_t, intptr_t)> on;
    std::vector<int32_t> codes;
    std::vector<KeyEventData> keys;
    std::vector<std::string> texts;
    std::vector<int32_t> commands;
    std::vector<int32_t> sizes;
    std::vector<MouseButtonEventData> buttons;
    std::vector<WheelEventData> wheels;
    std::vector<RawMouseEventData> raws;
    std::vector<int32_t> menuIds;
};

class WindowTest : public WindowLayerTest {
protected:
    // The work area is given twice, to the monitor and to the desktop, and the two must agree. The
    // screen list is rebuilt at the end so that it holds this monitor when a test starts.
    void SetUp() override
    {
        // One 1920 x 1080 screen whose work area leaves a 40-pixel task bar.
        backend.headlessScreens().setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
        pw::DesktopInfo desktop;
        desktop.width = 1920;
        desktop.height = 1080;
        desktop.workArea = Rect{0, 0, 1920, 1040};
        backend.headlessScreens().setDesktop(desktop);
        WindowLayerTest::SetUp();
        rebuildScreenList();
    }

    pw::WindowSystem& ws() { return backend.windows(); }

    // Turns an origin and a size into the edges the description holds: sized(10, 10, 100, 100)
    // gives right 110 and bottom 110. The position flag is set here, so the dialog tests that need
    // centring fill in their description by hand instead.
    static WindowDescription sized(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags, uint32_t style = 0)
    {
        WindowDescription d;
        d.flags = flags | WindowDescription::kSizeGiven | WindowDescription::kPositionGiven;
        d.style = style;
        d.left = x;
        d.top = y;
        d.right = x + w;
        d.bottom = y + h;
        return d;
    }

    // Calls the window procedure directly instead of queueing, so the events have been recorded by
    // the time this returns. The result is the procedure's own answer to the message.
    intptr_t send(WindowBase& window, uint32_t message, uintptr_t wParam, intptr_t lParam)
    {
        return ws().sendMessage(window.getHandle(), message, wParam, lParam);
    }
};

// ---------------------------------------------------------------------------
// Styles and creation

TEST_F(WindowTest, PopupAndStandaloneStylesFollowTheDescription)
{
    // The rows are best read in pairs. Adding 0x200 to 0x100 keeps the style but replaces the
    // whole extended style with WS_EX_NOACTIVATE. Adding 0x2 to 0x80 brings in the thick frame and
    // removes 0x180 from the extended style.
    struct Case {
        uint32_t bits;
        uint32_t style;
        uint32_t exStyle;
    } cases[] = {
        {0x80 | 0x2, pw::WS_POPUP | pw::WS_CLIPCHILDREN | pw::WS_THICKFRAME, 0},
        {0x80, pw::WS_POPUP | pw::WS_CLIPCHILDREN, 0x180},
        {0x200 | 0x100, 0x82C80000, pw::WS_EX_NOACTIVATE},
        {0x100, 0x82C80000, 0x180 | pw::WS_EX_TOPMOST},
        {0x2 | 0x2000, 0x82CC0000, pw::WS_EX_TOPMOST},
        {0x8, 0x82480000, 0x180},
        {0x20, 0x82C00000, 0x180},
    };
    for (const Case& c : cases) {
        PopupWindow popup;
        WindowDescription d = sized(10, 10, 100, 100, 0, c.bits);
        ASSERT_TRUE(popup.open(d));
        EXPECT_EQ(static_cast<uint32_t>(ws().getWindowLong(popup.getHandle(), pw::GWL_STYLE)), c.style) << c.bits;
        EXPECT_EQ(static_cast<uint32_t>(ws().getWindowLong(popup.getHandle(), pw::GWL_EXSTYLE)), c.exStyle)
            << c.bits;
        popup.close();
    }
    // A standalone window has no extended style with either value. Bit 1 takes 0x00050000 out of
    // the style: 0x02CF0000 becomes 0x02CA0000.
    for (uint32_t bits : {0u, 1u}) {
        StandaloneWindow main;
        ASSERT_TRUE(main.open(sized(0, 0, 300, 200, 0, bits)));
        EXPECT_EQ(static_cast<uint32_t>(ws().getWindowLong(main.getHandle(), pw::GWL_STYLE)),
                  bits ? 0x02CA0000u : 0x02CF0000u);
        EXPECT_EQ(ws().getWindowLong(main.getHandle(), pw::GWL_EXSTYLE), 0);
        // Opening a standalone window makes it the application's main window without a further
        // call.
        EXPECT_EQ(application->getMainWindow(), &main);
        main.close();
    }
}

TEST_F(WindowTest, CreationClampsTheOriginAndSizesTheClientArea)
{
    PopupWindow popup;
    // The right edge is -5000 + 200 = -4800. Moving the origin to 0 must keep the width of 200 and
    // not the right edge. Since the size is meant for the client area, the outer window may be
    // larger.
    WindowDescription d = sized(-5000, 20, 200, 100, WindowDescription::kClientSize, WindowDescription::kResizable);
    ASSERT_TRUE(popup.open(d));
    pw::Rect window;
    ASSERT_TRUE(ws().getWindowRect(popup.getHandle(), window));
    EXPECT_EQ(window.left, 0);
    EXPECT_EQ(window.top, 20);
    pw::Rect client;
    ASSERT_TRUE(ws().getClientRect(popup.getHandle(), client));
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 100);
    EXPECT_EQ(popup.getSize(true), (Size{200, 100}));
}

TEST_F(WindowTest, ANestedCreationMakesNothingAndClassesRegisterOnce)
{
    // The five registrations were made during set-up. Registering again has to report success
    // without adding a class, as the second count shows.
    EXPECT_EQ(backend.queue().classRegistrations(), 5u);
    EXPECT_TRUE(DETAIL::registerWindowClasses());
    EXPECT_EQ(backend.queue().classRegistrations(), 5u);
    // rfind with position 0 can match at the start alone, so this tests for a prefix and leaves
    // the rest of the class name open.
    EXPECT_EQ(DETAIL::windowClassName(0).rfind("QVNormalWindow", 0), 0u);

    Recorder<PopupWindow> outer;
    PopupWindow inner;
    bool innerOpened = true;
    // Opens a second window while the first is still being created. The handler answers false so
    // that the outer window goes on with its own handling of the event.
    outer.on = [&](int32_t code, intptr_t) {
        if (code == kWindowCreatedEvent)
            innerOpened = inner.open(sized(0, 0, 50, 50, 0));
        return false;
    };
    ASSERT_TRUE(outer.open(sized(0, 0, 100, 100, 0)));
    EXPECT_FALSE(innerOpened);
    // The refused window must be left without a handle, and the outer creation must still succeed.
    EXPECT_EQ(inner.getHandle(), pw::kNoWindow);
    EXPECT_NE(outer.getHandle(), pw::kNoWindow);
}

TEST_F(WindowTest, ChildWindowFillsItsParentAndFollowsIt)
{
    PopupWindow parent;
    ASSERT_TRUE(parent.open(sized(100, 100, 300, 200, WindowDescription::kClientSize, WindowDescription::kResizable)));
    ChildWindow child;
    WindowDescription d;
    // For a child window the owner in the description becomes its parent. No size or position is
    // given, so the child takes the parent's whole client area, here 300 x 200 at the same screen
    // origin.
    d.flags = WindowDescription::kOwnerGiven;
    d.owner = &parent;
    ASSERT_TRUE(child.open(d));
    EXPECT_EQ(child.getSize(false), (Size{300, 200}));
    EXPECT_EQ(child.parentOrOwner(), &parent);
    EXPECT_EQ(static_cast<uint32_t>(ws().getWindowLong(child.getHandle(), pw::GWL_STYLE)), 0x52010000u);
    EXPECT_EQ(child.clientToScreen({0, 0}), parent.clientToScreen({0, 0}));
    // Closing the parent takes the child's native window with it.
    parent.close();
    // The child object outlives its native window and must notice the loss. A stale handle here
    // would point at a window that no longer exists.
    EXPECT_EQ(child.getHandle(), pw::kNoWindow);
}

TEST_F(WindowTest, MenusKeepTheClientSizeAndReplacedMenusAreDestroyed)
{
    StandaloneWindow main;
    ASSERT_TRUE(main.open(sized(10, 10, 400, 300, WindowDescription::kClientSize)));
    const Size client = main.getSize(true);
    HMenuBar first;
    ASSERT_TRUE(first.create());
    // A menu bar takes its height from the client area, so the outer window has to grow for the
    // client area to stay at 400 x 300.
    main.impl()->setMenu(first);
    EXPECT_EQ(main.getSize(true), client);
    EXPECT_EQ(ws().getMenu(main.getHandle()), first.handle());
    HMenuBar second;
    ASSERT_TRUE(second.create());
    main.impl()->setMenu(second);
    // setMenu destroys the menu it replaces, although the HMenuBar object is still in scope. After
    // the swap the old handle must not be used for anything but this check.
    EXPECT_FALSE(backend.menus().isMenu(first.handle()));
    EXPECT_TRUE(backend.menus().isMenu(second.handle()));
}

TEST_F(WindowTest, ModifiedMarkerUsesTheExistingWindowText)
{
    StandaloneWindow main;
    ASSERT_TRUE(main.open(sized(10, 10, 400, 300, 0)));
    // The text is set behind the layer's back, so the marker has to be built from what the native
    // window shows and not from a title kept by the layer.
    ws().setWindowText(main.getHandle(), "Zantrel");
    main.impl()->setModified(true);
    EXPECT_EQ(ws().getWindowText(main.getHandle()), "Zantrel*");
    // Marking twice must not give two stars, and clearing must give back the exact text.
    main.impl()->setModified(true);
    EXPECT_EQ(ws().getWindowText(main.getHandle()), "Zantrel*");
    main.impl()->setModified(false);
    EXPECT_EQ(ws().getWindowText(main.getHandle()), "Zantrel");
    // A new title set while the window is unmodified becomes the base text that the next marker is
    // added to.
    main.impl()->setTitle("Zantrel - Drums");
    main.impl()->setModified(true);
    EXPECT_EQ(ws().getWindowText(main.getHandle()), "Zantrel - Drums*");
}

// The icon resource (tests/data/icon.png, 16 x 16, a blue square on clear
// pixels) is decoded and shown; a resource that names no icon changes nothing.
TEST_F(WindowTest, SetIconShowsTheIconResourcesPicture)
{
    StandaloneWindow main;
    ASSERT_TRUE(main.open(sized(10, 10, 400, 300, 0)));
    main.setIcon(1);
    pw::ArgbImage icon = ws().getWindowIcon(main.getHandle());
    ASSERT_EQ(icon.width, 16);
    ASSERT_EQ(icon.height, 16);
    EXPECT_EQ(icon.pixels.at(0), 0u);
    // Pixels are stored row by row, so column 5 of row 5 is at 5 * 16 + 5 = 85. It is opaque blue,
    // while the corner at index 0 is fully clear.
    EXPECT_EQ(icon.pixels.at(5 * 16 + 5), 0xFF3090E0u);
    // Neither 2 nor -1 names an icon. The picture already shown has to stay, so a failed lookup
    // must not clear it.
    main.setIcon(2);
    main.setIcon(-1);
    EXPECT_EQ(ws().getWindowIcon(main.getHandle()).pixels, icon.pixels);
}

TEST_F(WindowTest, PopupShowAnnouncesItselfOnlyWhenHidden)
{
    Recorder<PopupWindow> popup;
    ASSERT_TRUE(popup.open(sized(10, 10, 100, 100, 0)));
    popup.show(true);
    // The window is visible by now, so this call sends no second kAboutToShowEvent.
    popup.show(true);
    EXPECT_EQ(popup.count(kAboutToShowEvent), 1);
    EXPECT_TRUE(popup.isVisible());
    popup.show(false);
    EXPECT_FALSE(popup.isVisible());
}

TEST_F(WindowTest, DeletingAnOpenWindowClosesItsNativeWindowFirst)
{
    auto* popup = new Recorder<PopupWindow>;
    ASSERT_TRUE(popup->open(sized(10, 10, 100, 100, 0)));
    // The handle is copied because the object is gone after the delete, and the back end has to be
    // asked about it afterwards.
    const pw::WindowHandle handle = popup->getHandle();
    delete popup;
    EXPECT_FALSE(ws().isWindow(handle));
    // A message for the gone handle finds nothing.
    EXPECT_EQ(ws().sendMessage(handle, pw::WM_MOUSEMOVE, 0, 0), 0);
}

// ---------------------------------------------------------------------------
// Geometry and placement

TEST_F(WindowTest, SetPositionKeepsTheWindowOnTheWorkArea)
{
    PopupWindow popup;
    ASSERT_TRUE(popup.open(sized(10, 10, 200, 100, 0, WindowDescription::kResizable)));
    popup.setPosition({5000, 5000}, false);
    // The origin stops 4 pixels short of the work area's far edges: 1920 - 4 = 1916 and 1040 - 4 =
    // 1036. The lower limit comes from the work area, not from the screen height of 1080, so a
    // strip of the window stays above the task bar.
    EXPECT_EQ(popup.getPosition(false), (Point{1916, 1036}));
    // In client terms the frame is taken off first.
    popup.setPosition({300, 200}, true);
    EXPECT_EQ(popup.getPosition(true), (Point{300, 200}));
}

TEST_F(WindowTest, SizingAMaximizedWindowChangesOnlyItsRestoredSize)
{
    Recorder<PopupWindow> popup;
    ASSERT_TRUE(popup.open(sized(100, 100, 400, 300, 0, WindowDescription::kResizable)));
    popup.show(true);
    popup.impl()->maximize();
    ASSERT_TRUE(popup.impl()->isMaximized());
    // Drops the events from opening, showing and maximizing, so that what is left comes from
    // setSize alone.
    popup.sizes.clear();
    popup.setSize({500, 350}, false);
    EXPECT_TRUE(popup.impl()->isMaximized());
    ASSERT_FALSE(popup.sizes.empty());
    // The size event reports 0 although the window is still maximized, so a listener cannot take
    // it as the window's state.
    EXPECT_EQ(popup.sizes.back(), 0);
    pw::WindowPlacement placement;
    ASSERT_TRUE(ws().getWindowPlacement(popup.getHandle(), placement));
    // The back end's placement record holds the new size while the window itself stays maximized.
    // restore() then brings the window to 500 x 350.
    EXPECT_EQ(placement.normalPosition.right - placement.normalPosition.left, 500);
    EXPECT_EQ(placement.normalPosition.bottom - placement.normalPosition.top, 350);
    // The maximized frame hangs off the work area at (-8, -8); the layer
    // reports the window from (0, 0).
    EXPECT_EQ(placement.maxPosition, (pw::Point{-8, -8}));
    pw::Rect rect;
    popup.impl()->getRect(rect, false);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    popup.impl()->restore();
    EXPECT_EQ(popup.getSize(false), (Size{500, 350}));
}

TEST_F(WindowTest, SetPlacementPullsOffScreenWindowsBack)
{
    PopupWindow popup;
    ASSERT_TRUE(popup.open(sized(100, 100, 400, 300, 0, WindowDescription::kResizable)));
    WindowPlacementInfo info;
    info.state = 1;
    // Just the position is set here. With the other fields at their defaults the window would lie
    // wholly off the screen, and it is moved to the origin instead of to the nearest edge.
    info.restoredX = 5000;
    info.restoredY = 5000;
    popup.impl()->setPlacement(info);
    EXPECT_EQ(popup.getPosition(false), (Point{0, 0}));
    // The top-right corner (x + width, y) still lies on the screen.
    info.restoredX = -150;
    info.restoredY = 10;
    info.restoredWidth = 200;
    // The right edge is at -150 + 200 = 50, so a strip 50 pixels wide can still be seen and the
    // position is kept as given.
    info.restoredHeight = 100;
    popup.impl()->setPlacement(info);
    EXPECT_EQ(popup.getPosition(false), (Point{-150, 10}));
    // The two parts of a placement use different terms: the position is that of the outer frame,
    // the size that of the client area.
    EXPECT_EQ(popup.getSize(true), (Size{200, 100}));
}

TEST_F(WindowTest, PlacementOfAHiddenWindowStillReportsItsRestoredRectangle)
{
    PopupWindow popup;
    ASSERT_TRUE(popup.open(sized(120, 80, 200, 100, WindowDescription::kClientSize, WindowDescription::kResizable)));
    WindowPlacementInfo info;
    popup.impl()->getPlacement(info);
    // The state reads 0 while hidden, 1 once shown and 2 when minimized. The restored rectangle is
    // filled in for the hidden window too, so a placement can be saved before the first show.
    EXPECT_EQ(info.state, 0);
    EXPECT_EQ(info.restoredX, 120);
    EXPECT_EQ(info.restoredY, 80);
    EXPECT_EQ(info.restoredWidth, 200);
    EXPECT_EQ(info.restoredHeight, 100);
    EXPECT_EQ(info.minimizedX, -10000); // never minimized: left as given
    popup.show(true);
    popup.impl()->getPlacement(info);
    EXPECT_EQ(info.state, 1);
    popup.impl()->minimize();
    popup.impl()->getPlacement(info);
    EXPECT_EQ(info.state, 2);
}

TEST_F(WindowTest, LeavingFullScreenRestoresTheSavedClientRectangle)
{
    StandaloneWindow main;
    ASSERT_TRUE(main.open(sized(50, 60, 640, 480, WindowDescription::kClientSize)));
    HMenuBar bar;
    ASSERT_TRUE(bar.create());
    main.impl()->setMenu(bar);
    main.impl()->show(true);
    pw::Rect before;
    main.impl()->getRect(before, true);
    main.impl()->enterFullScreen();
    EXPECT_TRUE(main.impl()->isFullScreen());
    // Full screen covers the whole monitor, 1080 high, and not the work area of 1040. The menu is
    // taken off the window but not destroyed, since leaving has to put the same handle back.
    EXPECT_EQ(main.getSize(false), (Size{1920, 1080}));
    EXPECT_EQ(ws().getMenu(main.getHandle()), pw::kNoMenu);
    main.impl()->leaveFullScreen();
    EXPECT_FALSE(main.impl()->isFullScreen());
    pw::Rect after;
    main.impl()->getRect(after, true);
    // Compares client rectangles in full. The restored menu bar takes height from the window, so
    // this holds only if the frame is worked out with the bar in place.
    EXPECT_EQ(after, before);
    EXPECT_EQ(ws().getMenu(main.getHandle()), bar.handle());
}

TEST_F(WindowTest, ZoomGoesToThePreferredClientSize)
{
    Recorder<PopupWindow> popup;
    ASSERT_TRUE(popup.open(sized(10, 10, 300, 300, 0, WindowDescription::kResizable)));
    // Without an answer to the size query there is nothing to zoom to, and the window counts as
    // being at its preferred size already.
    EXPECT_TRUE(popup.impl()->isAtPreferredSize()); // nobody answers
    // The answer is written through data, and true says that it was filled in. Returning true for
    // other codes would keep events from the window's own handling.
    popup.on = [](int32_t code, intptr_t data) {
        if (code != kPreferredSizeEvent)
            return false;
        *reinterpret_cast<PreferredSize*>(data) = {320, 240};
        return true;
    };
    EXPECT_FALSE(popup.impl()->isAtPreferredSize());
    // The zoom arrives as a system command, the same way as when it is picked from the system
    // menu. The preferred size is applied to the client area, not to the outer frame.
    send(popup, pw::WM_SYSCOMMAND, kZoomWindowCommand, 0);
    EXPECT_EQ(popup.getSize(true), (Size{320, 240}));
    EXPECT_TRUE(popup.impl()->isAtPreferredSize());
}

TEST_F(WindowTest, TheZoomAndToolbarStylesExtendTheSystemMenu)
{
    Recorder<PopupWindow> popup;
    const uint32_t style =
        WindowDescription::kResizable | WindowDescription::kZoomItem | WindowDescription::kToolbarItem;
    ASSERT_TRUE(popup.open(sized(10, 10, 300, 300, 0, style)));
    popup.show(true);
    const pw::MenuHandle system = ws().getSystemMenu(popup.getHandle(), false);
    ASSERT_NE(system, pw::kNoMenu);
    pw::MenuStore& menus = backend.menus();
    const int32_t count = menus.getMenuItemCount(system);
    ASSERT_GE(count, 3);
    // The added entries are the last three: the separator at count - 3, the toolbar item at count
    // - 2 and the zoom item at count - 1. They are found by position because a separator has no
    // useful command id.
    EXPECT_TRUE(menus.getMenuState(system, static_cast<uint32_t>(count - 3), pw::MF_BYPOSITION) & pw::MF_SEPARATOR);
    const std::pair<uint32_t, std::u16string> added[] = {{kShowToolbarCommand, u"Show &Toolbar"},
                                                         {kZoomWindowCommand, u"&Zoom Window"}};
    for (int32_t i = 0; i < 2; ++i) {
        pw::MenuItemInfo info;
        info.mask = pw::MIIM_ID | pw::MIIM_STRING;
        ASSERT_TRUE(menus.getMenuItemInfo(system, static_cast<uint32_t>(count - 2 + i), true, info));
        EXPECT_EQ(info.id, added[i].first);
        EXPECT_EQ(info.text, added[i].second);
    }
    // Only the zoom bit: no toolbar item.
    PopupWindow zoomOnly;
    ASSERT_TRUE(
        zoomOnly.open(sized(10, 10, 300, 300, 0, WindowDescription::kResizable | WindowDescription::kZoomItem)));
    const pw::MenuHandle other = ws().getSystemMenu(zoomOnly.getHandle(), false);
    EXPECT_EQ(menus.getMenuState(other, kShowToolbarCommand, pw::MF_BYCOMMAND), pw::kNoMenuItem);
    EXPECT_NE(menus.getMenuState(other, kZoomWindowCommand, pw::MF_BYCOMMAND), pw::kNoMenuItem);

    // Alt+Space, Up (round to the last item, the zoom item), Return: the
    // opening menu is offered to the window, then the zoom runs.
    popup.on = [](int32_t code, intptr_t data) {
        if (code != kPreferredSizeEvent)
            return false;
        *reinterpret_cast<PreferredSize*>(data) = {320, 240};
        return true;
    };
    pw::MessageQueueCore& queue = backend.queue();
    const pw::WindowHandle h = popup.getHandle();
    // Bit 29 of lParam marks a key pressed with Alt held. The keys are all queued before the loop
    // starts and addressed to the window, so Up and Return work the menu only if menu tracking
    // takes them over.
    queue.pushInput({h, pw::WM_SYSKEYDOWN, pw::VK_SPACE, pw::makeKeyLParam(0x39, false, false) | (intptr_t(1) << 29)});
    queue.pushInput({h, pw::WM_SYSCHAR, ' ', pw::makeKeyLParam(0x39, false, false) | (intptr_t(1) << 29)});
    queue.pushInput({h, pw::WM_KEYDOWN, pw::VK_UP, pw::makeKeyLParam(0x48, true, false)});
    queue.pushInput({h, pw::WM_KEYDOWN, pw::VK_RETURN, pw::makeKeyLParam(0x1C, false, false)});
    queue.postQuitMessage(0);
    pw::Message m;
    while (queue.getMessage(m) != 0)
        queue.dispatchMessage(m);
    ASSERT_GE(popup.menuIds.size(), 2u);
    EXPECT_EQ(popup.menuIds.front(), -1); // the opening, then each command item
    EXPECT_EQ(popup.menuIds.back(), kZoomWindowCommand);
    EXPECT_EQ(popup.getSize(true), (Size{320, 240}));
    // Tracking must have ended with the choice. If it stayed active, it would go on taking the
    // window's keys.
    EXPECT_FALSE(queue.menuTracker().active());
}

// ---------------------------------------------------------------------------
// Keyboard

class WindowKeyTest : public WindowTest {
protected:
    // The order matters. The key tables are adapted after the layout is installed, because they
    // are built from the layout in force, and the recorded codes are cleared last so that a test
    // does not see the events of opening.
    void SetUp() override
    {
        WindowTest::SetUp();
        application->setHostKind(1);
        // Letters have key values only through a layout.
        keymap = platform::x11::XkbKeymap::fromNames("evdev", "pc105", "us");
        ASSERT_TRUE(keymap);
        backend.setKeyboardLayout(keymap.get());
        adaptKeyTablesToLayout();
        ASSERT_TRUE(main.open(sized(10, 10, 400, 300, 0)));
        main.codes.clear();
    }
    // Undoes the set-up while keymap is still alive, since the back end was given a bare pointer
    // to it. Held keys are released because some tests end with Alt or Ctrl down, and main is
    // closed before the base fixture goes away.
    void TearDown() override
    {
        backend.setKeyboardLayout(nullptr);
        adaptKeyTablesToLayout();
        backend.releaseAllKeys();
        main.close();
        WindowTest::TearDown();
    }
    // The extra bits are put into lParam as they are. The Alt tests use this for bit 29, which
    // makeKeyLParam does not set here.
    void key(uint32_t message, uint32_t virtualKey, uint32_t scanCode, intptr_t extra = 0)
    {
        send(main, message, virtualKey, pw::makeKeyLParam(scanCode, false, false) | extra);
    }
    std::unique_ptr<platform::x11::XkbKeymap> keymap;
    Recorder<StandaloneWindow> main;
};

TEST_F(WindowKeyTest, AltF4ComesAsAKeyWithTheAltBit)
{
    backend.setKeyHeld(pw::VK_MENU, true);
    // Function keys are numbered in a row, so VK_F1 + 3 is F4. Alt is given in both places, as a
    // held key in the back end and as bit 29 of the message.
    key(pw::WM_SYSKEYDOWN, pw::VK_F1 + 3, 0x3E, intptr_t(1) << 29);
    ASSERT_EQ(main.keys.size(), 1u);
    EXPECT_EQ(main.keys[0].key, 0x40010004);
    EXPECT_TRUE(main.keys[0].firstPress);
    // Alt alone on WM_SYSKEYDOWN runs no key steps.
    main.keys.clear();
    key(pw::WM_SYSKEYDOWN, pw::VK_MENU, 0x38, intptr_t(1) << 29);
    EXPECT_TRUE(main.keys.empty());
}

TEST_F(WindowKeyTest, ShiftAloneReportsTheModifiersThenTheKey)
{
    backend.setKeyHeld(pw::VK_SHIFT, true);
    key(pw::WM_KEYDOWN, pw::VK_SHIFT, 0);
    const std::vector<int32_t> expected{kModifiersChangedEvent, kKeyDownEvent};
    EXPECT_EQ(main.codes, expected);
    ASSERT_EQ(main.keys.size(), 1u);
    EXPECT_EQ(main.keys[0].key, KeyCode::ModShift);
    // The scan code of 0 maps to no scan key, which is reported as -1. The event is still sent
    // because Shift has a value as a modifier.
    EXPECT_EQ(main.keys[0].scanKey, -1);
    EXPECT_TRUE(main.keys[0].firstPress);
    backend.setKeyHeld(pw::VK_SHIFT, false);
    main.codes.clear();
    // A key with no value, no modifier and no scan key sends nothing.
    key(pw::WM_KEYDOWN, 0xFF, 0);
    EXPECT_EQ(main.count(kKeyDownEvent), 0);
    EXPECT_EQ(main.count(kModifiersChangedEvent), 1);
}

TEST_F(WindowKeyTest, ControlAcceleratorsRunAtKeyDownOnly)
{
    application->acceleratorManager().set(KeyCode::ModCtrl | 'S', 5001);
    backend.setKeyHeld(pw::VK_CONTROL, true);
    // The lookup uses the held Ctrl key together with the letter. The command runs while the
    // key-down message is handled, before a character message exists.
    key(pw::WM_KEYDOWN, 'S', 0x1F);
    ASSERT_EQ(main.keys.size(), 1u);
    EXPECT_EQ(main.keys[0].key, KeyCode::ModCtrl | 'S');
    EXPECT_EQ(main.commands, std::vector<int32_t>{5001});
    // The character that follows looks nothing up again.
    send(main, pw::WM_CHAR, 0x13, 0);
    EXPECT_EQ(main.commands, std::vector<int32_t>{5001});
    // A plain window host (not standalone) has no accelerators.
    application->setHostKind(2);
    key(pw::WM_KEYDOWN, 'S', 0x1F);
    EXPECT_EQ(main.commands.size(), 1u);
}

TEST_F(WindowKeyTest, PlainKeysReachAcceleratorsOnlyWhenKeyAndTextAreUnhandled)
{
    application->acceleratorManager().set('A', 5002);
    key(pw::WM_KEYDOWN, 'A', 0x1E);
    // The character is sent by hand, since a message sent directly does not go through the loop's
    // key translation. An accelerator without Ctrl waits for this step: key, then text, then
    // command.
    send(main, pw::WM_CHAR, 'a', 0);
    const std::vector<int32_t> order{kKeyDownEvent, kTextEvent, kCommandEvent};
    EXPECT_EQ(main.codes, order);
    EXPECT_EQ(main.texts, std::vector<std::string>{"a"});
    EXPECT_EQ(main.commands, std::vector<int32_t>{5002});

    main.codes.clear();
    main.commands.clear();
    main.on = [](int32_t code, intptr_t) { return code == kTextEvent; };
    key(pw::WM_KEYDOWN, 'A', 0x1E);
    send(main, pw::WM_CHAR, 'a', 0);
    EXPECT_TRUE(main.commands.empty());
    // The key is handled here but the text is not. The character message arrives on its own, so
    // the window has to remember that its key-down was handled and hold the command back.
    main.on = [](int32_t code, intptr_t) { return code == kKeyDownEvent; };
    key(pw::WM_KEYDOWN, 'A', 0x1E);
    send(main, pw::WM_CHAR, 'a', 0);
    EXPECT_TRUE(main.commands.empty());
}

// ---------------------------------------------------------------------------
// Mouse, lifecycle, menus

TEST_F(WindowTest, ButtonsCaptureAndMovesWhileCapturedAreDrags)
{
    Recorder<PopupWindow> popup;
    ASSERT_TRUE(popup.open(sized(10, 10, 300, 300, 0)));
    popup.codes.clear();
    // Five messages give six events, because the first move also reports that the mouse has
    // entered. The move after the release is a plain move again and causes no second enter.
    send(popup, pw::WM_MOUSEMOVE, 0, pw::makePointLParam(5, 6));
    send(popup, pw::WM_LBUTTONDOWN, 0, pw::makePointLParam(5, 6));
    // A press captures the mouse, so moves go to this window even outside its edges and are
    // reported as drags. The release has to give the capture up again, as checked below.
    EXPECT_EQ(ws().getCapture(), popup.getHandle());
    send(popup, pw::WM_MOUSEMOVE, 0, pw::makePointLParam(7, 8));
    send(popup, pw::WM_LBUTTONUP, 0, pw::makePointLParam(7, 8));
    send(popup, pw::WM_MOUSEMOVE, 0, pw::makePointLParam(9, 9));
    const std::vector<int32_t> expected{kMouseEnterEvent,    kMouseMoveEvent,   kMouseButtonEvent,
                                        kMouseDragMoveEvent, kMouseButtonEvent, kMouseMoveEvent};
    EXPECT_EQ(popup.codes, expected);
    ASSERT_EQ(popup.buttons.size(), 2u);
    EXPECT_EQ(popup.buttons[0].action, kMousePress);
    EXPECT_EQ(popup.buttons[1].action, kMouseRelease);
    EXPECT_EQ(popup.buttons[1].x, 7);
    EXPECT_EQ(ws().getCapture(), pw::kNoWindow);
    send(popup, pw::WM_RBUTTONDBLCLK, 0, pw::makePointLParam(1, 2));
    EXPECT_EQ(popup.buttons.back().button, MouseButton::Right);
    EXPECT_EQ(popup.buttons.back().action, kMouseDoubleClick);
}

TEST_F(WindowTest, WheelWithShiftIsHorizontalAndMouseEventsStayWithTheWindow)
{
    Recorder<PopupWindow> popup;
    ASSERT_TRUE(popup.open(sized(100, 100, 300, 300, 0)));
    // Wheel messages carry screen coordinates, unlike the other mouse messages here. The client
    // origin is added so that the window should report 4 and 5 after converting back.
    const Point origin = popup.clientToScreen({0, 0});
    backend.setKeyHeld(pw::VK_SHIFT, true);
    // The distance is the high word of wParam. -120 is stored there as 65416 and has to be read
    // back as a signed 16-bit value, or it would appear as a large positive turn.
    send(popup, pw::WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16, pw::makePointLParam(origin.x + 4, origin.y + 5));
    backend.setKeyHeld(pw::VK_SHIFT, false);
    send(popup, pw::WM_MOUSEWHEEL, uintptr_t(120) << 16, pw::makePointLParam(origin.x + 4, origin.y + 5));
    ASSERT_EQ(popup.wheels.size(), 2u);
    EXPECT_EQ(popup.wheels[0].vertical, 0);
    EXPECT_EQ(popup.wheels[0].delta, -120);
    EXPECT_EQ(popup.wheels[0].x, 4);
    EXPECT_EQ(popup.wheels[0].y, 5);
    EXPECT_EQ(popup.wheels[1].vertical, 1);
}

TEST_F(WindowTest, RawMotionIsScaledByTheMouseSpeed)
{
    Recorder<PopupWindow> popup;
    ASSERT_TRUE(popup.open(sized(100, 100, 300, 300, 0)));
    send(popup, pw::WM_INPUT, 0, pw::makePointLParam(5, 3));
    EXPECT_TRUE(popup.raws.empty()); // not captured raw
    popup.impl()->captureMouseRaw();
    // Raw motion has no position of its own. This move supplies it, so the raw event reports x as
    // 20, and not the 5 from the raw message.
    send(popup, pw::WM_MOUSEMOVE, 0, pw::makePointLParam(20, 30));
    send(popup, pw::WM_INPUT, 0, pw::makePointLParam(5, 3));
    ASSERT_EQ(popup.raws.size(), 1u);
    // About 1.061, so a motion of 5 becomes roughly 5.31 and one of 3 roughly 3.18. The results
    // are fractions and are compared almost exactly, so rounding to whole pixels would fail.
    const double factor = std::pow(10.0, 1.747) * 0.019;
    EXPECT_DOUBLE_EQ(popup.raws[0].dx, 5 * factor);
    EXPECT_DOUBLE_EQ(popup.raws[0].dy, 3 * factor);
    EXPECT_EQ(popup.raws[0].x, 20);
    popup.impl()->releaseMouseRaw();
    EXPECT_EQ(ws().getCapture(), pw::kNoWindow);
}

TEST_F(WindowTest, AWindowClosedInItsOwnHandlerIsDeletedAfterItReturns)
{
    bool deleted = false;
    // The destructor writes through flag, so the test can tell when the object dies without
    // touching it. The pointer must be set before the window can be deleted.
    struct Tracked : Recorder<PopupWindow> {
        bool* flag = nullptr;
        ~Tracked() override { *flag = true; }
    };
    auto* popup = new Tracked;
    popup->flag = &deleted;
    ASSERT_TRUE(popup->open(sized(10, 10, 100, 100, 0)));
    // From here on the window deletes itself once closed. The test keeps no claim to the object
    // and uses just the saved handle afterwards.
    popup->setAutoDelete(true);
    bool deletedInsideHandler = true;
    popup->on = [&](int32_t code, intptr_t) {
        if (code != kMouseButtonEvent)
            return false;
        // Closing here happens inside a function object that the window itself owns. Deleting the
        // window at once would destroy `on` and the captured references while they are in use, so
        // the deletion has to wait until the message has been handled.
        popup->close();
        deletedInsideHandler = deleted;
        return true;
    };
    const pw::WindowHandle handle = popup->getHandle();
    ws().sendMessage(handle, pw::WM_LBUTTONDOWN, 0, 0);
    EXPECT_FALSE(deletedInsideHandler);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(ws().isWindow(handle));
}

TEST_F(WindowTest, CloseRefusedKeepsTheWindow)
{
    Recorder<PopupWindow> popup;
    ASSERT_TRUE(popup.open(sized(10, 10, 100, 100, 0)));
    popup.on = [](int32_t code, intptr_t data) {
        // The answer is one byte behind data, and 0 refuses. Returning true tells the window that
        // the query was answered. With `on` emptied below, the default answer lets the window
        // close.
        if (code == kCloseQueryEvent)
            *reinterpret_cast<uint8_t*>(data) = 0;
        return code == kCloseQueryEvent;
    };
    send(popup, pw::WM_CLOSE, 0, 0);
    EXPECT_TRUE(ws().isWindow(popup.getHandle()));
    popup.on = nullptr;
    send(popup, pw::WM_CLOSE, 0, 0);
    EXPECT_EQ(popup.getHandle(), pw::kNoWindow);
}

TEST_F(WindowTest, TheMainWindowAsksTheApplicationBeforeClosing)
{
    Recorder<StandaloneWindow> main;
    ASSERT_TRUE(main.open(sized(10, 10, 100, 100, 0)));
    // One refusal is prepared, so the first close asks the application and stops there, and the
    // second goes through.
    application->refuseQuits = 1;
    send(main, pw::WM_CLOSE, 0, 0);
    EXPECT_TRUE(ws().isWindow(main.getHandle()));
    EXPECT_EQ(application->quitQueries, 1);
    send(main, pw::WM_CLOSE, 0, 0);
    EXPECT_EQ(main.getHandle(), pw::kNoWindow);
    EXPECT_TRUE(application->isQuitting()); // the destroyed main window asked to quit
}

TEST_F(WindowTest, OpeningMenusOfferEveryCommandItem)
{
    Recorder<PopupWindow> popup;
    ASSERT_TRUE(popup.open(sized(10, 10, 100, 100, 0, WindowDescription::kResizable)));
    HPopupMenu menu;
    ASSERT_TRUE(menu.create());
    menu.insertItem(-1, "Open", 100, 0, 0);
    // The separator has no command and is left out of the offers. Four entries are seen in the
    // end: no, three, namely the opening as -1 and the two command items.
    menu.insertSeparator(-1);
    menu.insertItem(-1, "Zoom", kZoomWindowCommand, 0, 0);
    const auto handle = static_cast<uintptr_t>(menu.handle());
    popup.codes.clear();
    EXPECT_EQ(send(popup, pw::WM_INITMENUPOPUP, handle, 0), 0);
    const std::vector<int32_t> offered{-1, 100, kZoomWindowCommand};
    EXPECT_EQ(popup.menuIds, offered);
    const std::vector<int32_t> codes{kMenuOpenEvent, kMenuItemUpdateEvent, kMenuItemUpdateEvent};
    EXPECT_EQ(popup.codes, codes);
    // Looks the zoom item up by its command, so the result does not depend on where it stands in
    // the menu.
    auto grey = [&] {
        return (backend.menus().getMenuState(menu.handle(), kZoomWindowCommand, pw::MF_BYCOMMAND) & pw::MF_GRAYED) != 0;
    };
    EXPECT_FALSE(grey());
    popup.show(true);
    popup.impl()->maximize();
    // The item's state is worked out afresh on each opening. Zoom is available while the window
    // has its normal size and greyed once it is maximized.
    send(popup, pw::WM_INITMENUPOPUP, handle, 0);
    EXPECT_TRUE(grey());
    // An answered opening offers nothing more.
    popup.menuIds.clear();
    popup.on = [](int32_t code, intptr_t) { return code == kMenuOpenEvent; };
    send(popup, pw::WM_INITMENUPOPUP, handle, 0);
    EXPECT_EQ(popup.menuIds, std::vector<int32_t>{-1});
}

TEST_F(WindowTest, DisplayChangesRebuildTheScreensAndTellTheApplication)
{
    Recorder<PopupWindow> popup;
    ASSERT_TRUE(popup.open(sized(10, 10, 100, 100, 0)));
    backend.headlessScreens().setMonitors({{{0, 0, 1280, 1024}, {0, 0, 1280, 1000}}});
    // The message carries no size, lParam being 0, so the new width of 1280 must have been read
    // from the back end's monitors. These have to be changed before the message is sent.
    EXPECT_EQ(send(popup, pw::WM_DISPLAYCHANGE, 32, 0), 1);
    ASSERT_EQ(screenList().size(), 1u);
    EXPECT_EQ(screenList()[0].monitor.right, 1280);
}

TEST_F(WindowTest, PaintHandsTheDirtyAreaToTheWindowOnceTheQueueIsEmpty)
{
    Recorder<PopupWindow> popup;
    ASSERT_TRUE(popup.open(sized(10, 10, 200, 100, WindowDescription::kClientSize)));
    popup.show(true);
    Rect painted;
    popup.on = [&](int32_t code, intptr_t data) {
        if (code != kPaintEvent)
            return false;
        auto* dc = reinterpret_cast<DeviceContext*>(data);
        // Copied out during the event, since the device context is lent to the handler for the
        // time of the painting.
        painted = dc->paintStruct()->paint;
        Picture square;
        EXPECT_TRUE(square.resize(4, 4, false));
        std::fill(square.pixels(), square.pixels() + 16, 0x80336699u);
        dc->drawPicture(6, 7, square, 0);
        // Posted from the first paint, so the loop ends there. Without it runLoop() would wait on
        // an empty queue.
        backend.messages().postQuitMessage(0);
        return true;
    };
    popup.impl()->invalidateRect({5, 5, 20, 20});
    popup.impl()->invalidateRect({30, 10, 40, 15});
    application->runLoop();
    // The two invalid rectangles are joined into the smallest one that holds both: left 5, top 5,
    // right 40, bottom 20. That is why one paint event is enough for both.
    EXPECT_EQ(painted, (Rect{5, 5, 40, 20}));
    EXPECT_EQ(popup.count(kPaintEvent), 1);
    // The frame shown is the back buffer with the square in it (colour
    // only, opaque).
    const auto& frame = backend.queue().lastFrame();
    EXPECT_EQ(backend.queue().presentedFrames(), 1u);
    EXPECT_EQ(frame.window, popup.getHandle());
    EXPECT_EQ(frame.area, (Rect{5, 5, 40, 20}));
    ASSERT_EQ(frame.width, 200);
    // The 4 x 4 square drawn at (6, 7) covers columns 6 to 9 and rows 7 to 10. Its first and last
    // pixels are checked, then (10, 11), the first one past the corner, which must still be black.
    EXPECT_EQ(frame.pixels[7 * 200 + 6], 0xFF336699u);
    EXPECT_EQ(frame.pixels[10 * 200 + 9], 0xFF336699u);
    EXPECT_EQ(frame.pixels[11 * 200 + 10], 0xFF000000u);
}

TEST_F(WindowTest, LayeredContentIsShownPremultipliedAtItsSize)
{
    Recorder<PopupWindow> popup;
    ASSERT_TRUE(popup.open(sized(10, 10, 50, 50, 0, WindowDescription::kLayered | WindowDescription::kFrameless)));
    popup.show(true);
    Picture picture;
    ASSERT_TRUE(picture.resize(3, 2, false));
    const uint32_t pixels[6] = {0x80FF8040u, 0xFFFFFFFFu, 0x00FFFFFFu, 0x40102030u, 0x40102030u, 0x40102030u};
    std::copy(pixels, pixels + 6, picture.pixels());
    ASSERT_TRUE(popup.impl()->setLayeredContent(picture));
    // Each channel times alpha / 255, rounded down; the top row first.
    const auto& frame = backend.queue().lastFrame();
    EXPECT_EQ(frame.window, popup.getHandle());
    ASSERT_EQ(frame.width, 3);
    ASSERT_EQ(frame.height, 2);
    // For 0x80FF8040 the alpha is 128: 255 stays at 128 (0x80), 128 gives 64.25 and so 64 (0x40),
    // 64 gives 32.1 and so 32 (0x20). A clear white pixel becomes 0, since its colour is
    // multiplied by nothing.
    EXPECT_EQ(frame.pixels, (std::vector<uint32_t>{0x80804020u, 0xFFFFFFFFu, 0x00000000u, 0x4004080Cu, 0x4004080Cu,
                                                   0x4004080Cu}));
    Rect rect;
    ws().getWindowRect(popup.getHandle(), rect);
    // The picture sets the window's size: 50 x 50 shrinks to 3 x 2 with the top-left corner left
    // in place.
    EXPECT_EQ(rect, (Rect{10, 10, 13, 12}));

    // A window opened without the layered style shows nothing this way.
    Recorder<PopupWindow> plain;
    ASSERT_TRUE(plain.open(sized(10, 10, 50, 50, 0)));
    const std::size_t frames = backend.queue().presentedFrames();
    // The call succeeds without presenting anything, so its result cannot be used to tell whether
    // the picture was shown.
    EXPECT_TRUE(plain.impl()->setLayeredContent(picture));
    EXPECT_EQ(backend.queue().presentedFrames(), frames);
}

// ---------------------------------------------------------------------------
// Dialogs

using DialogTest = WindowTest;

TEST_F(DialogTest, ClosePermissionsDecideWhatEndsTheDialog)
{
    const std::pair<uint32_t, uintptr_t> closeBox{pw::WM_CLOSE, 0};
    const std::pair<uint32_t, uintptr_t> escape{pw::WM_KEYDOWN, pw::VK_ESCAPE};
    struct Case {
        int32_t permissions;
        std::vector<std::pair<uint32_t, uintptr_t>> messages;
        int32_t endedBy; // the query that ended it, 0 for none
    } cases[] = {
        {2, {closeBox, escape}, kEscapeQueryEvent},
        {1, {escape, closeBox}, kCloseQueryEvent},
        {0, {escape, closeBox}, 0},
    };
    for (const Case& c : cases) {
        Recorder<Dialog> dialog;
        dialog.setClosePermissions(c.permissions);
        bool endedBySentinel = false;
        uia_test::ScriptedWindow sentinel(backend);
        // Comes after the case's messages in the queue, so a dialog that is still open here has
        // refused them all. It is then closed, or runModal() would not return in the last case.
        sentinel.on[pw::WM_USER] = [&](uintptr_t, intptr_t) {
            endedBySentinel = dialog.getHandle() != pw::kNoWindow;
            dialog.close();
            return 0;
        };
        dialog.on = [&](int32_t code, intptr_t) {
            if (code == kWindowCreatedEvent) {
                // Posted from the creation event because the handle exists by then and the modal
                // loop has yet to run. runModal() blocks, so there is no later point at which the
                // test could post them.
                for (const auto& [id, wParam] : c.messages)
                    backend.messages().postMessage(dialog.getHandle(), id, wParam, 0);
                backend.messages().postMessage(sentinel.handle(), pw::WM_USER, 0, 0);
            }
            return false;
        };
        ASSERT_TRUE(dialog.runModal({}));
        if (!endedBySentinel) {
            // The sentinel is still queued: let it go.
            pw::Message m;
            // The waiting message has to be handled while sentinel and dialog still exist, since
            // its handler refers to both. The dialog has no handle now, so endedBySentinel stays
            // false.
            backend.messages().getMessage(m);
            backend.messages().dispatchMessage(m);
        }
        EXPECT_EQ(endedBySentinel, c.endedBy == 0) << c.permissions;
        if (c.endedBy != 0) {
            // The query that ended it was the last one asked.
            std::vector<int32_t> queries;
            for (int32_t code : dialog.codes) {
                if (code == kCloseQueryEvent || code == kEscapeQueryEvent)
                    queries.push_back(code);
            }
            ASSERT_FALSE(queries.empty());
            EXPECT_EQ(queries.back(), c.endedBy) << c.permissions;
            // Both messages lead to a query, the refused one too. Permissions decide what happens
            // after the question, not whether it is asked.
            EXPECT_EQ(queries.size(), 2u) << c.permissions;
        }
        EXPECT_EQ(dialog.getHandle(), pw::kNoWindow);
        EXPECT_EQ(dialog.count(kWindowDestroyedEvent), 1);
    }
}

TEST_F(DialogTest, EndModalFromAWorkerEndsADialogThatAllowsNothing)
{
    Recorder<Dialog> dialog;
    dialog.setClosePermissions(0);
    dialog.on = [&](int32_t code, intptr_t) {
        if (code == kWindowCreatedEvent) {
            bool answer = false;
            // The dialog's thread is stuck in join() while the worker runs, so endModal() has to
            // return without waiting for that thread. If it waited, the two would block each
            // other.
            std::thread worker([&] { answer = dialog.endModal(); });
            worker.join();
            EXPECT_TRUE(answer);
        }
        return false;
    };
    ASSERT_TRUE(dialog.runModal({}));
    // The dialog began with 0. Ending it from outside leaves the permissions at 3, which is both
    // of the bits 1 and 2.
    EXPECT_EQ(dialog.closePermissions(), 3);
    EXPECT_EQ(dialog.getHandle(), pw::kNoWindow);
    EXPECT_FALSE(dialog.endModal()); // no longer running
}

TEST_F(DialogTest, AnOwnerlessDialogIsOwnedByTheMainWindow)
{
    // Opened before the main window, so a dialog that took the first window as its owner would
    // disable this one and fail the test.
    PopupWindow tool;
    ASSERT_TRUE(tool.open(sized(10, 10, 100, 100, 0)));
    StandaloneWindow main;
    ASSERT_TRUE(main.open(sized(10, 10, 400, 300, 0)));
    Recorder<Dialog> dialog;
    bool mainDisabled = false;
    bool toolDisabled = true;
    Size client;
    // The owner is disabled once the dialog shows (and takes the focus).
    dialog.on = [&](int32_t code, intptr_t) {
        // The states are read while the dialog is up, because the owner is enabled again by the
        // time runModal() returns. Closing here is also what ends the modal loop.
        if (code == kFocusGainedEvent) {
            mainDisabled = !ws().isWindowEnabled(main.getHandle());
            toolDisabled = !ws().isWindowEnabled(tool.getHandle());
            client = dialog.getSize(true);
            dialog.close();
        }
        return false;
    };
    WindowDescription d;
    d.flags = WindowDescription::kSizeGiven | WindowDescription::kClientSize;
    // left and top are left alone, so right and bottom serve as width and height. No owner is
    // named, which is the case being tested.
    d.right = 400;
    d.bottom = 300;
    ASSERT_TRUE(dialog.runModal(d));
    EXPECT_TRUE(mainDisabled);
    EXPECT_FALSE(toolDisabled);
    EXPECT_TRUE(ws().isWindowEnabled(main.getHandle()));
    EXPECT_EQ(client, (Size{400, 300}));
}

// A dialog run while the main window has a window of its own beside it (an
// editor window): it holds that window still with the main window, so that
// no click edits under a dialog that waits for its answer, and lets it go
// after. It is centred over the window the user last worked in, the editor
// window or the main window.
TEST_F(DialogTest, ADialogHoldsTheOwnersWindowsStillAndCentresOverTheOneInUse)
{
    StandaloneWindow main;
    ASSERT_TRUE(main.open(sized(0, 0, 800, 600, 0)));
    main.impl()->show(true);
    PopupWindow editor;
    WindowDescription e = sized(1000, 300, 700, 500, WindowDescription::kOwnerGiven);
    e.owner = &main;
    ASSERT_TRUE(editor.open(e));
    editor.show(true);
    // The editor's centre is at (1350, 550) and the main window's at (400, 300). A 200 x 100
    // dialog should thus start at (1250, 500) in the first round and at (300, 250) in the second.
    for (WindowBase* worked : {static_cast<WindowBase*>(&editor), static_cast<WindowBase*>(&main)}) {
        // A click in the window the user works in.
        backend.messages().postMessage(worked->getHandle(), pw::WM_LBUTTONDOWN, 0, 0);
        pw::Message m;
        ASSERT_NE(backend.messages().getMessage(m), 0);
        backend.messages().dispatchMessage(m);

        Recorder<Dialog> dialog;
        bool editorEnabled = true;
        pw::Rect placed;
        dialog.on = [&](int32_t code, intptr_t) {
            if (code == kFocusGainedEvent) {
                editorEnabled = ws().isWindowEnabled(editor.getHandle());
                ws().getWindowRect(dialog.getHandle(), placed);
                dialog.close();
            }
            return false;
        };
        WindowDescription d;
        d.flags = WindowDescription::kSizeGiven | WindowDescription::kClientSize;
        // Without caption and frame the outer window equals the client area, so the centre can be
        // worked out from the outer rectangle.
        d.style = WindowDescription::kNoCaption | WindowDescription::kFrameless;
        d.right = 200;
        d.bottom = 100;
        ASSERT_TRUE(dialog.runModal(d));
        const char* name = worked == &editor ? "editor" : "main";
        EXPECT_FALSE(editorEnabled) << name << ": the editor window takes clicks under the dialog";
        // The editor has to be released along with the main window. One left disabled would take
        // no more input after the dialog had gone.
        EXPECT_TRUE(ws().isWindowEnabled(editor.getHandle())) << name;
        EXPECT_TRUE(ws().isWindowEnabled(main.getHandle())) << name;
        pw::Rect under;
        ws().getWindowRect(worked->getHandle(), under);
        EXPECT_EQ((placed.left + placed.right) / 2, (under.left + under.right) / 2) << name;
        EXPECT_EQ((placed.top + placed.bottom) / 2, (under.top + under.bottom) / 2) << name;
    }
}

// A centred dialog over an owner lower than itself (the main window in its
// mini view at the top of the screen): it keeps the owner's menu bar in view
// and starts where the owner's client area does, centred across; one too
// tall to fit below that starts at the top of the screen instead.
TEST_F(DialogTest, ACentredDialogOverALowOwnerStartsBelowItsMenuBar)
{
    StandaloneWindow main;
    ASSERT_TRUE(main.open(sized(100, 0, 649, 73, WindowDescription::kClientSize, WindowDescription::kFixedFrame)));
    HMenuBar bar;
    ASSERT_TRUE(bar.create());
    main.impl()->setMenu(bar);
    main.impl()->show(true);
    const Point client = main.clientToScreen({0, 0});
    pw::Rect outer;
    ws().getWindowRect(main.getHandle(), outer);
    // If the client area began at the window's top, starting below the menu bar and starting at
    // the window's edge would be the same place and the test would prove nothing.
    ASSERT_GT(client.y, outer.top) << "the menu bar lies above the client area";
    struct Case {
        int32_t height;
        int32_t top; // the dialog's expected top
    } cases[] = {{200, client.y}, {1030, 0}};
    for (const Case& c : cases) {
        Recorder<Dialog> dialog;
        pw::Rect placed;
        dialog.on = [&](int32_t code, intptr_t) {
            if (code == kFocusGainedEvent) {
                ws().getWindowRect(dialog.getHandle(), placed);
                dialog.close();
            }
            return false;
        };
        WindowDescription d;
        d.flags = WindowDescription::kSizeGiven | WindowDescription::kClientSize | WindowDescription::kOwnerGiven;
        d.style = WindowDescription::kNoCaption | WindowDescription::kFrameless;
        d.owner = &main;
        d.right = 360;
        d.bottom = c.height;
        ASSERT_TRUE(dialog.runModal(d));
        EXPECT_EQ(placed.top, c.top) << c.height;
        EXPECT_EQ(placed.bottom - placed.top, c.height);
        // Across, the dialog is centred on the outer width: an owner 660 wide would put it (660 -
        // 360) / 2 = 150 pixels in.
        EXPECT_EQ(placed.left, outer.left + (outer.right - outer.left - 360) / 2) << c.height;
    }
}

TEST_F(DialogTest, TemplatesAreInDialogUnits)
{
    WindowDescription d;
    d.flags = WindowDescription::kSizeGiven | WindowDescription::kClientSize;
    d.right = 400;
    d.bottom = 300;
    const uint32_t units = ws().dialogBaseUnits();
    // The low word is the horizontal base unit and the high word the vertical one. A dialog unit
    // is a quarter of the first and an eighth of the second: with bases of 8 and 16, 400 x 300
    // pixels would become 200 x 150 units.
    const int32_t bx = units & 0xFFFF;
    const int32_t by = units >> 16;
    pw::DialogTemplate t = DETAIL::buildDialogTemplate(d);
    EXPECT_EQ(t.cx, 400 * 4 / bx);
    EXPECT_EQ(t.cy, 300 * 8 / by);
    EXPECT_EQ(t.style, pw::DS_CENTER | pw::WS_CAPTION | pw::DS_MODALFRAME);
    // Without the client-size flag the frame is added (in dialog units).
    d.flags = WindowDescription::kSizeGiven;
    t = DETAIL::buildDialogTemplate(d);
    // The size is converted first and the frame added after. Adding the frame in pixels and
    // converting the sum would give smaller numbers.
    pw::Rect frame{0, 0, 400 * 4 / bx, 300 * 8 / by};
    ws().adjustWindowRectEx(frame, pw::DS_CENTER | pw::WS_CAPTION | pw::DS_MODALFRAME, false, 0);
    EXPECT_EQ(t.cx, frame.right - frame.left);
    EXPECT_EQ(t.cy, frame.bottom - frame.top);
    // A position removes the centring; a title is copied.
    d.flags = WindowDescription::kPositionGiven;
    d.left = 80;
    d.top = 64;
    d.setTitle("Optionen \xC3\xBC");
    d.style = WindowDescription::kResizable | WindowDescription::kSystemMenu;
    t = DETAIL::buildDialogTemplate(d);
    EXPECT_EQ(t.x, 80 * 4 / bx);
    EXPECT_EQ(t.y, 64 * 8 / by);
    // A resizable dialog gets the thick frame in place of DS_MODALFRAME.
    EXPECT_EQ(t.style, pw::WS_CAPTION | pw::WS_THICKFRAME | pw::WS_SYSMENU);
    // The title goes in as UTF-8 and comes out as UTF-16: the two bytes C3 BC become the single
    // unit 00FC.
    EXPECT_EQ(t.title, u"Optionen \u00FC");
}

} // namespace
