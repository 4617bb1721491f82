// The window layer on the X11 back end, against a private Xvfb server.
#include "window_test_support.h"

#include "ui/window/cursors.h"
#include "ui/window/dialog.h"
#include "ui/window/key_codes.h"
#include "ui/window/key_tables.h"
#include "ui/window/menu.h"
#include "ui/window/picture.h"
#include "ui/window/screens.h"
#include "ui/window/window_events.h"
#include "ui/window/window_impl.h"

#include "platform/window/virtual_keys.h"
#include "platform/x11/menu_painter.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_test_client.h"
#include "test_support.h"
#include "xvfb_server.h"
#include "xwd_pixel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

namespace uia_test {
namespace {

class X11LayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.running())
            GTEST_SKIP() << server.skipReason();
        ASSERT_TRUE(backend.open(server.display().c_str())) << backend.error();
        session.start(backend);
        application = session.application;
        // The screen list lives for the process; this test's server is new.
        QV::UIA::rebuildScreenList();
    }
    void TearDown() override
    {
        if (server.running())
            session.stop();
    }

    zt::XvfbServer server;
    platform::x11::X11Backend backend;
    LayerSession session;
    TestApplication* application = nullptr;
};

class Poster : public QV::UIA::AsyncEventTarget<QV::UIA::EventTarget> {
public:
    bool handleEvent(int32_t code, intptr_t) override
    {
        codes.push_back(code);
        QV::UIA::getApplication()->requestQuit();
        return true;
    }
    std::vector<int32_t> codes;
};

TEST_F(X11LayerTest, AWorkersPostWakesTheLoopSleepingInPoll)
{
    Poster target;
    // Should the wake-up fail, end the loop after a while so the test fails
    // instead of hanging.
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> rescued{false};
    ScriptedWindow rescue(backend);
    rescue.on[pw::WM_USER] = [&](uintptr_t, intptr_t) -> intptr_t {
        backend.messages().postQuitMessage(0);
        return 0;
    };
    std::thread worker([&] {
        while (backend.queue().sleepCount() == 0)
            std::this_thread::yield();
        QV::UIA::postCommand(target.targetId(), 42);
        std::unique_lock guard(lock);
        if (!finished.wait_for(guard, std::chrono::seconds(20), [&] { return done; })) {
            rescued = true;
            backend.messages().postMessage(rescue.handle(), pw::WM_USER, 0, 0);
        }
    });
    application->runLoop();
    {
        std::lock_guard guard(lock);
        done = true;
    }
    finished.notify_all();
    worker.join();
    EXPECT_FALSE(rescued.load());
    EXPECT_EQ(target.codes, std::vector<int32_t>{42});
}

// Runs `rescue` on a thread of its own unless finish() comes within
// `limit`: a loop waiting for a post that never wakes it ends, and the test
// fails instead of hanging.
class LoopRescue {
public:
    LoopRescue(std::function<void()> rescue, std::chrono::milliseconds limit)
        : thread_([this, rescue = std::move(rescue), limit] {
              std::unique_lock guard(lock_);
              if (!finished_.wait_for(guard, limit, [&] { return done_; })) {
                  rescued_ = true;
                  rescue();
              }
          })
    {
    }
    ~LoopRescue() { finish(); }
    // Answers whether the rescue had to run.
    bool finish()
    {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        finished_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return rescued_;
    }

private:
    std::mutex lock_;
    std::condition_variable finished_;
    bool done_ = false;
    std::atomic<bool> rescued_{false};
    std::thread thread_;
};

// A driver's or a worker's post made while the program starts, before the
// window layer is up (the platform library's device watcher runs by then),
// is there for the loop from its first pass, with no other post to wake it.
TEST_F(X11LayerTest, APostMadeBeforeTheLayerStartsRunsOnceTheLoopDoes)
{
    // The state a process starts in: posts are taken, no loop is there yet.
    QV::UIA::shutdown();
    QV::UIA::startAsyncEvents();
    Poster target;
    // An ordered command, and the coalescing code 0 the device watcher and
    // the drivers' calls to the GUI thread use.
    std::thread worker([&] {
        EXPECT_TRUE(QV::UIA::postCommand(target.targetId(), 42));
        EXPECT_TRUE(QV::UIA::postCommand(target.targetId(), 0));
    });
    worker.join();
    ASSERT_TRUE(QV::UIA::initialize(QV::UIA::kInterfaceVersion, QV::UIA::kBuildWord));
    ScriptedWindow rescue(backend);
    rescue.on[pw::WM_USER] = [&](uintptr_t, intptr_t) -> intptr_t {
        backend.messages().postQuitMessage(0);
        return 0;
    };
    LoopRescue guard([&] { backend.messages().postMessage(rescue.handle(), pw::WM_USER, 0, 0); },
                     std::chrono::seconds(1));
    application->runLoop();
    EXPECT_FALSE(guard.finish()) << "the posts waited for another one";
    EXPECT_EQ(target.codes, (std::vector<int32_t>{42, 0}));
}

TEST_F(X11LayerTest, TimerTicksArrive)
{
    TickRecorder ticks;
    ticks.onTick = [&](const QV::UIA::TimerTick&) {
        if (ticks.times.size() == 3)
            application->requestQuit();
    };
    QV::UIA::TimerNode* node = QV::UIA::startTimer(&ticks, 40);
    application->runLoop();
    QV::UIA::cancelTimer(&ticks, node);
    EXPECT_EQ(ticks.times.size(), 3u);
    EXPECT_EQ(ticks.intervals, std::vector<int32_t>(3, 40));
}

TEST_F(X11LayerTest, AControlPressOnTheServerShowsInTheModifierState)
{
    EXPECT_EQ(QV::UIA::getModifierState(), 0);
    ASSERT_TRUE(backend.synthesizeKey("Control_L", true));
    EXPECT_EQ(QV::UIA::getModifierState(), QV::UIA::KeyCode::ModCtrl);
    ASSERT_TRUE(backend.synthesizeKey("Control_L", false));
    EXPECT_EQ(QV::UIA::getModifierState(), 0);
    EXPECT_FALSE(backend.synthesizeKey("NoSuchKeysym", true));
}

TEST_F(X11LayerTest, TheServersLayoutGivesTheKeysTheirCharacters)
{
    ASSERT_NE(backend.keyboardLayout(), nullptr);
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry('Q'), 'Q');
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry(pw::VK_SPACE), QV::UIA::KeyCode::Space);
}

// The main window as other programs see it, and as it hears them.
class X11WindowTest : public X11LayerTest {
protected:
    void SetUp() override
    {
        X11LayerTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(main.open(describe("Zantrel", {20, 20, 420, 320})));
        main.impl()->show(true);
        xid = std::to_string(backend.nativeWindow(main.getHandle()));
    }
    // A window at a given place with a given client size.
    static QV::UIA::WindowDescription describe(const char* title, const QV::GP::Rect& rect, uint32_t style = 0)
    {
        QV::UIA::WindowDescription d;
        d.flags = QV::UIA::WindowDescription::kSizeGiven | QV::UIA::WindowDescription::kPositionGiven |
                  QV::UIA::WindowDescription::kClientSize;
        d.style = style;
        d.left = rect.left;
        d.top = rect.top;
        d.right = rect.right;
        d.bottom = rect.bottom;
        d.setTitle(title);
        return d;
    }
    void TearDown() override
    {
        main.close();
        X11LayerTest::TearDown();
    }
    // Runs a command against the private server.
    zt::CommandResult run(const std::string& command)
    {
        return zt::runCommand("DISPLAY=" + server.display() + " " + command + " 2>/dev/null");
    }
    // Runs the loop until `done` holds or `ticks` ticks of 40 ms have passed;
    // true when it held.
    bool pumpUntil(const std::function<bool()>& done, std::size_t ticks = 100)
    {
        return uia_test::pumpUntil(*application, backend, done, ticks);
    }

    class Main : public QV::UIA::StandaloneWindow {
    public:
        bool handleEvent(int32_t code, intptr_t data) override
        {
            codes.push_back(code);
            if (code == QV::UIA::kKeyDownEvent) {
                keys.push_back(reinterpret_cast<const QV::UIA::KeyEventData*>(data)->key);
                firstPresses.push_back(reinterpret_cast<const QV::UIA::KeyEventData*>(data)->firstPress);
            }
            if (code == QV::UIA::kKeyUpEvent)
                ++keyUps;
            if (code == QV::UIA::kCommandEvent)
                commands.push_back(*reinterpret_cast<const int32_t*>(data));
            if (code == QV::UIA::kMouseButtonEvent)
                actions.push_back(reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data)->action);
            if (code == QV::UIA::kRawMouseEvent)
                raws.push_back(*reinterpret_cast<const QV::UIA::RawMouseEventData*>(data));
            if (code == QV::UIA::kTextEvent)
                texts.emplace_back(reinterpret_cast<const char*>(data));
            if (code == QV::UIA::kDeadKeyEvent)
                deadKeys.emplace_back(reinterpret_cast<const char*>(data));
            if (code == QV::UIA::kPaintEvent && onPaint) {
                onPaint(*reinterpret_cast<QV::UIA::DeviceContext*>(data));
                return true;
            }
            return StandaloneWindow::handleEvent(code, data);
        }
        std::vector<int32_t> codes;
        std::vector<int32_t> keys;
        std::vector<bool> firstPresses;
        int32_t keyUps = 0;
        std::vector<int32_t> commands;
        std::vector<int32_t> actions;
        std::function<void(QV::UIA::DeviceContext&)> onPaint;
        std::vector<QV::UIA::RawMouseEventData> raws;
        std::vector<std::string> texts;
        std::vector<std::string> deadKeys;
        bool saw(int32_t code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
    };
    // The client rectangle of a window in screen coordinates, as the model
    // has it.
    pw::Rect clientOnScreen(const QV::UIA::WindowBase& window)
    {
        pw::Rect client;
        pw::Point origin;
        backend.windows().getClientRect(window.getHandle(), client);
        backend.windows().clientToScreen(window.getHandle(), origin);
        return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    }
    Main main;
    std::string xid;
};

TEST_F(X11WindowTest, OtherProgramsReadTheNameAndClass)
{
    if (!zt::haveProgram("xprop"))
        GTEST_SKIP() << "xprop (x11-utils) is not installed";
    zt::CommandResult props = run("xprop -id " + xid + " _NET_WM_NAME WM_CLASS");
    ASSERT_EQ(props.exitCode, 0);
    EXPECT_NE(props.output.find("_NET_WM_NAME(UTF8_STRING) = \"Zantrel\""), std::string::npos) << props.output;
    EXPECT_NE(props.output.find("WM_CLASS(STRING) = \"QVNormalWindow"), std::string::npos) << props.output;
    main.impl()->setModified(true);
    props = run("xprop -id " + xid + " _NET_WM_NAME");
    EXPECT_NE(props.output.find("\"Zantrel*\""), std::string::npos) << props.output;
    main.impl()->setModified(false);
    props = run("xprop -id " + xid + " _NET_WM_NAME");
    EXPECT_NE(props.output.find("\"Zantrel\""), std::string::npos) << props.output;
}

// The icon resource reaches the window manager as _NET_WM_ICON, and a
// picture becomes an ARGB cursor of the server.
TEST_F(X11WindowTest, IconsAndPictureCursorsReachTheServer)
{
    if (!zt::haveProgram("xprop"))
        GTEST_SKIP() << "xprop (x11-utils) is not installed";
    main.setIcon(1);
    const zt::CommandResult props = run("xprop -id " + xid + " -f _NET_WM_ICON 32c _NET_WM_ICON");
    ASSERT_EQ(props.exitCode, 0);
    EXPECT_NE(props.output.find("_NET_WM_ICON(CARDINAL) = 16, 16, 0,"), std::string::npos) << props.output;
    EXPECT_NE(props.output.find(std::to_string(0xFF3090E0u)), std::string::npos);

    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(24, 24, true));
    picture.fill(0xC0FF8000);
    const pw::CursorHandle cursor = QV::UIA::makeCursorFromPicture(picture, -1, -1);
    EXPECT_NE(cursor, pw::kNoCursor);
    main.impl()->setCursor(cursor);
    main.impl()->resetCursor();
    QV::UIA::destroyCursor(cursor);
}

TEST_F(X11WindowTest, ServerKeysAndClicksBecomeEvents)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    application->setHostKind(1);
    application->acceleratorManager().set(QV::UIA::KeyCode::ModCtrl | 'S', 5001);
    ASSERT_EQ(run("xdotool windowfocus --sync " + xid + " key ctrl+s").exitCode, 0);
    pumpUntil([&] { return !main.commands.empty(); });
    ASSERT_FALSE(main.keys.empty());
    EXPECT_EQ(main.keys.back(), QV::UIA::KeyCode::ModCtrl | 'S');
    EXPECT_EQ(main.commands, std::vector<int32_t>{5001});

    ASSERT_EQ(run("xdotool mousemove --window " + xid + " 10 10 click 1").exitCode, 0);
    pumpUntil([&] { return main.actions.size() >= 2; });
    EXPECT_EQ(main.actions, (std::vector<int32_t>{QV::UIA::kMousePress, QV::UIA::kMouseRelease}));
}

// A held key repeats as presses alone (the server's detectable
// auto-repeat): the repeats of a held key are no first presses, one release
// ends it, and a new press after it is a first press again.
TEST_F(X11WindowTest, AHeldKeysRepeatsAreNoFirstPresses)
{
    if (!zt::haveProgram("xdotool") || !zt::haveProgram("xset"))
        GTEST_SKIP() << "xdotool or xset (x11-xserver-utils) is not installed";
    // Repeats after 100 ms, 50 a second.
    ASSERT_EQ(run("xset r on r rate 100 50").exitCode, 0);
    ASSERT_EQ(run("xdotool windowfocus --sync " + xid + " keydown q sleep 0.5 keyup q key q").exitCode, 0);
    pumpUntil([&] { return main.keyUps >= 2; });
    EXPECT_EQ(main.keyUps, 2) << "no release between the repeats";
    ASSERT_GE(main.firstPresses.size(), 3u) << "the held key repeated";
    EXPECT_TRUE(main.firstPresses.front());
    EXPECT_TRUE(main.firstPresses.back()) << "the press after the release";
    EXPECT_EQ(std::count(main.firstPresses.begin(), main.firstPresses.end(), true), 2);
    EXPECT_EQ(std::count(main.keys.begin(), main.keys.end(), int32_t('Q')), std::ptrdiff_t(main.keys.size()));
}

TEST_F(X11WindowTest, RawMotionArrivesWhileCapturedRaw)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    main.impl()->captureMouseRaw();
    ASSERT_EQ(run("xdotool mousemove_relative -- 5 3").exitCode, 0);
    pumpUntil([&] { return !main.raws.empty(); });
    main.impl()->releaseMouseRaw();
    ASSERT_EQ(main.raws.size(), 1u);
    const double factor = std::pow(10.0, 1.747) * 0.019;
    EXPECT_DOUBLE_EQ(main.raws[0].dx, 5 * factor);
    EXPECT_DOUBLE_EQ(main.raws[0].dy, 3 * factor);
    // Released: motion is no longer reported raw.
    ASSERT_EQ(run("xdotool mousemove_relative -- 5 3").exitCode, 0);
    pumpUntil([] { return false; }, 10);
    EXPECT_EQ(main.raws.size(), 1u);
}

// The pointer's position is the server's: a knob's endless drag reads it to
// see whether the hidden cursor reached the screen's edge, and a position
// never set by the program once read as the corner, so the first drag
// jumped by half the screen.
TEST_F(X11WindowTest, ThePointerPositionIsTheServersAndAMoveReachesIt)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_EQ(run("xdotool mousemove 321 123").exitCode, 0);
    const pw::Point seen = backend.windows().getCursorPos();
    EXPECT_EQ(seen.x, 321);
    EXPECT_EQ(seen.y, 123);
    ASSERT_TRUE(backend.windows().setCursorPos(200, 150));
    const zt::CommandResult location = run("xdotool getmouselocation");
    ASSERT_EQ(location.exitCode, 0);
    EXPECT_NE(location.output.find("x:200 y:150"), std::string::npos) << location.output;
}

TEST_F(X11WindowTest, MovesAndSizesByOtherProgramsReachTheModel)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_EQ(run("xdotool windowmove --sync " + xid + " 100 150").exitCode, 0);
    pumpUntil([&] { return clientOnScreen(main).left == 100; });
    EXPECT_EQ(clientOnScreen(main), (pw::Rect{100, 150, 500, 450}));
    EXPECT_FALSE(main.saw(QV::UIA::kSizeEvent));

    ASSERT_EQ(run("xdotool windowsize --sync " + xid + " 300 200").exitCode, 0);
    pumpUntil([&] { return main.saw(QV::UIA::kSizeEvent); });
    EXPECT_EQ(clientOnScreen(main), (pw::Rect{100, 150, 400, 350}));
    // The outer rectangle follows with the frame the style has.
    pw::Rect outer;
    backend.windows().getWindowRect(main.getHandle(), outer);
    pw::Rect expected{100, 150, 400, 350};
    backend.windows().adjustWindowRectEx(expected, uint32_t(backend.windows().getWindowLong(main.getHandle(), pw::GWL_STYLE)),
                                         false, uint32_t(backend.windows().getWindowLong(main.getHandle(), pw::GWL_EXSTYLE)));
    EXPECT_EQ(outer, expected);
    // Our own moves are not taken back by the server's late reports of them.
    main.setPosition({40, 60}, false);
    main.setPosition({50, 70}, false);
    pumpUntil([] { return false; }, 5);
    pw::Rect moved;
    backend.windows().getWindowRect(main.getHandle(), moved);
    EXPECT_EQ(moved.left, 50);
    EXPECT_EQ(moved.top, 70);
}

// A window without a sizing border tells the window manager (xprop reads
// what it would) its one size, and the new one whenever the program resizes
// it; a window with a sizing border sets no such limits.
TEST_F(X11WindowTest, AWindowWithoutASizingBorderTellsTheWindowManagerItsOneSize)
{
    Main fixed;
    QV::UIA::WindowDescription d = describe("Fixed", {40, 40, 340, 240});
    d.style = QV::UIA::WindowDescription::kFixedFrame;
    ASSERT_TRUE(fixed.open(d));
    fixed.impl()->show(true);
    const std::string fixedId = std::to_string(backend.nativeWindow(fixed.getHandle()));
    auto hints = [&](const std::string& id) { return run("xprop -id " + id + " WM_NORMAL_HINTS").output; };
    std::string first = hints(fixedId);
    EXPECT_NE(first.find("program specified minimum size: 300 by 200"), std::string::npos) << first;
    EXPECT_NE(first.find("program specified maximum size: 300 by 200"), std::string::npos) << first;
    fixed.setSize({360, 250}, true);
    pumpUntil([] { return false; }, 2);
    std::string second = hints(fixedId);
    EXPECT_NE(second.find("program specified minimum size: 360 by 250"), std::string::npos) << second;
    EXPECT_NE(second.find("program specified maximum size: 360 by 250"), std::string::npos) << second;
    EXPECT_EQ(hints(xid).find("maximum size"), std::string::npos) << "the sizable window has no limit";
    fixed.close();
}

TEST_F(X11WindowTest, TheKeyboardFocusActivatesAndDeactivates)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    Main other;
    ASSERT_TRUE(other.open(describe("Other", {450, 20, 600, 200})));
    other.impl()->show(true);
    const std::string otherXid = std::to_string(backend.nativeWindow(other.getHandle()));
    main.codes.clear();

    ASSERT_EQ(run("xdotool windowfocus --sync " + xid).exitCode, 0);
    EXPECT_TRUE(pumpUntil([&] { return main.saw(QV::UIA::kFocusGainedEvent); }))
        << "the window gets the focus";
    auto activated = std::find(main.codes.begin(), main.codes.end(), QV::UIA::kActivatedEvent);
    auto focused = std::find(main.codes.begin(), main.codes.end(), QV::UIA::kFocusGainedEvent);
    ASSERT_NE(activated, main.codes.end());
    EXPECT_LT(activated, focused);
    EXPECT_EQ(backend.windows().getFocus(), main.getHandle());

    ASSERT_EQ(run("xdotool windowfocus --sync " + otherXid).exitCode, 0);
    pumpUntil([&] { return main.saw(QV::UIA::kFocusLostEvent) && other.saw(QV::UIA::kFocusGainedEvent); });
    EXPECT_TRUE(main.saw(QV::UIA::kDeactivatedEvent));
    EXPECT_TRUE(main.saw(QV::UIA::kFocusLostEvent));
    EXPECT_TRUE(other.saw(QV::UIA::kActivatedEvent));
    EXPECT_EQ(backend.windows().getFocus(), other.getHandle());
    other.close();
}

TEST_F(X11WindowTest, ALayoutChangeReachesTheKeyTablesAndDeadKeysCompose)
{
    if (!zt::haveProgram("xdotool") || !zt::haveProgram("setxkbmap"))
        GTEST_SKIP() << "xdotool or setxkbmap (x11-xkb-utils) is not installed";
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry(pw::VK_OEM_1), ';');
    ASSERT_EQ(run("setxkbmap -layout de").exitCode, 0);
    pumpUntil([] { return QV::UIA::virtualKeyTableEntry(pw::VK_OEM_1) == 0xD6; });
    EXPECT_EQ(QV::UIA::virtualKeyTableEntry(pw::VK_OEM_1), 0xD6); // the key right of L: Ö

    // A dead circumflex and e compose one character; the euro sign lies
    // beyond Latin-1.
    ASSERT_EQ(run("xdotool windowfocus --sync " + xid + " key dead_circumflex e EuroSign").exitCode, 0);
    pumpUntil([&] { return main.texts.size() >= 2; });
    EXPECT_EQ(main.deadKeys, std::vector<std::string>{"^"});
    EXPECT_EQ(main.texts, (std::vector<std::string>{"\xC3\xAA", "\xE2\x82\xAC"}));
}

TEST_F(X11WindowTest, AScreenChangeIsAnnouncedToTheWindows)
{
    if (!zt::haveProgram("xrandr"))
        GTEST_SKIP() << "xrandr (x11-xserver-utils) is not installed";
    ScriptedWindow probe(backend);
    uintptr_t depth = 0;
    intptr_t size = 0;
    probe.on[pw::WM_DISPLAYCHANGE] = [&](uintptr_t wParam, intptr_t lParam) -> intptr_t {
        depth = wParam;
        size = lParam;
        return 0;
    };
    // A virtual server's one output can be switched off, and the screen
    // made smaller then.
    ASSERT_EQ(run("xrandr --output screen --off --fb 400x300").exitCode, 0);
    pumpUntil([&] { return size == pw::makePointLParam(400, 300); });
    EXPECT_GE(probe.count(pw::WM_DISPLAYCHANGE), 1);
    EXPECT_EQ(depth, 24u);
    EXPECT_EQ(size, pw::makePointLParam(400, 300));
}

TEST_F(X11WindowTest, StatesShowInTheWindowManagerProperties)
{
    if (!zt::haveProgram("xprop") || !zt::haveProgram("xwininfo"))
        GTEST_SKIP() << "xprop or xwininfo (x11-utils) is not installed";
    auto props = [&] { return run("xprop -id " + xid + " _NET_WM_STATE WM_STATE").output; };
    auto has = [](const std::string& text, const char* part) { return text.find(part) != std::string::npos; };
    pw::WindowSystem& ws = backend.windows();
    std::string p = props();
    EXPECT_TRUE(has(p, "window state: Normal")) << p;
    EXPECT_FALSE(has(p, "_NET_WM_STATE_")) << p;

    ws.showWindow(main.getHandle(), pw::SW_SHOWMAXIMIZED);
    p = props();
    EXPECT_TRUE(has(p, "_NET_WM_STATE_MAXIMIZED_VERT, _NET_WM_STATE_MAXIMIZED_HORZ")) << p;
    // Without a window manager the window takes the work area itself.
    EXPECT_EQ(clientOnScreen(main), (pw::Rect{0, 0, 640, 480}));

    ws.showWindow(main.getHandle(), pw::SW_MINIMIZE);
    p = props();
    EXPECT_TRUE(has(p, "_NET_WM_STATE_HIDDEN")) << p;
    EXPECT_TRUE(has(p, "window state: Iconic")) << p;
    EXPECT_TRUE(has(run("xwininfo -id " + xid).output, "IsUnMapped"));

    ws.showWindow(main.getHandle(), pw::SW_RESTORE);
    ws.showWindow(main.getHandle(), pw::SW_RESTORE);
    p = props();
    EXPECT_FALSE(has(p, "_NET_WM_STATE_")) << p;
    EXPECT_TRUE(has(p, "window state: Normal")) << p;

    main.impl()->enterFullScreen();
    p = props();
    EXPECT_TRUE(has(p, "_NET_WM_STATE_FULLSCREEN")) << p;
    main.impl()->leaveFullScreen();
    p = props();
    EXPECT_FALSE(has(p, "_NET_WM_STATE_FULLSCREEN")) << p;
}

TEST_F(X11WindowTest, StatesSetByTheWindowManagerReachTheModel)
{
    if (!zt::haveProgram("xwininfo"))
        GTEST_SKIP() << "xwininfo (x11-utils) is not installed";
    // No window manager runs: a peer writes what one would.
    platform::x11::X11TestClient manager;
    ASSERT_TRUE(manager.open(server.display()));
    const uint32_t native = backend.nativeWindow(main.getHandle());
    manager.setNetWmState(native, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
    pumpUntil([&] { return main.impl()->isMaximized(); });
    EXPECT_TRUE(main.impl()->isMaximized());
    EXPECT_TRUE(main.saw(QV::UIA::kSizeEvent));

    manager.setWmState(native, 3); // iconic
    pumpUntil([&] { return main.impl()->isMinimized(); });
    EXPECT_TRUE(main.impl()->isMinimized());
    EXPECT_NE(run("xwininfo -id " + xid).output.find("IsUnMapped"), std::string::npos);

    // Shown again, not maximized: neither property says otherwise any more.
    manager.setWmState(native, 1);
    manager.setNetWmState(native, {});
    pumpUntil([&] { return !main.impl()->isMinimized(); });
    EXPECT_FALSE(main.impl()->isMinimized());
    EXPECT_FALSE(main.impl()->isMaximized());
    EXPECT_NE(run("xwininfo -id " + xid).output.find("IsViewable"), std::string::npos);
}

TEST_F(X11WindowTest, TheZOrderIsTheServersStackingOrder)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    // Frameless popups are tool windows: one z-order group.
    QV::UIA::PopupWindow first;
    QV::UIA::PopupWindow second;
    ASSERT_TRUE(first.open(describe("First", {50, 50, 150, 150}, 0x80)));
    ASSERT_TRUE(second.open(describe("Second", {100, 100, 200, 200}, 0x80)));
    first.impl()->show(true);
    second.impl()->show(true);
    auto index = [](QV::UIA::WindowBase& w) {
        QV::UIA::WindowPlacementInfo info;
        w.impl()->getPlacement(info);
        EXPECT_EQ(info.zOrderGroup, 5);
        return info.zOrderIndex;
    };
    const int32_t before = index(first);
    EXPECT_EQ(before + index(second), 1); // one of them is above the other
    QV::UIA::PopupWindow& lower = before == 1 ? first : second;
    // Another program raises the lower one.
    ASSERT_EQ(run("xdotool windowraise " + std::to_string(backend.nativeWindow(lower.getHandle()))).exitCode, 0);
    pumpUntil([] { return false; }, 2);
    EXPECT_EQ(index(lower), 0);
    EXPECT_EQ(index(before == 1 ? second : first), 1);
    first.close();
    second.close();
}

TEST_F(X11WindowTest, TheProgramIsActivatedOnceAndDeactivatedWhenTheFocusLeavesIt)
{
    if (!zt::haveProgram("xdotool") || !zt::haveProgram("xwininfo"))
        GTEST_SKIP() << "xdotool or xwininfo (x11-utils) is not installed";
    Main other;
    ASSERT_TRUE(other.open(describe("Other", {450, 20, 600, 200})));
    other.impl()->show(true);
    const std::string otherXid = std::to_string(backend.nativeWindow(other.getHandle()));
    auto count = [&](int32_t code) {
        return std::count(application->codes.begin(), application->codes.end(), code);
    };
    ASSERT_EQ(run("xdotool windowfocus --sync " + xid).exitCode, 0);
    EXPECT_TRUE(pumpUntil([&] { return main.saw(QV::UIA::kFocusGainedEvent); }))
        << "the window gets the focus";
    const auto activations = count(QV::UIA::kAppActivatedEvent);
    EXPECT_GE(activations, 1); // once per top-level window, as the system tells them
    EXPECT_EQ(count(QV::UIA::kAppDeactivatedEvent), 0);

    // Between our own windows: no change for the program.
    ASSERT_EQ(run("xdotool windowfocus --sync " + otherXid).exitCode, 0);
    EXPECT_TRUE(pumpUntil([&] { return other.saw(QV::UIA::kFocusGainedEvent); }))
        << "the other window gets the focus";
    pumpUntil([] { return false; }, 2);
    EXPECT_EQ(count(QV::UIA::kAppActivatedEvent), activations);
    EXPECT_EQ(count(QV::UIA::kAppDeactivatedEvent), 0);

    // To the root window (no program of ours): deactivated.
    const zt::CommandResult root = run("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    ASSERT_FALSE(root.output.empty());
    ASSERT_EQ(run("xdotool windowfocus " + root.output).exitCode, 0);
    pumpUntil([&] { return count(QV::UIA::kAppDeactivatedEvent) > 0; });
    EXPECT_GE(count(QV::UIA::kAppDeactivatedEvent), 1);
    EXPECT_TRUE(other.saw(QV::UIA::kDeactivatedEvent));
    other.close();
}

TEST_F(X11WindowTest, TheWindowManagersFrameJoinsTheWindowRectangle)
{
    if (!zt::haveProgram("xprop"))
        GTEST_SKIP() << "xprop (x11-utils) is not installed";
    pw::WindowSystem& ws = backend.windows();
    const pw::Rect client = clientOnScreen(main);
    pw::Rect outer;
    ws.getWindowRect(main.getHandle(), outer);
    EXPECT_EQ(outer, client); // no window manager: no frame
    // What a window manager says of the frame it drew (left, right, top,
    // bottom).
    ASSERT_EQ(run("xprop -id " + xid + " -f _NET_FRAME_EXTENTS 32c -set _NET_FRAME_EXTENTS 4,4,20,4").exitCode, 0);
    pumpUntil([&] { return ws.getWindowRect(main.getHandle(), outer) && outer != client; });
    EXPECT_EQ(clientOnScreen(main), client);
    EXPECT_EQ(outer, (pw::Rect{client.left - 4, client.top - 20, client.right + 4, client.bottom + 4}));
    // A window about to be made is measured with the same frame.
    pw::Rect sized{0, 0, 100, 100};
    ws.adjustWindowRectEx(sized, pw::WS_OVERLAPPEDWINDOW, false, 0);
    EXPECT_EQ(sized, (pw::Rect{-4, -20, 104, 104}));
    // And made with it: its client area, and its X window, keep the size
    // asked for, before and after its own frame is known; the frame's rows
    // never join the client area as a strip nothing draws.
    Main second;
    ASSERT_TRUE(second.open(describe("Second", {60, 60, 360, 260})));
    second.impl()->show(true);
    const pw::Rect asked = clientOnScreen(second);
    EXPECT_EQ(asked.right - asked.left, 300);
    EXPECT_EQ(asked.bottom - asked.top, 200);
    const std::string secondId = std::to_string(backend.nativeWindow(second.getHandle()));
    auto xSize = [&] {
        const std::string info = run("xwininfo -id " + secondId).output;
        auto field = [&](const char* name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
        };
        return std::pair{field("Width: "), field("Height: ")};
    };
    pumpUntil([&] { return xSize() == std::pair{300, 200}; }, 25);
    EXPECT_EQ(xSize(), (std::pair{300, 200}));
    ASSERT_EQ(run("xprop -id " + secondId + " -f _NET_FRAME_EXTENTS 32c -set _NET_FRAME_EXTENTS 4,4,20,4").exitCode, 0);
    pw::Rect secondOuter;
    pumpUntil([&] { return ws.getWindowRect(second.getHandle(), secondOuter) && secondOuter.top == asked.top - 20; }, 25);
    EXPECT_EQ(clientOnScreen(second), asked);
    EXPECT_EQ(xSize(), (std::pair{300, 200}));
    second.close();
}

// Under a modal dialog that waits for the user, with nothing but the post
// to wake its loop, a worker's post runs at once.
TEST_F(X11WindowTest, AWorkersPostRunsUnderAnIdleModalDialog)
{
    class Probe : public QV::UIA::Dialog {
    public:
        bool handleEvent(int32_t code, intptr_t data) override
        {
            if (code == QV::UIA::kFocusGainedEvent && onShown)
                std::exchange(onShown, nullptr)();
            return Dialog::handleEvent(code, data);
        }
        std::function<void()> onShown;
    };
    class Closer : public QV::UIA::AsyncEventTarget<QV::UIA::EventTarget> {
    public:
        explicit Closer(Probe& dialog) : dialog_(dialog) {}
        bool handleEvent(int32_t code, intptr_t) override
        {
            codes.push_back(code);
            dialog_.close();
            return true;
        }
        std::vector<int32_t> codes;

    private:
        Probe& dialog_;
    };
    Probe dialog;
    Closer target(dialog);
    std::thread worker;
    std::optional<LoopRescue> guard;
    dialog.onShown = [&] {
        const std::uint64_t slept = backend.queue().sleepCount();
        guard.emplace([&] { dialog.endModal(); }, std::chrono::seconds(1));
        worker = std::thread([&, slept] {
            while (backend.queue().sleepCount() == slept)
                std::this_thread::yield();
            QV::UIA::postCommand(target.targetId(), 7);
        });
    };
    QV::UIA::WindowDescription d = describe("Question", {60, 60, 260, 160});
    d.flags |= QV::UIA::WindowDescription::kOwnerGiven;
    d.owner = &main;
    ASSERT_TRUE(dialog.runModal(d));
    ASSERT_TRUE(guard.has_value()) << "the dialog never showed";
    worker.join();
    EXPECT_FALSE(guard->finish()) << "the post waited for the dialog to end";
    EXPECT_EQ(target.codes, std::vector<int32_t>{7});
}

TEST_F(X11WindowTest, AModalDialogStaysAboveItsOwner)
{
    if (!zt::haveProgram("xprop"))
        GTEST_SKIP() << "xprop (x11-utils) is not installed";
    class Probe : public QV::UIA::Dialog {
    public:
        bool handleEvent(int32_t code, intptr_t data) override
        {
            if (code == QV::UIA::kFocusGainedEvent && onShown)
                std::exchange(onShown, nullptr)();
            return Dialog::handleEvent(code, data);
        }
        std::function<void()> onShown;
    };
    Probe dialog;
    std::string props;
    dialog.onShown = [&] {
        props = run("xprop -id " + std::to_string(backend.nativeWindow(dialog.getHandle())) +
                    " WM_TRANSIENT_FOR _NET_WM_STATE")
                    .output;
        dialog.close();
    };
    QV::UIA::WindowDescription d = describe("Question", {60, 60, 260, 160});
    d.flags |= QV::UIA::WindowDescription::kOwnerGiven;
    d.owner = &main;
    ASSERT_TRUE(dialog.runModal(d));
    char owner[32];
    std::snprintf(owner, sizeof owner, "0x%x", backend.nativeWindow(main.getHandle()));
    EXPECT_NE(props.find(std::string("WM_TRANSIENT_FOR(WINDOW): window id # ") + owner), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_MODAL"), std::string::npos) << props;
}

// A modal dialog takes the keyboard from its owner. Without a window
// manager the server's focus stays on the owner, given to it before the
// dialog shows or while it runs, and no focus event comes when the dialog
// shows or ends. Yet the keys reach the window that holds the focus inside
// the dialog, not the disabled owner, and once the dialog is gone the owner
// is active again with the keyboard focus, without an event from the server.
TEST_F(X11WindowTest, AModalDialogTakesTheKeyboardFromItsOwnerAndGivesItBack)
{
    if (!zt::haveProgram("xdotool") || !zt::haveProgram("xwininfo"))
        GTEST_SKIP() << "xdotool or xwininfo (x11-utils) is not installed";
    class Content : public QV::UIA::ChildWindow {
    public:
        bool handleEvent(int32_t code, intptr_t data) override
        {
            if (code == QV::UIA::kKeyDownEvent) {
                keys.push_back(reinterpret_cast<const QV::UIA::KeyEventData*>(data)->key);
                if (onKey)
                    onKey();
                return true;
            }
            return ChildWindow::handleEvent(code, data);
        }
        std::vector<int32_t> keys;
        std::function<void()> onKey;
    };
    // Like the toolkit's dialogs: a content window that takes the focus.
    class Probe : public QV::UIA::Dialog {
    public:
        bool handleEvent(int32_t code, intptr_t data) override
        {
            if (code == QV::UIA::kWindowCreatedEvent) {
                QV::UIA::WindowDescription fill;
                fill.flags = QV::UIA::WindowDescription::kOwnerGiven;
                fill.owner = this;
                content.open(fill);
            }
            if (code == QV::UIA::kFocusGainedEvent) {
                content.setFocus();
                if (onShown)
                    std::exchange(onShown, nullptr)();
            }
            return Dialog::handleEvent(code, data);
        }
        Content content;
        std::function<void()> onShown;
    };
    const zt::CommandResult root = run("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    ASSERT_FALSE(root.output.empty());
    for (const bool focusFirst : {true, false}) {
        SCOPED_TRACE(focusFirst ? "the owner has the server's focus before the dialog shows"
                                : "the owner gets the server's focus while the dialog runs");
        // Another program has the focus.
        ASSERT_EQ(run("xdotool windowfocus " + root.output).exitCode, 0);
        pumpUntil([&] { return backend.windows().getFocus() == platform::window::kNoWindow; });
        ASSERT_EQ(backend.windows().getFocus(), platform::window::kNoWindow);
        if (focusFirst) {
            ASSERT_EQ(run("xdotool windowfocus --sync " + xid).exitCode, 0);
            pumpUntil([&] { return backend.windows().getFocus() == main.getHandle(); });
            ASSERT_EQ(backend.windows().getFocus(), main.getHandle());
        }
        Probe dialog;
        dialog.onShown = [&] {
            EXPECT_EQ(run(focusFirst ? "xdotool key q" : "xdotool windowfocus --sync " + xid + " key q").exitCode, 0);
        };
        dialog.content.onKey = [&] {
            main.codes.clear();
            dialog.close();
        };
        // A dialog the keys never reach ends after ten seconds.
        TickRecorder guard;
        guard.onTick = [&](const QV::UIA::TimerTick&) {
            if (guard.times.size() >= 250)
                dialog.close();
        };
        QV::UIA::TimerNode* node = QV::UIA::startTimer(&guard, 40);
        QV::UIA::WindowDescription d = describe("Question", {60, 60, 260, 160});
        d.flags |= QV::UIA::WindowDescription::kOwnerGiven;
        d.owner = &main;
        main.keys.clear();
        ASSERT_TRUE(dialog.runModal(d));
        QV::UIA::cancelTimer(&guard, node);
        EXPECT_EQ(dialog.content.keys, std::vector<int32_t>{'Q'});
        EXPECT_EQ(std::count(main.keys.begin(), main.keys.end(), int32_t('Q')), 0);
        // Handed back as the dialog went, before any event is read.
        EXPECT_TRUE(main.saw(QV::UIA::kActivatedEvent));
        EXPECT_TRUE(main.saw(QV::UIA::kFocusGainedEvent));
        EXPECT_EQ(backend.windows().getFocus(), main.getHandle());

        ASSERT_EQ(run("xdotool key w").exitCode, 0);
        pumpUntil([&] { return !main.keys.empty(); });
        EXPECT_EQ(main.keys, std::vector<int32_t>{'W'});
    }
}

// Reads an xwd dump on stdin; for each group of five arguments x0 y0 x1 y1
// colour (right and bottom exclusive, colour 0xRRGGBB) prints how many
// pixels of the rectangle differ from the colour.
constexpr const char* kXwdCountOther = R"(python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
h = struct.unpack(">25I", data[:100])
header, order, bpp, pitch, ncolors = h[0], h[7], h[11], h[12], h[19]
base = header + ncolors * 12
args = [int(a, 0) for a in sys.argv[1:]]
counts = []
for q in range(0, len(args) - 4, 5):
    x0, y0, x1, y1, colour = args[q:q + 5]
    n = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            at = base + y * pitch + x * bpp // 8
            if int.from_bytes(data[at:at + 4], "little" if order == 0 else "big") & 0xFFFFFF != colour:
                n += 1
    counts.append(str(n))
print(" ".join(counts))
')";

// Fills a good part of the stack below the caller with a pattern, so that
// anything still pointing into a returned frame reads garbage.
[[gnu::noinline]] void scribbleOverTheStack()
{
    volatile unsigned char junk[64 * 1024];
    for (std::size_t i = 0; i < sizeof junk; ++i)
        junk[i] = 0xA5;
}

TEST_F(X11WindowTest, APaintReachesTheServerWithAndWithoutSharedMemory)
{
    if (!zt::haveProgram("xwd"))
        GTEST_SKIP() << "xwd (x11-apps) is not installed";
    struct Frame {
        bool shared;
        uint32_t colour;
    };
    // Two shared frames with the stack scribbled over between them: the
    // second put must still name the segment the first one attached.
    for (const Frame& frame : {Frame{true, 0x336699u}, Frame{true, 0x447700u}, Frame{false, 0xCC2211u}}) {
        scribbleOverTheStack();
        const bool shared = frame.shared;
        const uint32_t colour = frame.colour;
        backend.setUseSharedMemory(shared);
        bool painted = false;
        main.onPaint = [&](QV::UIA::DeviceContext& dc) {
            QV::UIA::Picture square;
            ASSERT_TRUE(square.resize(10, 10, false));
            std::fill(square.pixels(), square.pixels() + 100, 0xFF000000u | colour);
            dc.drawPicture(3, 4, square, 0);
            painted = true;
        };
        main.invalidate();
        pumpUntil([&] { return painted; });
        ASSERT_TRUE(painted);
        const zt::CommandResult pixel = run("xwd -silent -id " + xid + " | " + zt::kXwdPixel + " 5 6");
        EXPECT_EQ(pixel.output, std::to_string(colour) + "\n") << (shared ? "MIT-SHM" : "XPutImage");
        const zt::CommandResult outside = run("xwd -silent -id " + xid + " | " + zt::kXwdPixel + " 20 20");
        EXPECT_EQ(outside.output, "0\n");
        if (!shared)
            EXPECT_FALSE(backend.lastPresentUsedSharedMemory());
        else if (!backend.lastPresentUsedSharedMemory())
            std::printf("note: the server took no shared memory; the frame went in the request stream\n");
    }
}

TEST_F(X11WindowTest, LayeredWindowsShowTheirAlpha)
{
    if (!zt::haveProgram("xwd") || !zt::haveProgram("xwininfo"))
        GTEST_SKIP() << "xwd (x11-apps) or xwininfo (x11-utils) is not installed";
    QV::UIA::PopupWindow popup;
    ASSERT_TRUE(popup.open(describe("", {100, 100, 150, 150},
                                    QV::UIA::WindowDescription::kLayered | QV::UIA::WindowDescription::kFrameless)));
    popup.show(true);
    const std::string popupXid = std::to_string(backend.nativeWindow(popup.getHandle()));
    if (run("xwininfo -id " + popupXid).output.find("Depth: 32") == std::string::npos)
        GTEST_SKIP() << "the server offers no 32-bit visual";
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(8, 6, false));
    std::fill(picture.pixels(), picture.pixels() + 48, 0x80FF8040u);
    picture.pixels()[0] = 0xFF336699u;
    ASSERT_TRUE(popup.impl()->setLayeredContent(picture));
    pumpUntil([] { return false; }, 2);
    const zt::CommandResult geometry = run("xwininfo -id " + popupXid);
    EXPECT_NE(geometry.output.find("Width: 8"), std::string::npos) << geometry.output;
    EXPECT_NE(geometry.output.find("Height: 6"), std::string::npos) << geometry.output;
    // The server holds the premultiplied colour with its alpha.
    EXPECT_EQ(run("xwd -silent -id " + popupXid + " | " + zt::kXwdPixel + " 3 3 all").output,
              std::to_string(0x80804020u) + "\n");
    EXPECT_EQ(run("xwd -silent -id " + popupXid + " | " + zt::kXwdPixel + " 0 0 all").output,
              std::to_string(0xFF336699u) + "\n");
    popup.close();
}


// The menu strip above the client area, the pop-ups as windows of their own
// on the root, the pointer and the keyboard.
class X11MenuTest : public X11WindowTest {
protected:
    void SetUp() override
    {
        X11WindowTest::SetUp();
        if (IsSkipped())
            return;
        if (!zt::haveProgram("xdotool") || !zt::haveProgram("xwd") || !zt::haveProgram("xwininfo"))
            GTEST_SKIP() << "xdotool, xwd (x11-apps) or xwininfo (x11-utils) is not installed";
        ASSERT_TRUE(bar.create());
        ASSERT_TRUE(file.create());
        file.insertItem(-1, "&Open", 5101, 0, QV::UIA::KeyCode::ModCtrl | 'O');
        file.insertSeparator(-1);
        file.insertItem(-1, "E&xit", 5102, 0, 0);
        bar.insertSubMenu(-1, "&File", file);
        main.impl()->setMenu(bar);
        pumpUntil([] { return false; }, 3);
    }
    // For each rectangle of root coordinates, the pixels on the screen that
    // differ from its colour (one screen dump for all; -1 when it failed).
    std::vector<int> otherPixels(const std::vector<std::pair<pw::Rect, uint32_t>>& queries)
    {
        std::string command = "xwd -silent -root | " + std::string(kXwdCountOther);
        for (const auto& [r, colour] : queries) {
            for (const int32_t v : {r.left, r.top, r.right, r.bottom, static_cast<int32_t>(colour)})
                command += " " + std::to_string(v);
        }
        const zt::CommandResult result = run(command);
        std::vector<int> counts;
        std::istringstream in(result.output);
        for (int n = 0; in >> n;)
            counts.push_back(n);
        if (result.exitCode != 0 || counts.size() != queries.size())
            counts.assign(queries.size(), -1);
        return counts;
    }
    pw::MessageQueueCore& queue() { return backend.queue(); }
    bool tracking() { return queue().menuTracker().active(); }

    QV::UIA::HMenuBar bar;
    QV::UIA::HPopupMenu file;
};

TEST_F(X11MenuTest, TheBarIsDrawnAboveTheClientArea)
{
    const pw::Rect client = clientOnScreen(main);
    EXPECT_EQ(client.right - client.left, 400); // the menu kept the client size
    EXPECT_EQ(client.bottom - client.top, 300);
    const zt::CommandResult info = run("xwininfo -id " + xid);
    EXPECT_NE(info.output.find("Absolute upper-left Y:  " + std::to_string(client.top - 20)), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("Height: 320"), std::string::npos) << info.output;
    // The strip is the menu's background with the label's glyphs on it, and
    // plain background beyond the last item.
    constexpr uint32_t background = platform::x11::MenuPainter::kBackground;
    const pw::Rect label{client.left + 4, client.top - 18, client.left + 40, client.top - 2};
    const pw::Rect beyond{client.left + 200, client.top - 19, client.left + 300, client.top - 2};
    const std::vector<int> counts = otherPixels({{label, background}, {beyond, background}});
    EXPECT_GT(counts[0], 20);
    EXPECT_LT(counts[0], (label.right - label.left) * (label.bottom - label.top));
    EXPECT_EQ(counts[1], 0);
}

TEST_F(X11MenuTest, ThePointerOpensThePopupAndChoosesAnItem)
{
    const pw::Rect client = clientOnScreen(main);
    main.codes.clear();
    ASSERT_EQ(run("xdotool mousemove --window " + xid + " 15 10 click 1").exitCode, 0);
    pumpUntil([&] { return tracking() && queue().menuTracker().levels().size() == 1; });
    ASSERT_TRUE(tracking());
    // The window was asked about the opening menu and each command in it.
    EXPECT_EQ(std::count(main.codes.begin(), main.codes.end(), QV::UIA::kMenuOpenEvent), 1);
    EXPECT_EQ(std::count(main.codes.begin(), main.codes.end(), QV::UIA::kMenuItemUpdateEvent), 2);
    EXPECT_FALSE(main.saw(QV::UIA::kMouseButtonEvent)); // the strip is no part of the client area
    // The pop-up hangs under the bar item, over the (black) client area, with
    // "Open" and its accelerator drawn on it.
    const pw::Rect popupCorner{client.left + 2, client.top + 2, client.left + 60, client.top + 20};
    const pw::Rect openRow{client.left + 21, client.top + 3, client.left + 60, client.top + 19};
    const std::vector<int> shown =
        otherPixels({{popupCorner, 0}, {openRow, platform::x11::MenuPainter::kBackground}});
    EXPECT_GT(shown[0], 500);
    EXPECT_GT(shown[1], 10);

    ASSERT_EQ(run("xdotool mousemove " + std::to_string(client.left + 30) + " " + std::to_string(client.top + 10) +
                  " click 1")
                  .exitCode,
              0);
    pumpUntil([&] { return !main.commands.empty(); });
    EXPECT_EQ(main.commands, std::vector<int32_t>{5101});
    EXPECT_FALSE(tracking());
    pumpUntil([] { return false; }, 3);
    EXPECT_EQ(otherPixels({{popupCorner, 0}}), std::vector<int>{0}) << "the pop-up is gone";

    // A press outside every menu closes them without a command.
    ASSERT_EQ(run("xdotool mousemove --window " + xid + " 15 10 click 1").exitCode, 0);
    pumpUntil([&] { return tracking(); });
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(client.left + 300) + " " +
                  std::to_string(client.top + 200) + " click 1")
                  .exitCode,
              0);
    pumpUntil([&] { return !tracking(); });
    EXPECT_FALSE(tracking());
    EXPECT_EQ(main.commands.size(), 1u);
    EXPECT_FALSE(main.saw(QV::UIA::kMouseButtonEvent));
}

// A press in the client area dragged up over the strip and let go there:
// the window hears the drag's moves and its release (a held note or knob
// ends), and no menu opens.
TEST_F(X11MenuTest, ADragFromTheClientAreaEndsOverTheStrip)
{
    main.codes.clear();
    main.actions.clear();
    ASSERT_EQ(run("xdotool mousemove --window " + xid + " 100 150 mousedown 1").exitCode, 0);
    pumpUntil([&] { return !main.actions.empty(); });
    main.codes.clear();
    ASSERT_EQ(run("xdotool mousemove --window " + xid + " 300 10 mousemove --window " + xid +
                  " 15 10 mouseup 1")
                  .exitCode,
              0);
    pumpUntil([&] { return main.actions.size() >= 2; });
    EXPECT_EQ(main.actions, (std::vector<int32_t>{QV::UIA::kMousePress, QV::UIA::kMouseRelease}));
    EXPECT_TRUE(main.saw(QV::UIA::kMouseMoveEvent) || main.saw(QV::UIA::kMouseDragMoveEvent))
        << "the moves over the strip";
    EXPECT_FALSE(tracking());

    // The strip still opens its menu on the next press.
    ASSERT_EQ(run("xdotool mousemove --window " + xid + " 15 10 click 1").exitCode, 0);
    pumpUntil([&] { return tracking(); });
    EXPECT_TRUE(tracking());
    ASSERT_EQ(run("xdotool mousemove --window " + xid + " 300 200 click 1").exitCode, 0);
    pumpUntil([&] { return !tracking(); });
}

// A key held when the menus open and let go while they are open: the window
// hears its release (a computer-keyboard note ends), where the menus took it
// and the note sounded on after they closed. Keys pressed over the menus
// stay theirs.
TEST_F(X11MenuTest, AKeyLetGoWhileTheMenusAreOpenReachesTheWindow)
{
    // Q is let go whatever happens, or the keys of the tests after would
    // find it held.
    struct LetGo {
        std::function<void()> up;
        ~LetGo() { up(); }
    } letGo{[this] { run("xdotool keyup q"); }};
    ASSERT_EQ(run("xdotool windowfocus --sync " + xid + " keydown q").exitCode, 0);
    pumpUntil([&] { return !main.keys.empty(); });
    ASSERT_FALSE(main.keys.empty());
    ASSERT_EQ(main.keys.front(), int32_t('Q'));
    main.keyUps = 0;
    ASSERT_EQ(run("xdotool mousemove --window " + xid + " 15 10 click 1").exitCode, 0);
    pumpUntil([&] { return tracking(); });
    ASSERT_TRUE(tracking());
    ASSERT_EQ(run("xdotool keyup q").exitCode, 0);
    pumpUntil([&] { return main.keyUps >= 1; });
    EXPECT_TRUE(tracking()) << "the release left the menus open";
    EXPECT_EQ(main.keyUps, 1) << "the held key's release";
    ASSERT_EQ(run("xdotool key Down").exitCode, 0);
    pumpUntil([] { return false; }, 3);
    EXPECT_EQ(std::count(main.keys.begin(), main.keys.end(), int32_t(QV::UIA::KeyCode::Down)), 0)
        << "Down went to the menus";
    ASSERT_EQ(run("xdotool key Escape key Escape").exitCode, 0);
    pumpUntil([&] { return !tracking(); });
    EXPECT_FALSE(tracking());
}

TEST_F(X11MenuTest, KeysOpenNavigateAndChoose)
{
    ASSERT_EQ(run("xdotool windowfocus --sync " + xid + " key alt+f").exitCode, 0);
    pumpUntil([&] { return tracking() && !queue().menuTracker().levels().empty(); });
    ASSERT_TRUE(tracking());
    EXPECT_EQ(queue().menuTracker().levels()[0].selected, 0);
    // The selected item is highlighted (its left margin is all highlight).
    const pw::Rect client = clientOnScreen(main);
    EXPECT_EQ(otherPixels({{{client.left + 2, client.top + 3, client.left + 10, client.top + 19},
                            platform::x11::MenuPainter::kHighlight}}),
              std::vector<int>{0});
    ASSERT_EQ(run("xdotool key Down Return").exitCode, 0);
    pumpUntil([&] { return !main.commands.empty(); });
    EXPECT_EQ(main.commands, std::vector<int32_t>{5102});
    EXPECT_EQ(std::count(main.keys.begin(), main.keys.end(), int32_t(QV::UIA::KeyCode::Down)), 0)
        << "a key reached the window while the menu was open";

    // F10 highlights the bar; Escape leaves it.
    ASSERT_EQ(run("xdotool key F10").exitCode, 0);
    pumpUntil([&] { return tracking(); });
    ASSERT_TRUE(tracking());
    EXPECT_TRUE(queue().menuTracker().levels().empty());
    ASSERT_EQ(run("xdotool key Escape").exitCode, 0);
    pumpUntil([&] { return !tracking(); });
    EXPECT_FALSE(tracking());
}

TEST_F(X11MenuTest, AltSpaceOpensTheSystemMenuAtTheWindowsCorner)
{
    ASSERT_EQ(run("xdotool windowfocus --sync " + xid + " key alt+space").exitCode, 0);
    pumpUntil([&] { return tracking(); });
    ASSERT_TRUE(tracking());
    EXPECT_TRUE(queue().menuTracker().system());
    // The pop-up stands at the corner of the window (the strip's), over the
    // black client area: rows of menu background (the margin left of the
    // labels), the first one highlighted.
    const pw::Rect client = clientOnScreen(main);
    const std::vector<int> counts =
        otherPixels({{{client.left + 2, client.top - 17, client.left + 12, client.top - 3},
                      platform::x11::MenuPainter::kHighlight},
                     {{client.left + 2, client.top + 4, client.left + 12, client.top + 16},
                      platform::x11::MenuPainter::kBackground}});
    EXPECT_EQ(counts, (std::vector<int>{0, 0}));
    ASSERT_EQ(run("xdotool key Down Return").exitCode, 0); // Minimize
    pumpUntil([&] { return main.impl()->isMinimized(); });
    EXPECT_TRUE(main.impl()->isMinimized());
    EXPECT_FALSE(tracking());
}

} // namespace
} // namespace uia_test
