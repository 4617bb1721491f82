// Menus tracked by the window model: the keyboard's way in (Alt+letter,
// Alt+Space, F10), navigation, the messages sent and posted, the pointer's
// items, and system menus.
#include "platform/window/menu_tracker.h"
#include "platform/window/message_queue_core.h"
#include "platform/window/virtual_keys.h"

#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace pw = platform::window;

struct Seen {
    uint32_t id;
    uintptr_t wParam;
    intptr_t lParam;
};

pw::MessageQueueCore* g_queue = nullptr;
std::vector<Seen> g_seen;
// Runs inside the procedure for WM_INITMENUPOPUP, when set.
std::function<void(pw::WindowHandle)> g_onInitMenu;

intptr_t menuProc(pw::WindowHandle window, uint32_t id, uintptr_t wParam, intptr_t lParam)
{
    g_seen.push_back({ id, wParam, lParam });
    if (id == pw::WM_INITMENUPOPUP && g_onInitMenu)
        g_onInitMenu(window);
    return g_queue->defWindowProc(window, id, wParam, lParam);
}

class MenuTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_queue = &queue;
        g_seen.clear();
        g_onInitMenu = nullptr;
        queue.setMenuStore(&menus);
        bar = menus.createMenu();
        file = menus.createPopupMenu();
        recent = menus.createPopupMenu();
        edit = menus.createPopupMenu();
        menus.insertMenu(recent, -1, pw::MF_STRING, 201, u"&One");
        menus.insertMenu(recent, -1, pw::MF_GRAYED, 202, u"&Two");
        menus.insertMenu(file, -1, pw::MF_STRING, 101, u"&Open\tCtrl+O");
        menus.insertMenu(file, -1, pw::MF_POPUP, static_cast<uintptr_t>(recent), u"&Recent");
        menus.insertMenu(file, -1, pw::MF_SEPARATOR, 0, u"");
        menus.insertMenu(file, -1, pw::MF_STRING, 102, u"E&xit");
        menus.insertMenu(edit, -1, pw::MF_STRING, 301, u"&Copy");
        menus.insertMenu(bar, -1, pw::MF_POPUP, static_cast<uintptr_t>(file), u"&File");
        menus.insertMenu(bar, -1, pw::MF_POPUP, static_cast<uintptr_t>(edit), u"&Edit");
        pw::WindowCreation creation;
        creation.proc = &menuProc;
        creation.style = pw::WS_OVERLAPPEDWINDOW;
        window = queue.createWindow(creation);
        ASSERT_NE(window, pw::kNoWindow);
        queue.setMenu(window, bar);
        g_seen.clear();
    }
    void TearDown() override
    {
        if (queue.isWindow(window))
            queue.destroyWindow(window);
        menus.destroyMenu(bar);
        g_queue = nullptr;
        g_onInitMenu = nullptr;
    }
    // Queues keys as the back ends deliver them: "@x" Alt+x (WM_SYSCHAR),
    // "F10", "Down", "Up", "Left", "Right", "Return", "Escape", or one
    // plain character (WM_CHAR); then dispatches everything queued.
    void keys(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            if (name.size() == 2 && name[0] == '@') {
                queue.pushInput(
                    { window, pw::WM_SYSKEYDOWN, static_cast<uintptr_t>(std::toupper(name[1])), 1 << 29 });
                queue.pushInput({ window, pw::WM_SYSCHAR, static_cast<uintptr_t>(name[1]), 1 << 29 });
            } else if (name == "F10") {
                queue.pushInput({ window, pw::WM_SYSKEYDOWN, pw::VK_F10, 0 });
                queue.pushInput({ window, pw::WM_SYSKEYUP, pw::VK_F10, 0 });
            } else if (name.size() == 1) {
                queue.pushInput({ window, pw::WM_CHAR, static_cast<uintptr_t>(name[0]), 0 });
            } else {
                const uint32_t vk = name == "Down" ? pw::VK_DOWN
                    : name == "Up"                 ? pw::VK_UP
                    : name == "Left"               ? pw::VK_LEFT
                    : name == "Right"              ? pw::VK_RIGHT
                    : name == "Home"               ? pw::VK_HOME
                    : name == "Return"             ? pw::VK_RETURN
                                                   : pw::VK_ESCAPE;
                queue.pushInput({ window, pw::WM_KEYDOWN, vk, 0 });
                queue.pushInput({ window, pw::WM_KEYUP, vk, 0 });
            }
        }
        drain();
    }
    // Dispatches the input and everything it posts (the quit comes last).
    void drain()
    {
        queue.postQuitMessage(0);
        pw::Message m;
        while (queue.getMessage(m) != 0)
            queue.dispatchMessage(m);
    }
    std::vector<Seen> seen(uint32_t id) const
    {
        std::vector<Seen> out;
        for (const Seen& s : g_seen) {
            if (s.id == id)
                out.push_back(s);
        }
        return out;
    }

    BManualClock clock { 0 };
    ScopedClock installed { clock };
    pw::MenuStore menus;
    pw::MessageQueueCore queue;
    pw::WindowHandle window = pw::kNoWindow;
    pw::MenuHandle bar {}, file {}, recent {}, edit {};
};

TEST_F(MenuTrackerTest, KeysChooseCommands)
{
    struct Case {
        std::vector<std::string> keys;
        uint32_t command; // 0: none
        bool stillOpen = false;
    };
    const Case cases[] = {
        { { "@f", "Return" }, 101 }, // Alt+F opens File with its first item selected
        { { "@F", "Down", "Down", "Return" }, 102 }, // the separator is skipped
        { { "@f", "Up", "Return" }, 102 }, // up from the first item wraps to the last
        { { "@f", "Down", "Right", "Return" }, 201 }, // Right opens the submenu, its first item selected
        { { "@f", "r", "Down", "Return" }, 0, true }, // a mnemonic opens it too; the greyed item does nothing
        { { "@f", "x" }, 102 }, // a mnemonic chooses
        { { "@f", "Right", "Return" }, 301 }, // Right on a command item moves along the bar
        { { "@f", "Left", "Return" }, 301 }, // ... and Left wraps round
        { { "@e", "Escape", "Left", "Down", "Return" }, 101 }, // after Escape the bar stays highlighted
        { { "F10", "Right", "Down", "Return" }, 301 }, // F10 highlights the bar without opening it
        { { "@q" }, 0 }, // no item has the mnemonic
        { { "@f", "Escape", "Escape" }, 0 }, // two Escapes leave the menus
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& k : c.keys)
            name += k + " ";
        g_seen.clear();
        keys(c.keys);
        const std::vector<Seen> commands = seen(pw::WM_COMMAND);
        if (c.command == 0) {
            EXPECT_TRUE(commands.empty()) << name;
        } else {
            ASSERT_EQ(commands.size(), 1u) << name;
            EXPECT_EQ(commands[0].wParam, c.command) << name;
        }
        EXPECT_EQ(queue.menuTracker().active(), c.stillOpen) << name;
        EXPECT_TRUE(seen(pw::WM_KEYDOWN).empty())
            << name << ": keys reached the window while menus were open";
        queue.endMenuTracking();
    }
}

TEST_F(MenuTrackerTest, EachPopupIsAnnouncedBeforeItOpens)
{
    keys({ "@f", "Down", "Right" });
    const std::vector<Seen> opened = seen(pw::WM_INITMENUPOPUP);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].wParam, static_cast<uintptr_t>(file));
    EXPECT_EQ(opened[0].lParam, 0);
    EXPECT_EQ(opened[1].wParam, static_cast<uintptr_t>(recent));
    EXPECT_EQ(opened[1].lParam, 1); // its position in File
    ASSERT_EQ(queue.menuTracker().levels().size(), 2u);
    EXPECT_EQ(queue.menuWindow(), window);

    // An item greyed while the pop-up opens cannot be chosen.
    queue.endMenuTracking();
    g_onInitMenu = [&](pw::WindowHandle) { menus.enableMenuItem(file, 101, pw::MF_GRAYED); };
    g_seen.clear();
    keys({ "@f", "Return" });
    EXPECT_TRUE(seen(pw::WM_COMMAND).empty());
    EXPECT_TRUE(queue.menuTracker().active());
}

TEST_F(MenuTrackerTest, AWindowDestroyedWhileItsMenuOpensEndsTheTracking)
{
    g_onInitMenu = [](pw::WindowHandle w) { g_queue->destroyWindow(w); };
    keys({ "@f", "Return" });
    EXPECT_FALSE(queue.isWindow(window));
    EXPECT_FALSE(queue.menuTracker().active());
    EXPECT_EQ(queue.menuWindow(), pw::kNoWindow);
    EXPECT_TRUE(seen(pw::WM_COMMAND).empty());
}

TEST_F(MenuTrackerTest, AltSpaceOpensTheSystemMenu)
{
    const pw::MenuHandle system = queue.getSystemMenu(window, false);
    ASSERT_NE(system, pw::kNoMenu);
    EXPECT_EQ(queue.getSystemMenu(window, false), system);
    const std::vector<uint32_t> ids { uint32_t(pw::SC_RESTORE), uint32_t(pw::SC_MINIMIZE),
        uint32_t(pw::SC_MAXIMIZE), 0, uint32_t(pw::SC_CLOSE) };
    ASSERT_EQ(menus.getMenuItemCount(system), 5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(menus.getMenuItemID(system, i), ids[static_cast<std::size_t>(i)]) << i;

    queue.showWindow(window, pw::SW_SHOWNORMAL);
    keys({ "@ " });
    const std::vector<Seen> opened = seen(pw::WM_INITMENUPOPUP);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].wParam, static_cast<uintptr_t>(system));
    EXPECT_EQ(opened[0].lParam, 0x10000); // the system menu's flag
    // Normal: Restore is greyed, Maximize is not.
    EXPECT_TRUE(menus.getMenuState(system, uint32_t(pw::SC_RESTORE), pw::MF_BYCOMMAND) & pw::MF_GRAYED);
    keys({ "Return" }); // Restore is selected first, but greyed
    EXPECT_TRUE(queue.menuTracker().active());
    keys({ "Down", "Down", "Return" });
    ASSERT_EQ(seen(pw::WM_SYSCOMMAND).size(), 2u); // SC_KEYMENU, then the chosen command
    EXPECT_EQ(seen(pw::WM_SYSCOMMAND).back().wParam, pw::SC_MAXIMIZE);
    EXPECT_TRUE(queue.isZoomed(window));
    keys({ "@ " });
    EXPECT_FALSE(menus.getMenuState(system, uint32_t(pw::SC_RESTORE), pw::MF_BYCOMMAND) & pw::MF_GRAYED);
    EXPECT_TRUE(menus.getMenuState(system, uint32_t(pw::SC_MAXIMIZE), pw::MF_BYCOMMAND) & pw::MF_GRAYED);
    keys({ "Up", "Return" }); // Close
    EXPECT_FALSE(queue.isWindow(window));
}

TEST_F(MenuTrackerTest, SystemMenusLiveWithTheirWindow)
{
    const std::size_t before = menus.menuCount();
    ASSERT_NE(queue.getSystemMenu(window, false), pw::kNoMenu);
    EXPECT_EQ(menus.menuCount(), before + 1);
    EXPECT_EQ(queue.getSystemMenu(window, true), pw::kNoMenu);
    EXPECT_EQ(menus.menuCount(), before);
    ASSERT_NE(queue.getSystemMenu(window, false), pw::kNoMenu);
    pw::WindowCreation child;
    child.proc = &menuProc;
    child.style = pw::WS_CHILD;
    child.parent = window;
    const pw::WindowHandle inner = queue.createWindow(child);
    EXPECT_EQ(queue.getSystemMenu(inner, false), pw::kNoMenu);
    // Alt+Space in a child opens its frame window's system menu.
    queue.pushInput({ inner, pw::WM_SYSCHAR, ' ', 1 << 29 });
    drain();
    EXPECT_EQ(queue.menuWindow(), window);
    queue.destroyWindow(window);
    EXPECT_EQ(menus.menuCount(), before);
    EXPECT_FALSE(queue.menuTracker().active());

    // A window without the system-menu style opens none.
    pw::WindowCreation plain;
    plain.proc = &menuProc;
    plain.style = pw::WS_POPUP | pw::WS_CAPTION;
    const pw::WindowHandle bare = queue.createWindow(plain);
    queue.pushInput({bare, pw::WM_SYSCHAR, ' ', 1 << 29});
    drain();
    EXPECT_FALSE(queue.menuTracker().active());
    queue.destroyWindow(bare);
}

TEST_F(MenuTrackerTest, ThePointerOpensSlidesAndChooses)
{
    ASSERT_TRUE(queue.trackMenuBar(window, 1, false));
    pw::MenuTracker& tracker = queue.menuTracker();
    tracker.press(-1, 1);
    ASSERT_EQ(tracker.levels().size(), 1u);
    EXPECT_EQ(tracker.levels()[0].menu, edit);
    EXPECT_EQ(tracker.levels()[0].selected, -1); // opened by the pointer: nothing selected
    tracker.pointAt(-1, 0); // sliding along the bar
    ASSERT_EQ(tracker.levels().size(), 1u);
    EXPECT_EQ(tracker.levels()[0].menu, file);
    tracker.pointAt(0, 2); // a separator selects nothing
    EXPECT_EQ(tracker.levels()[0].selected, -1);
    tracker.pointAt(0, 1); // over Recent: its submenu opens
    ASSERT_EQ(tracker.levels().size(), 2u);
    tracker.release(1, 1); // greyed
    EXPECT_TRUE(tracker.active());
    tracker.release(1, 0);
    EXPECT_FALSE(tracker.active());
    drain();
    ASSERT_EQ(seen(pw::WM_COMMAND).size(), 1u);
    EXPECT_EQ(seen(pw::WM_COMMAND)[0].wParam, 201u);

    // A second press on the open item's title closes the menus.
    ASSERT_TRUE(queue.trackMenuBar(window, 0, false));
    tracker.press(-1, 0);
    EXPECT_EQ(tracker.levels().size(), 1u);
    tracker.press(-1, 0);
    EXPECT_FALSE(tracker.active());
}

TEST(MenuMnemonic, IsTheCharacterAfterASingleAmpersand)
{
    const std::pair<std::u16string, char32_t> cases[] = {
        { u"&File", U'f' },
        { u"Save &As", U'a' },
        { u"A&&B", 0 },
        { u"&&&x", U'x' },
        { u"Text\t&x", 0 },
        { u"x&", 0 },
        { u"&1", U'1' },
        { u"", 0 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(pw::MenuTracker::mnemonicOf(text), expected) << std::string(text.begin(), text.end());
}

} // namespace
