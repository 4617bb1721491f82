// The toolkit's windows on a private Xvfb server: what a frame draws is on
// the server (read back with xwd), with MIT-SHM and without; a dialog, the
// hint popup and the message box are shown and kept as screenshots in
// build/artefacts; xdotool's Return answers a message box's default. The
// edits, selectors, lists and trees in a frame, a menu's levels in their
// popup windows (placed, hovered and picked through the server) and the
// progress dialog are kept as screenshots too.
#include "toolkit_test_support.h"
#include "toolkit_window_support.h"

#include "ui/toolkit/dialog.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/hint_window.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/menu_level_window.h"
#include "ui/toolkit/message_box_dialog.h"
#include "ui/toolkit/progress_dialog.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/toolkit_settings.h"
#include "ui/toolkit/tree_control.h"
#include "ui/toolkit/value_edit_control.h"

#include "ui/window/screens.h"

#include "platform/x11/x11_backend.h"
#include "xvfb_server.h"
#include "xwd_pixel.h"

#include <thread>

namespace {

using namespace QV::QGL;
using QV::UIA::WindowDescription;
namespace pw = platform::window;

// Gives a test its own X server with the toolkit's windows on it. Checks look in two places:
// backBuffer() is what the program has drawn, pixel() is what the server holds. The usual order is
// therefore to pump until the back buffer is right, call update(), pump two more ticks and only
// then read the server.
class X11ToolkitTest : public qgl_test::ToolkitTest {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp before anything is started, and the test body does not run.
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
        // GoogleTest calls TearDown after a skipped SetUp too. The application is then still null
        // and there is nothing to stop.
        if (!server.running() || !application)
            return;
        // Taken down in the reverse order of SetUp: resources, then the window session, then the
        // toolkit.
        resources.close();
        session.stop();
        ToolkitTest::TearDown();
    }
    zt::CommandResult run(const std::string& command)
    {
        // In a pipeline the DISPLAY setting reaches only the first program and the error
        // redirection only the last, so the program that talks to the server has to come first.
        // The exit code is that of the last program.
        return zt::runCommand("DISPLAY=" + server.display() + " " + command + " 2>/dev/null");
    }
    std::string xid(const QV::UIA::WindowBase& window) const
    {
        return std::to_string(backend.nativeWindow(window.getHandle()));
    }
    int64_t pixel(const QV::UIA::WindowBase& window, int32_t x, int32_t y)
    {
        // The answer is a colour without its alpha byte. A failed command or empty output gives
        // -1, which no colour can equal, and that is why the type is wider than 32 bits.
        const zt::CommandResult out = run("xwd -silent -id " + xid(window) + " | " + zt::kXwdPixel + " " +
                                          std::to_string(x) + " " + std::to_string(y));
        return out.exitCode == 0 && !out.output.empty() ? std::stoll(out.output) : -1;
    }
    // Keeps a window's contents as build/artefacts/<name>.png.
    void keepScreenshot(const std::string& windowId, const std::string& name)
    {
        const auto png = qgl_test::artefactFolder() / (name + ".png");
        // An image from an earlier run is removed first, or it would satisfy the check that the
        // file exists.
        std::filesystem::remove(png);
        EXPECT_EQ(run("xwd -silent -id " + windowId + " | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
        EXPECT_TRUE(std::filesystem::exists(png)) << png;
    }
    // Where the server has a window (its absolute upper-left corner) and
    // whether it is mapped and viewable; false when the window does not
    // exist.
    bool serverPlace(const std::string& windowId, QV::UIA::Point& at, bool& viewable)
    {
        const zt::CommandResult out = run("xwininfo -id " + windowId);
        if (out.exitCode != 0)
            return false;
        // Finds a label in xwininfo's output and parses the number behind it; stoi skips the
        // spaces between. A missing label gives INT32_MIN, because zero and negative values are
        // possible window positions.
        auto number = [&](const std::string& label) {
            const std::size_t p = out.output.find(label);
            return p == std::string::npos ? INT32_MIN : std::stoi(out.output.substr(p + label.size()));
        };
        at = {number("Absolute upper-left X:"), number("Absolute upper-left Y:")};
        viewable = out.output.find("Map State: IsViewable") != std::string::npos;
        return at.x != INT32_MIN && at.y != INT32_MIN;
    }
    bool shownAt(const std::string& windowId, QV::UIA::Point expected)
    {
        QV::UIA::Point at;
        bool viewable = false;
        // The server must agree on the exact corner and also report the window as viewable;
        // existing at the right place is not enough.
        return serverPlace(windowId, at, viewable) && viewable && at == expected;
    }
    // Runs the loop until `done` holds or `ticks` ticks of 40 ms have passed;
    // true when it held.
    bool pumpUntil(const std::function<bool()>& done, std::size_t ticks = 100)
    {
        // The default of 100 ticks is about 4 seconds of 40 ms ticks. Callers that pass a
        // condition that is never true use this as a fixed wait and ignore the answer.
        return uia_test::pumpUntil(*application, backend, done, ticks);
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
    // Each pass has its own colour, so pixels left over from the first pass cannot satisfy the
    // second.
    for (const auto& [shared, colour] : {std::pair{true, 0xFF336699u}, {false, 0xFFCC2211u}}) {
        backend.setUseSharedMemory(shared);
        label->setBackgroundColour(colour);
        // The point (25, 25) is inside the label near its corner, away from the centred text. The
        // colour is copied into the lambda by name because C++17 does not let a lambda capture a
        // structured binding directly.
        EXPECT_TRUE(pumpUntil([&, colour = colour] { return frame.backBuffer().at(25, 25) == colour; }))
            << "the window shows the label's colour";
        frame.update();
        pumpUntil([] { return false; }, 2);
        // The mask drops the alpha byte, as pixel() has none: 0xFF336699 is compared as 0x336699.
        // The second point, (300, 140), lies outside the label and shows the form's background.
        EXPECT_EQ(pixel(frame, 25, 25), int64_t(colour & 0xFFFFFF)) << (shared ? "MIT-SHM" : "XPutImage");
        EXPECT_EQ(pixel(frame, 300, 140), int64_t(0x303840)) << (shared ? "MIT-SHM" : "XPutImage");
        // Which path was used is checked only with shared memory turned off; the other pass checks
        // the pixels alone.
        if (!shared) {
            EXPECT_FALSE(backend.lastPresentUsedSharedMemory());
        }
    }
    keepScreenshot(xid(frame), "toolkit_frame_window");

    // The hint popup over it, holding a label of its own.
    LabelControl hint;
    // From 60 to 220 is 160 pixels, the popup width awaited below, and the popup's corner is
    // expected at the frame's point (60, 70).
    hint.setRect({60, 70, 220, 90});
    manager.setHintsOn(true);
    manager.showHint(hint);
    // The look is set after showHint(), so the popup has to follow changes to a hint that is
    // already showing.
    hint.setBackgroundMode(LabelControl::kBackgroundColour);
    hint.setBackgroundColour(0xFFF0E090u);
    hint.setFont(1);
    hint.setTextColour(0xFF000000u);
    hint.setText("A hint in its popup");
    Window<QV::UIA::PopupWindow>* popup = manager.hintWindow()->frame();
    ASSERT_NE(popup, nullptr);
    // The width is part of the condition so that a buffer of another size with the right corner
    // colour does not end the wait.
    EXPECT_TRUE(pumpUntil([&] {
        return popup->backBuffer().width() == 160 && popup->backBuffer().at(2, 2) == 0xFFF0E090u;
    })) << "the popup shows its colour at its full width";
    popup->update();
    pumpUntil([] { return false; }, 2);
    EXPECT_EQ(pixel(*popup, 2, 2), int64_t(0xF0E090));
    EXPECT_EQ(popup->clientToScreen({0, 0}), frame.clientToScreen({60, 70}));
    keepScreenshot(xid(*popup), "toolkit_hint_popup");
    // Hidden while the label still exists: hint is a local declared after the manager and the
    // frame, so it is destroyed before them.
    manager.hideHint();
}

// A dialog that shows a form with a label and two buttons, takes its
// screenshot once its content is on the server, and closes.
class ScreenshotDialog : public Dialog {
public:
    // Builds the whole form before openForm() hands it to the dialog. The callback is kept and
    // runs once, from the timer tick, when the content has had time to appear.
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
            // Each button is 80 wide with a gap of 10: the first spans 180 to 260, the second 270
            // to 350, within the form's width of 360.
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
    // The form is a member of this class and is destroyed before the Dialog base, so the manager
    // is torn down while the form still exists.
    ~ScreenshotDialog() override { formManager().teardown(); }
    bool handleEvent(int32_t code, intptr_t data) override
    {
        // Ticks count only once there is a content window, so the fifth comes roughly 200 ms after
        // it appears. Comparing with exactly 5 makes the callback run once, even if more ticks
        // arrive during closing.
        if (code == QV::UIA::kTimerTickEvent && content() && ++ticks_ == 5) {
            shown_(*this);
            close();
        }
        return Dialog::handleEvent(code, data);
    }
    // Has to be called before createWindow(), which does not return until the dialog has closed.
    // False means that no timer could be had, and without ticks the dialog would not close itself.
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
    // Stays -1 if the callback never runs, so the last check fails in that case too.
    int64_t seen = -1;
    ScreenshotDialog dialog(resources, [&](ScreenshotDialog& self) {
        self.content()->update();
        // The colour is read from the content window, at a point inside the label, while the
        // screenshot is taken of the whole dialog window.
        seen = pixel(*self.content(), 20, 20);
        keepScreenshot(xid(self), "toolkit_dialog");
    });
    ASSERT_TRUE(dialog.onStarted());
    WindowDescription d;
    d.setTitle("Toolkit dialog");
    ASSERT_TRUE(dialog.createWindow(d));
    // The timer holds a pointer to the dialog, so it is cancelled before the dialog goes out of
    // scope.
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
    // present() blocks this thread until the box is answered, so the typing comes from a second
    // one. It writes screenshotWindow and typed, which are read here only after join().
    std::thread user([&] {
        // With --sync xdotool waits for a window of that title to turn up; timeout ends the wait
        // after 20 seconds.
        const zt::CommandResult found = run("timeout 20 xdotool search --sync --name '" + title + "'");
        std::istringstream ids(found.output);
        // Takes the first id found. With no output the string stays empty and the thread gives up
        // without typing.
        ids >> screenshotWindow;
        if (screenshotWindow.empty())
            return;
        // Once its background is on the server: keep it, then answer.
        for (int tries = 0; tries < 100; ++tries) {
            // The colour is printed in decimal with a line end, so 0x2E3338 is compared as
            // "3027768" and a newline. After 100 tries the answer is typed all the same.
            const zt::CommandResult p = run("xwd -silent -id " + screenshotWindow + " | " + zt::kXwdPixel + " 4 4");
            if (p.output == std::to_string(0x2E3338) + "\n")
                break;
            run("xdotool sleep 0.05");
        }
        const auto png = qgl_test::artefactFolder() / "toolkit_message_box.png";
        run("xwd -silent -id " + screenshotWindow + " | convert xwd:- png:'" + png.string() + "'");
        // Without a window argument, xdotool's key goes to whichever window has the focus, so the
        // box is given the focus first.
        typed = run("xdotool windowfocus --sync " + screenshotWindow + " key Return").exitCode;
    });
    DesktopMessageBoxPresenter presenter;
    // The default is index 1, the "no" button. A box that ignored the index and took its first
    // button would answer "yes" and fail the check below.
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

namespace {

// Keeps the paths a menu tells (the records live only during the notice).
class MenuPickRecorder : public ControlListener {
public:
    bool onControlEvent(int32_t, int32_t code, intptr_t data) override
    {
        codes.push_back(code);
        // Each notice is read as carrying a MenuPath, so this listener belongs on a popup menu
        // only. Codes and paths grow together, and the same index in both is the same notice.
        paths.push_back(*reinterpret_cast<const MenuPath*>(data));
        return true;
    }
    std::vector<int32_t> codes;
    std::vector<MenuPath> paths;
};

// The edits, selectors, a list and a tree on a form; the fonts are set once
// the form is open.
void addShowcaseControls(Form& form)
{
    auto* edit = static_cast<TextEditControl*>(form.addControl(std::make_unique<TextEditControl>()));
    edit->setRect({10, 10, 200, 30});
    edit->setFont(1);
    edit->setText("Grand Piano.zqi");
    auto* value = static_cast<ValueEditControl*>(form.addControl(std::make_unique<ValueEditControl>()));
    value->setRect({10, 40, 100, 60});
    value->setFont(1);
    value->setFormat("%.1f dB");
    value->setValue(-6.5);
    // This selector keeps its default kind; the one after it is switched to a slider, so the
    // screenshot shows both.
    auto* knob = static_cast<SelectorControl*>(form.addControl(std::make_unique<SelectorControl>()));
    knob->setRect({120, 40, 160, 80});
    knob->setNormalisedValue(0.7);
    auto* slider = static_cast<SelectorControl*>(form.addControl(std::make_unique<SelectorControl>()));
    slider->setKind(SelectorControl::kSlider);
    slider->setRect({170, 40, 190, 140});
    slider->setNormalisedValue(0.3);
    auto* list = static_cast<ListControl2*>(form.addControl(std::make_unique<ListControl2>()));
    // The ids 50 and 51 are how showcaseOpened() finds the list and the tree again.
    list->setId(50);
    list->setRect({210, 10, 410, 140});
    list->setColumnCount(2);
    list->setHeaderText(0, "Name", 120);
    list->setHeaderText(1, "Size", 50);
    for (int i = 0; i < 20; ++i) {
        list->addRow();
        list->setCellText(i, 0, "Instrument " + std::to_string(i) + ".zqi");
        // The sizes grow by 13 a row, so row 2 reads "126 KB" and the last row "347 KB".
        list->setCellText(i, 1, std::to_string(100 + i * 13) + " KB");
    }
    auto* tree = static_cast<TreeControl*>(form.addControl(std::make_unique<TreeControl>()));
    tree->setId(51);
    tree->setRect({10, 150, 160, 215});
}

// Call this after the form has been added to a manager that opens its forms, and after
// addShowcaseControls(), since the results of findControl() are used unchecked.
void showcaseOpened(Form& form)
{
    auto* list = static_cast<ListControl2*>(form.findControl(50));
    auto* tree = static_cast<TreeControl*>(form.findControl(51));
    list->setFont(1);
    tree->setFont(1);
    list->selectRow(2, false);
    // A null parent makes a top-level node, so "Strings" and "Brass" are siblings. "Strings" is
    // expanded at the end to bring its two children into the picture.
    TreeNode* bank = tree->addNode(nullptr, "Strings");
    tree->addNode(bank, "Violins");
    tree->addNode(bank, "Cellos");
    tree->addNode(nullptr, "Brass");
    tree->setExpanded(bank, true);
}

TEST_F(X11ToolkitTest, MenuLevelsShowInPopupWindowsThatFollowAndCloseWithTheMenu)
{
    if (!zt::haveProgram("xdotool") || !zt::haveProgram("xwininfo"))
        GTEST_SKIP() << "xdotool or xwininfo (x11-utils) is not installed";
    // The labels of the levels in font 1.
    const PopupMenuLook saved = popupMenuDefaults();
    // These defaults outlive the test, so the old ones are saved above and put back at the end.
    // The first two colours are the level background and the hovered row that the pixel checks
    // look for.
    setPopupMenuDefaults(1, 0xFFF8F8F8u, 0xFFCFCFCFu, 0x73000000u, 0xFF000000u, 0);
    FormManager manager;
    manager.setFlags(FormManager::kOpenAddedForms);
    manager.setResourceManager(&resources);
    auto form = qgl_test::makeForm<Form>(0, 0, 420, 220, 0xFF2A2A2Au);
    addShowcaseControls(*form);
    auto* menu = static_cast<PopupMenuControl*>(form->addControl(std::make_unique<PopupMenuControl>()));
    // One pixel is enough, because the levels appear in popup windows of their own.
    menu->setRect({0, 0, 1, 1});
    MenuPickRecorder heard;
    menu->addListener(&heard);
    // 0 "Open", 1 "Recent" > (0 "One", 1 "Two"), 2 separator, 3 [x] "Snap"
    menu->addMenuEntry({}, std::make_unique<DETAIL::CommonMenuEntry>("Open", 10));
    menu->addMenuEntry({}, std::make_unique<DETAIL::SubMenuMenuEntry>("Recent", 11));
    // The path {1} names the entry to add under, so "Recent" at index 1 must already be there.
    // "One" becomes {1, 0} and "Two" {1, 1}, the path expected from the pick.
    menu->addMenuEntry({1}, std::make_unique<DETAIL::CommonMenuEntry>("One", 20));
    menu->addMenuEntry({1}, std::make_unique<DETAIL::CommonMenuEntry>("Two", 21));
    menu->addMenuEntry({}, std::make_unique<DETAIL::SeparatorMenuEntry>());
    menu->addMenuEntry({}, std::make_unique<DETAIL::CheckboxMenuEntry>("Snap", 12, true));
    manager.addForm(*form, -1, true);
    showcaseOpened(*form);
    Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
    ASSERT_TRUE(frame.open(placed(40, 40, "Toolkit controls")));
    frame.impl()->show(true);

    // The controls, once the list is drawn over the form's background.
    EXPECT_TRUE(pumpUntil([&] { return frame.backBuffer().at(250, 60) != frame.backBuffer().at(5, 5); }))
        << "the window draws its controls";
    frame.update();
    pumpUntil([] { return false; }, 2);
    // The point (5, 5) is bare form, while (250, 60) lies inside the list, which spans 210 to 410
    // across and 10 to 140 down.
    EXPECT_EQ(pixel(frame, 5, 5), int64_t(0x2A2A2A));
    EXPECT_NE(pixel(frame, 250, 60), int64_t(0x2A2A2A));
    keepScreenshot(xid(frame), "toolkit_edit_list_controls");

    // The first level opens in a popup at the level's place, and moves
    // with it.
    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    // The level opens 4 pixels up and left of the given point: asking for (104, 54) within the
    // frame puts its corner at (100, 50).
    ASSERT_TRUE(menu->popupAt({origin.x + 104, origin.y + 54}));
    DETAIL::MenuLevelWindow* topWindow = menu->levelWindow(0);
    ASSERT_NE(topWindow, nullptr);
    // Kept as text so the server can still be asked about the window after the menu has destroyed
    // its own object.
    const std::string topId = xid(*topWindow);
    DETAIL::StandardMenuControl& top = *menu->levels()[0];
    EXPECT_EQ(top.position(), (MenuPoint{origin.x + 100, origin.y + 50}));
    // The outcome of the wait is dropped on purpose; the check after it asks once more and reports
    // the failure.
    pumpUntil([&] { return shownAt(topId, top.position()); });
    EXPECT_TRUE(shownAt(topId, top.position()));
    EXPECT_EQ(topWindow->getSize(true), (QV::UIA::Size{top.width(), top.height()}));
    // Only the menu level is moved here. The popup window has to follow by itself.
    top.setPosition({top.position().x + 30, top.position().y + 10});
    pumpUntil([&] { return shownAt(topId, top.position()); });
    EXPECT_TRUE(shownAt(topId, top.position()));

    // The pointer onto "Recent" over the popup: the popup's motion reaches
    // the menu, which opens the sub-menu in a second popup, moved by
    // (-10, -10) from the row.
    const MenuPoint recent{top.position().x + 20, top.position().y + top.rowTop(1) + 5};
    // This moves the server's real pointer, so the hover travels the full way from the server
    // through the popup to the menu.
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(recent.x) + " " + std::to_string(recent.y)).exitCode, 0);
    pumpUntil([&] { return menu->levels().size() == 2; });
    ASSERT_EQ(menu->levels().size(), 2u);
    DETAIL::MenuLevelWindow* subWindow = menu->levelWindow(1);
    ASSERT_NE(subWindow, nullptr);
    const std::string subId = xid(*subWindow);
    const DETAIL::StandardMenuControl& sub = *menu->levels()[1];
    // The second level overlaps the first by 10 pixels and starts 2 above the row's top. With the
    // first level at x 170 and 120 wide, it would open at x 280.
    EXPECT_EQ(sub.position(),
              (MenuPoint{top.position().x + top.width() - 10, top.position().y + top.rowTop(1) - 2}));
    // The window can be in place before its first drawing, so the wait also covers the background
    // colour.
    pumpUntil([&] { return shownAt(subId, sub.position()) && subWindow->backBuffer().at(2, 2) == 0xFFF8F8F8u; });
    EXPECT_TRUE(shownAt(subId, sub.position()));
    // The hovered row is highlighted in the first popup.
    EXPECT_TRUE(pumpUntil([&] { return topWindow->backBuffer().at(30, top.rowTop(1) + 2) == 0xFFCFCFCFu; }))
        << "the hovered row shows highlighted";
    topWindow->update();
    subWindow->update();
    pumpUntil([] { return false; }, 2);
    EXPECT_EQ(pixel(*topWindow, 30, top.rowTop(1) + 2), int64_t(0xCFCFCF));
    EXPECT_EQ(pixel(*subWindow, 2, 2), int64_t(0xF8F8F8));
    {
        // The frame with both popups over it, from the screen.
        const int32_t left = origin.x;
        const int32_t topEdge = origin.y;
        // At least the form's 420 by 220, widened to reach 10 pixels past the sub-menu. If that
        // ends 450 pixels from the frame's left edge, the picture is 460 wide.
        const int32_t width = std::max(420, sub.position().x + sub.width() + 10 - left);
        const int32_t height = std::max(220, top.position().y + top.height() + 10 - topEdge);
        const auto png = qgl_test::artefactFolder() / "toolkit_menu_level.png";
        std::filesystem::remove(png);
        // The popups are windows of their own, so the root window is captured and then cropped to
        // the area around the frame.
        EXPECT_EQ(run("xwd -silent -root | convert xwd:- -crop " + std::to_string(width) + "x" +
                      std::to_string(height) + "+" + std::to_string(left) + "+" + std::to_string(topEdge) +
                      " +repage png:'" + png.string() + "'")
                      .exitCode,
                  0);
        EXPECT_TRUE(std::filesystem::exists(png));
    }

    // A click on "Two" in the second popup picks it: both levels close
    // (deepest first), then the pick is told, and both popups are gone
    // from the server.
    heard.codes.clear();
    // Both lists are emptied so that the comparison below sees only what the click causes.
    heard.paths.clear();
    const MenuPoint two{sub.position().x + 20, sub.position().y + sub.rowTop(1) + 5};
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(two.x) + " " + std::to_string(two.y) + " click 1").exitCode,
              0);
    pumpUntil([&] { return !menu->isOpen(); });
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(menu->hasCapture());
    // One closing notice for each of the two levels, then the pick. The pick is last, so
    // paths.back() belongs to it.
    EXPECT_EQ(heard.codes, (std::vector<int32_t>{kMenuLevelClosedEvent, kMenuLevelClosedEvent, kValueChangedEvent}));
    EXPECT_EQ(heard.paths.back(), (MenuPath{1, 1}));
    EXPECT_EQ(menu->levelWindow(0), nullptr);
    pumpUntil([] { return false; }, 2);
    QV::UIA::Point at;
    bool viewable = false;
    // xwininfo fails for an id the server no longer knows, and serverPlace() turns that into
    // false.
    EXPECT_FALSE(serverPlace(topId, at, viewable));
    EXPECT_FALSE(serverPlace(subId, at, viewable));

    // Reopened and closed by the program: the popup goes at once.
    ASSERT_TRUE(menu->popupAt({origin.x + 104, origin.y + 54}));
    ASSERT_NE(menu->levelWindow(0), nullptr);
    // Read before close(), because the level's window is gone from the menu afterwards.
    const std::string againId = xid(*menu->levelWindow(0));
    menu->close();
    pumpUntil([] { return false; }, 2);
    EXPECT_FALSE(serverPlace(againId, at, viewable));

    frame.close();
    // The form is taken out of the manager while both still exist.
    manager.removeForm(*form, true);
    setPopupMenuDefaults(saved.fontId, saved.colours[0], saved.colours[1], saved.colours[2], saved.colours[3],
                         saved.flag);
}

// A job that runs to 42 of 100 and holds there until `held` answers true
// (its dialog kept as a screenshot), then ends.
class HeldProgressJob : public QV::UIA::TimerJob {
public:
    HeldProgressJob(QV::UIA::ProgressIndicator* indicator, std::function<bool()> held)
        : TimerJob(indicator), held_(std::move(held))
    {
    }
    void reportProgress() override
    {
        if (indicator()) {
            // Called with done at 42 this gives "Saving 42 of 100 instruments" and 0.42. Dividing
            // by 100.0 matters: a whole-number division would give 0 for every count below 100.
            indicator()->progressText("Saving " + std::to_string(done) + " of 100 instruments");
            indicator()->progressFraction(done / 100.0);
        }
    }
    // Returning true asks for another step, false ends the job. After 42 counted steps, each
    // further one asks held_ whether the job may end.
    bool step() override
    {
        if (done < 42) {
            ++done;
            return true;
        }
        return !held_();
    }
    int32_t done = 0;

private:
    std::function<bool()> held_;
};

TEST_F(X11ToolkitTest, TheProgressDialogShowsItsJobAndIsKeptAsAScreenshot)
{
    ProgressDialogBase dialog;
    dialog.setResourceManager(&resources);
    int64_t bar = -1;
    bool kept = false;
    int32_t tries = 0;
    auto job = std::make_unique<HeldProgressJob>(&dialog.progressForm(), [&] {
        // Limits the wait to 250 questions, so a dialog that never draws cannot keep the job
        // running for ever. In that case kept stays false.
        if (++tries > 250)
            return true; // never shown: ends the dialog, the checks below fail
        auto* content = dialog.content();
        // The order matters: the content may be null or have no window yet, and its back buffer is
        // looked at only after both are ruled out. The point (20, 50) lies in the filled part of
        // the bar.
        if (!content || content->hasNoWindow() || content->backBuffer().at(20, 50) != 0xFF3874D8u)
            return false;
        content->update();
        bar = pixel(*content, 20, 50);
        // The back buffer can be ahead of the server. If the server does not show the colour yet,
        // the job holds and the next step tries again.
        if (bar != int64_t(0x3874D8))
            return false;
        keepScreenshot(xid(dialog), "toolkit_progress_dialog");
        kept = true;
        return true;
    });
    // The job is handed over before createWindow(), which blocks and gives the test no later
    // chance to start it.
    ASSERT_TRUE(dialog.startJob(std::move(job)));
    WindowDescription d;
    d.setTitle("Saving instruments");
    ASSERT_TRUE(dialog.createWindow(d)); // runs until the job ends
    EXPECT_TRUE(kept);
    EXPECT_EQ(bar, int64_t(0x3874D8));
    // The count stopped at 42 while the job was held, so the last reported text is still on the
    // form after the dialog has ended.
    EXPECT_EQ(dialog.progressForm().text(), "Saving 42 of 100 instruments");
    EXPECT_FALSE(dialog.wasCancelled());
}

} // namespace
