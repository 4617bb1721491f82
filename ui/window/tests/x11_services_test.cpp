// Screens, cursors, the clipboard and drag and drop on the X11 back end,
// against a private Xvfb server, xclip and a second connection that plays
// another program.
#include "drag_drop_test_support.h"

#include "ui/window/cursors.h"
#include "ui/window/screens.h"

#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_test_client.h"
#include "test_support.h"
#include "xvfb_server.h"

#include <thread>

namespace uia_test {
namespace {

class X11ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.running())
            GTEST_SKIP() << server.skipReason();
        ASSERT_TRUE(backend.open(server.display().c_str())) << backend.error();
        ASSERT_TRUE(peer.open(server.display()));
        session.start(backend);
        application = session.application;
    }
    void TearDown() override
    {
        if (server.running())
            session.stop();
    }

    // Runs `work` on a thread while the GUI thread runs the loop, which ends
    // once the work is done.
    void whileLoopRuns(const std::function<void()>& work)
    {
        ScriptedWindow stopper(backend);
        stopper.on[pw::WM_USER] = [&](uintptr_t, intptr_t) -> intptr_t {
            backend.messages().postQuitMessage(0);
            return 0;
        };
        std::thread worker([&] {
            work();
            backend.messages().postMessage(stopper.handle(), pw::WM_USER, 0, 0);
        });
        application->runLoop();
        worker.join();
    }
    // Runs a shell command against the private display.
    zt::CommandResult onDisplay(const std::string& command)
    {
        return zt::runCommand("export DISPLAY=" + server.display() + "; " + command);
    }

    zt::XvfbServer server;
    platform::x11::X11Backend backend;
    platform::x11::X11TestClient peer;
    LayerSession session;
    TestApplication* application = nullptr;
};

TEST_F(X11ServicesTest, ScreensAndCursors)
{
    QV::UIA::rebuildScreenList();
    ASSERT_EQ(QV::UIA::screenList().size(), 1u);
    EXPECT_EQ(QV::UIA::screenList()[0].monitor, (QV::UIA::Rect{0, 0, 640, 480}));
    EXPECT_EQ(QV::UIA::screenList()[0].workArea, (QV::UIA::Rect{0, 0, 640, 480}));
    application->setHostKind(1);
    StatisticsPropertyValue::Map facts;
    QV::UIA::getSystemFacts(application, facts);
    EXPECT_EQ(facts.at("Screen count").asSigned(), 1);
    const auto& resolutions = facts.at("Screen resolutions (x, y)").asList();
    ASSERT_EQ(resolutions.size(), 1u);
    EXPECT_EQ(resolutions[0].asList()[0].asSigned(), 640);
    EXPECT_EQ(resolutions[0].asList()[1].asSigned(), 480);
    EXPECT_EQ(facts.at("PlugIn Type").asText(), "Standalone");

    // A work area set on the root cuts the screen's.
    peer.setWorkArea(0, 0, 640, 450);
    QV::UIA::rebuildScreenList();
    EXPECT_EQ(QV::UIA::screenList()[0].workArea, (QV::UIA::Rect{0, 0, 640, 450}));
    EXPECT_EQ(QV::UIA::getWorkArea(), (QV::UIA::Rect{0, 0, 640, 450}));
    peer.removeWorkArea();
    EXPECT_EQ(QV::UIA::getWorkArea(), (QV::UIA::Rect{0, 0, 640, 480}));

    // The layer loaded the cursors when it started: all real but kind 12.
    for (int32_t kind = 0; kind < QV::UIA::kCursorKindCount; ++kind) {
        if (kind == QV::UIA::kNoCursorKind)
            EXPECT_EQ(QV::UIA::getCursor(kind), pw::kNoCursor);
        else
            EXPECT_NE(QV::UIA::getCursor(kind), pw::kNoCursor) << kind;
    }
    EXPECT_NE(backend.blankCursor(), pw::kNoCursor);
}

TEST_F(X11ServicesTest, ClipboardAgainstXclip)
{
    if (!zt::haveProgram("xclip"))
        GTEST_SKIP() << "xclip is not installed";
    // Our text as another program reads it.
    QV::UIA::TextClipBoardFormat text;
    text.setText("h\xC3\xA9llo \xE2\x82\xAC");
    ASSERT_TRUE(QV::UIA::ClipBoard::setData(text));
    zt::CommandResult printed;
    whileLoopRuns([&] { printed = onDisplay("xclip -o -selection clipboard"); });
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_EQ(printed.output, "h\xC3\xA9llo \xE2\x82\xAC");
    // Our own content comes back without a transfer.
    QV::UIA::TextClipBoardFormat own;
    ASSERT_TRUE(QV::UIA::ClipBoard::getData(own));
    EXPECT_EQ(own.getText(), "h\xC3\xA9llo \xE2\x82\xAC");

    // A file list travels as a URI list.
    QV::UIA::FileListClipBoardFormat files;
    files.files() = {QV::GP::FileName("/tmp/x y.wav"), QV::GP::FileName("/tmp/\xC3\xA4.wav")};
    ASSERT_TRUE(QV::UIA::ClipBoard::setData(files));
    whileLoopRuns([&] { printed = onDisplay("xclip -o -selection clipboard -t text/uri-list"); });
    EXPECT_EQ(printed.output, "file:///tmp/x%20y.wav\r\nfile:///tmp/%C3%A4.wav\r\n");

    // The internal format is never offered to another program.
    QV::UIA::InternalPayload payload(QV::UIA::registerInternalType("dropFormatGroup"));
    ASSERT_TRUE(QV::UIA::ClipBoard::setData(QV::UIA::InternalClipBoardFormat(&payload, nullptr)));
    whileLoopRuns([&] { printed = onDisplay("xclip -o -selection clipboard -t TARGETS"); });
    EXPECT_EQ(printed.output.find("internalclipboardformat"), std::string::npos) << printed.output;
    EXPECT_NE(printed.output.find("TARGETS"), std::string::npos) << printed.output;

    // Nobody keeps the clipboard when we go without a clipboard manager;
    // a running one gets our text to keep.
    EXPECT_FALSE(QV::UIA::ClipBoard::flush());
    ASSERT_TRUE(QV::UIA::ClipBoard::setData(text));
    std::string kept;
    std::thread manager([&] { kept = peer.keepClipboardAsManager(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!peer.selectionOwned("CLIPBOARD_MANAGER") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(QV::UIA::ClipBoard::flush());
    manager.join();
    EXPECT_EQ(kept, "h\xC3\xA9llo \xE2\x82\xAC");
}

TEST_F(X11ServicesTest, ClipboardFromXclip)
{
    if (!zt::haveProgram("xclip"))
        GTEST_SKIP() << "xclip is not installed";
    // Each xclip serves one request and ends, so a read that asked for the
    // list of targets first would get nothing.
    auto offer = [&](const std::string& input, const std::string& target) {
        // The xclip before ended; the server may still be taking its
        // ownership away.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (peer.selectionOwned("CLIPBOARD") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        auto owner = std::make_unique<std::thread>([this, input, target] {
            // Limited, so that a failed read cannot leave it waiting.
            onDisplay(input + " | timeout 20 xclip -i -selection clipboard -loops 1 -quiet" +
                      (target.empty() ? "" : " -t " + target));
        });
        while (!peer.selectionOwned("CLIPBOARD") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return owner;
    };

    auto owner = offer("printf 'pasted \\303\\251'", "");
    QV::UIA::TextClipBoardFormat text;
    EXPECT_TRUE(QV::UIA::ClipBoard::getData(text));
    EXPECT_EQ(text.getText(), "pasted \xC3\xA9");
    owner->join();

    // 3 MB: more than one request holds, so xclip sends it in pieces.
    owner = offer("head -c 3000000 /dev/zero | tr '\\0' 'a'", "");
    QV::UIA::TextClipBoardFormat large;
    EXPECT_TRUE(QV::UIA::ClipBoard::getData(large));
    EXPECT_EQ(large.text().size(), 3000000u);
    EXPECT_EQ(large.text().find_first_not_of(u'a'), std::u16string::npos);
    owner->join();

    // A URI list becomes the file list: file URLs only.
    owner = offer("printf 'file:///tmp/a%%20b.wav\\r\\n# a comment\\r\\nhttp://127.0.0.1/x\\r\\n'", "text/uri-list");
    QV::UIA::FileListClipBoardFormat list;
    EXPECT_TRUE(QV::UIA::ClipBoard::getData(list));
    ASSERT_EQ(list.files().size(), 1u);
    EXPECT_EQ(list.files()[0].fullPath(), "/tmp/a b.wav");
    owner->join();

    // Another program offering the internal format's name gets nothing
    // taken from it: its bytes would be read as addresses of ours.
    const std::string internalName = QV::UIA::internalFormatName();
    owner = offer("printf '0123456789abcdef'", internalName);
    QV::UIA::InternalClipBoardFormat internal;
    EXPECT_FALSE(QV::UIA::ClipBoard::getData(internal));
    EXPECT_EQ(internal.payload(), nullptr);
    EXPECT_EQ(onDisplay("xclip -o -selection clipboard -t " + internalName).output, "0123456789abcdef");
    owner->join();
}

TEST_F(X11ServicesTest, ClipboardOwnerThatNeverAnswersTimesOut)
{
    BManualClock clock(0);
    ScopedClock installed(clock);
    peer.ownSelectionSilently("CLIPBOARD");
    QV::UIA::TextClipBoardFormat text;
    EXPECT_FALSE(QV::UIA::ClipBoard::getData(text));
    EXPECT_GE(clock.nowMicros(), 2'000'000);
}

class X11DragDropTest : public X11ServicesTest {};

TEST_F(X11DragDropTest, AForeignSourceDropsAUriList)
{
    DropWindow window;
    window.open(backend);
    ASSERT_TRUE(backend.showNativeWindow(window.window.getHandle(), 0, 0, 200, 200));
    window.target.acceptEffects = pw::DROPEFFECT_COPY;
    bool accepted = false;
    whileLoopRuns([&] {
        accepted = peer.dropUriList(backend.nativeWindow(window.window.getHandle()), 50, 60,
                                    "file:///tmp/a%20b.wav\r\nfile:///tmp/c.wav\r\n");
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(window.target.log, (std::vector<std::string>{"target 1300", "target 1301", "target 1303"}));
    EXPECT_EQ(window.target.droppedFiles, (std::vector<std::string>{"/tmp/a b.wav", "/tmp/c.wav"}));
    EXPECT_EQ(window.target.lastPoint, (std::pair<int32_t, int32_t>{50, 60}));
    window.close();
}

TEST_F(X11DragDropTest, AForeignTargetAcceptsOurDrag)
{
    ASSERT_TRUE(peer.openDropWindow(300, 300, 100, 100));
    peer.movePointer(10, 10);
    peer.pressButton();
    std::string received;
    std::thread target([&] { received = peer.acceptOneDrop(350, 350); });
    Recorder origin("origin");
    QV::UIA::TextClipBoardFormat text;
    text.setText("dragged \xE2\x82\xAC");
    QV::UIA::Picture image;
    ASSERT_TRUE(image.resize(8, 8, true));
    std::fill_n(image.pixels(), 64, 0x80FF0000u);
    image.setTransparent(1);
    const QV::UIA::DragImage dragImage{&image, 4, 4};
    QV::UIA::startDragWithOrigin(&origin, text, pw::DROPEFFECT_COPY | pw::DROPEFFECT_MOVE, &dragImage);
    target.join();
    EXPECT_EQ(origin.finished, std::vector<int32_t>{1});
    EXPECT_EQ(received, "dragged \xE2\x82\xAC");
}

// While our drag runs the program's windows go on painting and its timers
// ticking, as under the system's drag loop: a target under the pointer can
// show where the data would land.
TEST_F(X11DragDropTest, OurDragKeepsTheWindowsPaintingAndTicking)
{
    ASSERT_TRUE(peer.openDropWindow(300, 300, 100, 100));
    peer.movePointer(10, 10);
    peer.pressButton();
    ScriptedWindow painted(backend);
    pw::WindowSystem& windows = backend.windows();
    painted.on[pw::WM_PAINT] = [&](uintptr_t, intptr_t) -> intptr_t {
        windows.endPaint(painted.handle(), windows.beginPaint(painted.handle()));
        return 0;
    };
    // Small and away from the pointer's path to the target.
    windows.setWindowPos(painted.handle(), false, 0, 0, 40, 40, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    windows.showWindow(painted.handle(), pw::SW_SHOW);
    ASSERT_TRUE(windows.isWindowVisible(painted.handle()));
    windows.invalidateRect(painted.handle(), nullptr);
    static int ticks;
    ticks = 0;
    const uintptr_t timer =
        backend.messages().setTimer(5, [](pw::WindowHandle, uint32_t, uintptr_t, uint32_t) { ++ticks; });
    ASSERT_NE(timer, 0u);
    // The target takes the drop only after a while: the drag runs until then.
    std::string received;
    std::thread target([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        received = peer.acceptOneDrop(350, 350);
    });
    Recorder origin("origin");
    QV::UIA::TextClipBoardFormat text;
    text.setText("carried");
    QV::UIA::startDragWithOrigin(&origin, text, pw::DROPEFFECT_COPY, nullptr);
    target.join();
    backend.messages().killTimer(timer);
    EXPECT_EQ(received, "carried");
    EXPECT_GT(ticks, 0) << "no timer ticked during the drag";
    EXPECT_GT(painted.count(pw::WM_PAINT), 0) << "the invalid window was not painted during the drag";
}

} // namespace
} // namespace uia_test
