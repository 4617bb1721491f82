// The toolkit's windows on a private Xvfb server: what a frame draws is on
// the server (read back with xwd), with MIT-SHM and without; a dialog, the
// hint popup and the message box are shown and kept as screenshots in
// build/artefacts; xdotool's Return answers a message box's default.
#include "toolkit_test_support.h"
#include "toolkit_window_support.h"

#include "ui/toolkit/dialog.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/hint_window.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/message_box_dialog.h"
#include "ui/toolkit/switch_control.h"

#include "ui/window/screens.h"

#include "platform/x11/x11_backend.h"
#include "xvfb_server.h"
#include "xwd_pixel.h"

#include <thread>

namespace {

using namespace QV::QGL;
using QV::UIA::WindowDescription;
namespace pw = platform::window;

class X11ToolkitTest : public qgl_test::ToolkitTest {
protected:
    void SetUp() override
    {
        if (!server.running())
            GTEST_SKIP() << server.skipReason();
        if (!zt::haveProgram("xwd") || !zt::haveProgram("convert"))
            GTEST_SKIP() << "xwd (x11-apps) or convert (imagemagick) is not installed";
        ToolkitTest::SetUp();
        ASSERT_TRUE(backend.open(server.display().c_str())) << backend.error();
        session.start(backend);
        application = session.application;
        QV::UIA::rebuildScreenList();
        ASSERT_TRUE(resources.open(1, 1));
    }
    void TearDown() override
    {
        if (!server.running() || !application)
            return;
        resources.close();
        session.stop();
        ToolkitTest::TearDown();
    }
    zt::CommandResult run(const std::string& command)
    {
        return zt::runCommand("DISPLAY=" + server.display() + " " + command + " 2>/dev/null");
    }
    std::string xid(const QV::UIA::WindowBase& window) const
    {
        return std::to_string(backend.nativeWindow(window.getHandle()));
    }
    int64_t pixel(const QV::UIA::WindowBase& window, int32_t x, int32_t y)
    {
        const zt::CommandResult out = run("xwd -silent -id " + xid(window) + " | " + zt::kXwdPixel + " " +
                                          std::to_string(x) + " " + std::to_string(y));
        return out.exitCode == 0 && !out.output.empty() ? std::stoll(out.output) : -1;
    }
    // Keeps a window's contents as build/artefacts/<name>.png.
    void keepScreenshot(const std::string& windowId, const std::string& name)
    {
        const auto png = qgl_test::artefactFolder() / (name + ".png");
        std::filesystem::remove(png);
        EXPECT_EQ(run("xwd -silent -id " + windowId + " | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
        EXPECT_TRUE(std::filesystem::exists(png)) << png;
    }
    // Runs the loop until `done` holds or `ticks` ticks of 40 ms have passed.
    void pumpUntil(const std::function<bool()>& done, std::size_t ticks = 100)
    {
        uia_test::pumpUntil(*application, backend, done, ticks);
    }

    zt::XvfbServer server;
    platform::x11::X11Backend backend;
    uia_test::LayerSession session;
    uia_test::TestApplication* application = nullptr;
    ResourceManager resources;
};

LabelControl* addTextLabel(Form& form, int32_t id, const QV::GP::Rect& rect, uint32_t colour, const char* text)
{
    LabelControl* label = qgl_test::addColourLabel(form, id, rect, colour);
    label->setFont(1);
    label->setTextColour(0xFFFFFFFFu);
    label->setTextLayout(DETAIL::TextItem::kCentre, DETAIL::TextItem::kCentre);
    label->setText(text);
    return label;
}

WindowDescription placed(int32_t x, int32_t y, const char* title)
{
    WindowDescription d;
    d.flags = WindowDescription::kPositionGiven;
    d.left = x;
    d.top = y;
    d.setTitle(title);
    return d;
}

TEST_F(X11ToolkitTest, ALabelsColourReachesTheServerWithAndWithoutSharedMemory)
{
    FormManager manager;
    manager.setFlags(FormManager::kOpenAddedForms);
    manager.setResourceManager(&resources);
    auto form = qgl_test::makeForm(0, 0, 320, 160, 0xFF303840u);
    LabelControl* label = addTextLabel(*form, 1, {20, 20, 200, 60}, 0xFF336699u, "A label");
    manager.addForm(*form, -1, true);
    Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
    ASSERT_TRUE(frame.open(placed(40, 40, "Toolkit frame")));
    frame.impl()->show(true);
    for (const auto& [shared, colour] : {std::pair{true, 0xFF336699u}, {false, 0xFFCC2211u}}) {
        backend.setUseSharedMemory(shared);
        label->setBackgroundColour(colour);
        pumpUntil([&] { return frame.backBuffer().at(25, 25) == colour; });
        frame.update();
        pumpUntil([] { return false; }, 2);
        EXPECT_EQ(pixel(frame, 25, 25), int64_t(colour & 0xFFFFFF)) << (shared ? "MIT-SHM" : "XPutImage");
        EXPECT_EQ(pixel(frame, 300, 140), int64_t(0x303840)) << (shared ? "MIT-SHM" : "XPutImage");
        if (!shared) {
            EXPECT_FALSE(backend.lastPresentUsedSharedMemory());
        }
    }
    keepScreenshot(xid(frame), "toolkit_frame_window");

    // The hint popup over it, holding a label of its own.
    LabelControl hint;
    hint.setRect({60, 70, 220, 90});
    manager.setHintsOn(true);
    manager.showHint(hint);
    hint.setBackgroundMode(LabelControl::kBackgroundColour);
    hint.setBackgroundColour(0xFFF0E090u);
    hint.setFont(1);
    hint.setTextColour(0xFF000000u);
    hint.setText("A hint in its popup");
    Window<QV::UIA::PopupWindow>* popup = manager.hintWindow()->frame();
    ASSERT_NE(popup, nullptr);
    pumpUntil([&] { return popup->backBuffer().width() == 160 && popup->backBuffer().at(2, 2) == 0xFFF0E090u; });
    popup->update();
    pumpUntil([] { return false; }, 2);
    EXPECT_EQ(pixel(*popup, 2, 2), int64_t(0xF0E090));
    EXPECT_EQ(popup->clientToScreen({0, 0}), frame.clientToScreen({60, 70}));
    keepScreenshot(xid(*popup), "toolkit_hint_popup");
    manager.hideHint();
}

// A dialog that shows a form with a label and two buttons, takes its
// screenshot once its content is on the server, and closes.
class ScreenshotDialog : public Dialog {
public:
    ScreenshotDialog(ResourceManager& resources, std::function<void(ScreenshotDialog&)> shown)
        : shown_(std::move(shown))
    {
        setResourceManager(&resources);
        form.setSize(360, 140);
        form.setBackgroundMode(Form::kBackgroundColour);
        form.setBackgroundColour(0xFF243635u);
        addTextLabel(form, 1, {16, 16, 344, 60}, 0xFF3A5A58u, "Zone Auto Mapping");
        for (int32_t i = 0; i < 2; ++i) {
            auto button = std::make_unique<SwitchControl>();
            button->setId(29 + i);
            button->setRect({180 + i * 90, 96, 260 + i * 90, 122});
            button->setBackgroundMode(SwitchControl::kBackgroundColour);
            button->setBackgroundColour(0xFF4A5058u);
            button->setFont(1);
            button->setTextAlignment(DETAIL::TextItem::kCentre);
            button->setText(i == 0 ? "OK" : "Cancel");
            form.addControl(std::move(button));
        }
        openForm(form, -1);
    }
    ~ScreenshotDialog() override { formManager().teardown(); }
    bool handleEvent(int32_t code, intptr_t data) override
    {
        if (code == QV::UIA::kTimerTickEvent && content() && ++ticks_ == 5) {
            shown_(*this);
            close();
        }
        return Dialog::handleEvent(code, data);
    }
    bool onStarted()
    {
        node_ = QV::UIA::startTimer(this, 40);
        return node_ != nullptr;
    }
    void stop() { QV::UIA::cancelTimer(this, node_); }

    Form form;

private:
    std::function<void(ScreenshotDialog&)> shown_;
    QV::UIA::TimerNode* node_ = nullptr;
    int32_t ticks_ = 0;
};

TEST_F(X11ToolkitTest, ADialogShowsItsFormsAndIsKeptAsAScreenshot)
{
    int64_t seen = -1;
    ScreenshotDialog dialog(resources, [&](ScreenshotDialog& self) {
        self.content()->update();
        seen = pixel(*self.content(), 20, 20);
        keepScreenshot(xid(self), "toolkit_dialog");
    });
    ASSERT_TRUE(dialog.onStarted());
    WindowDescription d;
    d.setTitle("Toolkit dialog");
    ASSERT_TRUE(dialog.createWindow(d));
    dialog.stop();
    EXPECT_EQ(seen, int64_t(0x3A5A58));
}

TEST_F(X11ToolkitTest, ReturnFromTheServerAnswersTheMessageBoxsDefault)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    const std::string title = "Question from the toolkit test";
    std::string screenshotWindow;
    int typed = -1;
    std::thread user([&] {
        const zt::CommandResult found = run("timeout 20 xdotool search --sync --name '" + title + "'");
        std::istringstream ids(found.output);
        ids >> screenshotWindow;
        if (screenshotWindow.empty())
            return;
        // Once its background is on the server: keep it, then answer.
        for (int tries = 0; tries < 100; ++tries) {
            const zt::CommandResult p = run("xwd -silent -id " + screenshotWindow + " | " + zt::kXwdPixel + " 4 4");
            if (p.output == std::to_string(0x2E3338) + "\n")
                break;
            run("xdotool sleep 0.05");
        }
        const auto png = qgl_test::artefactFolder() / "toolkit_message_box.png";
        run("xwd -silent -id " + screenshotWindow + " | convert xwd:- png:'" + png.string() + "'");
        typed = run("xdotool windowfocus --sync " + screenshotWindow + " key Return").exitCode;
    });
    DesktopMessageBoxPresenter presenter;
    const auto answer = presenter.present({"Really quit? (changes will be lost)", title,
                                           {qv::platform::BoxButton::yes, qv::platform::BoxButton::no}, 1,
                                           qv::platform::BoxIcon::question});
    user.join();
    ASSERT_FALSE(screenshotWindow.empty()) << "the box never showed";
    EXPECT_EQ(typed, 0);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, qv::platform::BoxButton::no);
    EXPECT_TRUE(std::filesystem::exists(qgl_test::artefactFolder() / "toolkit_message_box.png"));
}

} // namespace
