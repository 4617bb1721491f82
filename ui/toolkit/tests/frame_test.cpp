// Window frames and dialogs on the headless window layer: the repaint job,
// what a tick draws and presents, the events a frame passes on, sizes of
// nothing, dialogs sized from their forms, closed by their listeners and
// run inside each other; the application's resource manager.
#include "toolkit_window_support.h"

#include "ui/toolkit/app.h"
#include "ui/toolkit/dialog.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include "ui/window/window_impl.h"

#include "platform/window/window_styles.h"

namespace {

using namespace QV::QGL;
using qgl_test::addColourLabel;
using qgl_test::RecordingForm;
using QV::GP::Rect;
using QV::UIA::WindowDescription;
namespace pw = platform::window;

// The top byte is alpha. FF makes both fills opaque, so a drawn pixel equals its constant exactly
// and the tests can compare without allowing for blending.
constexpr uint32_t kFormColour = 0xFF802020u;
constexpr uint32_t kLabelColour = 0xFF20A040u;

// A form manager that keeps the codes it is given.
class CodeManager : public FormManager {
public:
    // The code is stored before the base class handles it, so events raised during that handling
    // come later in the list, and a code the base refuses is kept too.
    bool handleEvent(int32_t code, intptr_t data, intptr_t extra) override
    {
        codes.push_back(code);
        return FormManager::handleEvent(code, data, extra);
    }
    std::vector<int32_t> codes;
};

// Only the position flag is set, so the description carries no size and the frame has to take one
// from its forms.
WindowDescription placedAt(int32_t x, int32_t y)
{
    WindowDescription d;
    d.flags = WindowDescription::kPositionGiven;
    d.left = x;
    d.top = y;
    return d;
}

class FrameTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        // Flags and resources are in place before addForm, because a form added under
        // kOpenAddedForms is opened as part of being added.
        ToolkitWindowTest::SetUp();
        manager.setFlags(FormManager::kOpenAddedForms);
        manager.setResourceManager(&resources);
        form = qgl_test::makeForm(0, 0, 200, 100, kFormColour);
        label = addColourLabel(*form, 1, {10, 10, 60, 30}, kLabelColour);
        manager.addForm(*form, -1, true);
    }
    // The layer's timer nodes that tick the target.
    int32_t jobsOf(const QV::UIA::EventTarget* target, int32_t priority) const
    {
        int32_t count = 0;
        for (auto* node = application->timerManager().firstNode(); node; node = node->next)
            count += node->target == target && node->priority == priority && !node->removed ? 1 : 0;
        return count;
    }
    // Hands one timer tick straight to the frame instead of waiting for the layer's timer, so each
    // call is exactly one tick. The clock moves first, so whatever reads it during the tick sees
    // the later time.
    void tick(Window<QV::UIA::PopupWindow>& frame)
    {
        clock.advance(40'000);
        QV::UIA::TimerTick tick{nullptr, 40};
        frame.handleEvent(QV::UIA::kTimerTickEvent, reinterpret_cast<intptr_t>(&tick));
    }
    const pw::MessageQueueCore::PresentedFrame& lastFrame() { return backend.queue().lastFrame(); }

    // Members are destroyed in reverse order, so the form goes while the manager it was added to
    // still exists. The label is a plain pointer into the form, which owns it.
    CodeManager manager;
    std::unique_ptr<RecordingForm> form;
    LabelControl* label = nullptr;
};

TEST_F(FrameTest, OpeningStartsOneRepaintJobAndDrawsEverything)
{
    Window<QV::UIA::PopupWindow> frame(nullptr, &manager);
    // The frame registers with the manager on construction, before there is any window.
    EXPECT_EQ(manager.hostingFrame(), &frame);
    EXPECT_TRUE(frame.hasNoWindow());
    ASSERT_TRUE(frame.open(placedAt(40, 30)));
    EXPECT_FALSE(frame.hasNoWindow());
    // Without a size the window takes the forms' content size.
    EXPECT_EQ(frame.getSize(true), (QV::UIA::Size{200, 100}));
    // The repaint job is the timer node at priority -10 aimed at the frame. A second one would
    // repaint twice per tick.
    EXPECT_EQ(jobsOf(&frame, -10), 1);
    EXPECT_NE(frame.repaintJob(), nullptr);
    EXPECT_EQ(std::count(manager.codes.begin(), manager.codes.end(), QV::UIA::kWindowCreatedEvent), 1);
    const QV::UIA::Picture& buffer = frame.backBuffer();
    ASSERT_EQ(buffer.width(), 200);
    ASSERT_EQ(buffer.height(), 100);
    EXPECT_EQ(buffer.opaque(), 1);
    // (20, 20) lies in the label's 10..60 by 10..30. (150, 80) lies outside it but inside the 200
    // x 100 form.
    EXPECT_EQ(buffer.at(20, 20), kLabelColour);
    EXPECT_EQ(buffer.at(150, 80), kFormColour);
    EXPECT_GE(form->draws, 1);

    // Showing it presents the back buffer.
    frame.show(true);
    frame.update();
    ASSERT_EQ(lastFrame().window, frame.getHandle());
    ASSERT_EQ(lastFrame().width, 200);
    // Pixels are stored row by row, so (x, y) is at y * width + x: here 20 * 200 + 20 = 4020.
    EXPECT_EQ(lastFrame().pixels[20 * 200 + 20], kLabelColour);
}

TEST_F(FrameTest, ATickPresentsOnlyTheDirtyLabelsRectangle)
{
    Window<QV::UIA::PopupWindow> frame(nullptr, &manager);
    ASSERT_TRUE(frame.open(placedAt(40, 30)));
    frame.show(true);
    frame.update();
    // Counted after the first presentation, so the checks below see only what the ticks add.
    const std::size_t shown = backend.queue().presentedFrames();
    // Nothing changed: nothing drawn, nothing presented.
    const int32_t draws = form->draws;
    tick(frame);
    frame.update();
    EXPECT_EQ(form->draws, draws);
    EXPECT_EQ(backend.queue().presentedFrames(), shown);

    label->setBackgroundColour(0xFF2040C0u);
    tick(frame);
    frame.update();
    ASSERT_EQ(backend.queue().presentedFrames(), shown + 1);
    EXPECT_EQ(lastFrame().area, (Rect{10, 10, 60, 30}));
    EXPECT_EQ(frame.backBuffer().at(30, 20), 0xFF2040C0u);
    EXPECT_EQ(lastFrame().pixels[20 * 200 + 30], 0xFF2040C0u);
    // (100, 50) is outside the presented area, yet the frame's pixels still hold the form there:
    // the area narrows what is updated, not what the picture contains.
    EXPECT_EQ(lastFrame().pixels[50 * 200 + 100], kFormColour);

    // A form that moves repaints where it was and where it is.
    form->setPosition(20, 0);
    tick(frame);
    frame.update();
    // The form covered x 0..200 and now covers 20..220. Both together, cut to the 200 pixel wide
    // window, give the whole client area.
    EXPECT_EQ(lastFrame().area, (Rect{0, 0, 200, 100}));
    EXPECT_EQ(frame.backBuffer().at(5, 50), 0xFF000000u); // nothing covers it now
}

TEST_F(FrameTest, TheFramePassesDragMovesOnAsMovesAndClosingCancelsTheJob)
{
    Window<QV::UIA::PopupWindow> frame(nullptr, &manager);
    ASSERT_TRUE(frame.open(placedAt(40, 30)));
    // Drops the codes heard while opening, so the comparison below can demand exactly one entry.
    manager.codes.clear();
    QV::UIA::MouseEventData at{30, 20, 0};
    frame.handleEvent(QV::UIA::kMouseDragMoveEvent, reinterpret_cast<intptr_t>(&at));
    EXPECT_EQ(manager.codes, std::vector<int32_t>{QV::UIA::kMouseMoveEvent});
    EXPECT_EQ(form->count(QV::UIA::kMouseMoveEvent), 1);
    // Any other code goes to the manager as it is.
    frame.handleEvent(QV::UIA::kActivatedEvent, 0);
    EXPECT_EQ(manager.codes.back(), QV::UIA::kActivatedEvent);

    frame.close();
    EXPECT_EQ(frame.repaintJob(), nullptr);
    EXPECT_EQ(jobsOf(&frame, -10), 0);
    EXPECT_FALSE(manager.windowOpen());
}

TEST_F(FrameTest, AResizeToNothingDrawsNothing)
{
    Window<QV::UIA::PopupWindow> frame(nullptr, &manager);
    ASSERT_TRUE(frame.open(placedAt(40, 30)));
    frame.setSize({0, 0}, true);
    ASSERT_EQ(frame.getSize(true), (QV::UIA::Size{0, 0}));
    // Opening has already drawn the form; from zero, any draw caused by the size event or the tick
    // shows.
    form->draws = 0;
    int32_t state = 0;
    frame.handleEvent(QV::UIA::kSizeEvent, reinterpret_cast<intptr_t>(&state));
    tick(frame);
    EXPECT_EQ(form->draws, 0);
    EXPECT_EQ(frame.backBuffer().width(), 0);
    // Back to a size: everything again.
    frame.setSize({120, 80}, true);
    frame.handleEvent(QV::UIA::kSizeEvent, reinterpret_cast<intptr_t>(&state));
    EXPECT_GE(form->draws, 1);
    ASSERT_EQ(frame.backBuffer().width(), 120);
    EXPECT_EQ(frame.backBuffer().at(20, 20), kLabelColour);
    // The window is now smaller than the form, so (110, 70) is still form and not bare background.
    EXPECT_EQ(frame.backBuffer().at(110, 70), kFormColour);
}

TEST_F(FrameTest, AnOpaqueFormHidesWhatLiesBelowIt)
{
    // The lower form lies wholly inside the upper one's 300 x 200, which is what allows it to be
    // skipped altogether.
    auto below = qgl_test::makeForm(0, 0, 100, 100);
    auto above = qgl_test::makeForm(0, 0, 300, 200, 0xFF101010u);
    FormManager stack;
    stack.setFlags(FormManager::kOpenAddedForms);
    stack.addForm(*below, -1, true);
    stack.addForm(*above, -1, true);
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(300, 200, true));
    picture.setOpaque(1);
    QV::GP::Region region;
    region.uniteRect({0, 0, 300, 200});
    stack.draw(picture, region, FormManager::kDrawAll);
    EXPECT_EQ(below->draws, 0);
    EXPECT_EQ(above->draws, 1);
    // A see-through form on top lets the one below draw.
    above->setBackgroundColour(0x80101010u);
    stack.draw(picture, region, FormManager::kDrawAll);
    EXPECT_EQ(below->draws, 1);
}

// A dialog with a form and a button whose listener stores a result and
// closes the dialog.
class ResultDialog : public Dialog, public ControlListener {
public:
    ResultDialog(ResourceManager& resources, int32_t width, int32_t height)
    {
        setResourceManager(&resources);
        form.setSize(width, height);
        auto ok = std::make_unique<SwitchControl>();
        ok->setId(29);
        ok->setRect({10, 10, 90, 40});
        ok->addListener(this);
        form.addControl(std::move(ok));
        // The form opens before any window exists, and its size is what the dialog is later
        // measured from. EXPECT is used because gtest's ASSERT returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(openForm(form, -1));
    }
    // The form is a member of this class and is destroyed before the Dialog base. Tearing the
    // manager down here lets go of the form while it is still alive.
    ~ResultDialog() override { formManager().teardown(); }
    bool onControlEvent(int32_t id, int32_t code, intptr_t) override
    {
        if (id != 29 || code != kValueChangedEvent)
            return false;
        result = 7;
        close();
        return true;
    }
    bool handleEvent(int32_t code, intptr_t data) override
    {
        // The base runs first so that the content window exists when the sizes are read. They are
        // read before onCreated, since that hook may close the dialog and take the content away.
        const bool handled = Dialog::handleEvent(code, data);
        if (code == QV::UIA::kWindowCreatedEvent) {
            clientSize = getSize(true);
            if (content())
                contentSize = content()->getSize(true);
            if (onCreated)
                onCreated();
        }
        return handled;
    }

    RecordingForm form;
    int32_t result = 1;
    QV::UIA::Size clientSize{-1, -1};
    QV::UIA::Size contentSize{-1, -1};
    // Runs inside createWindow, which returns only once the dialog has closed. A test that sets no
    // hook to close it, or to queue input that does, would not get past that call.
    std::function<void()> onCreated;
};

using ToolkitDialogTest = FrameTest;

TEST_F(ToolkitDialogTest, ADescriptionWithoutASizeTakesTheFormsSize)
{
    ResultDialog dialog(resources, 400, 300);
    WindowDescription d;
    dialog.completeDescription(d);
    // Both flags are added: 400 x 300 is the room inside the borders, matching the client size
    // checked after the run.
    EXPECT_EQ(d.flags, WindowDescription::kSizeGiven | WindowDescription::kClientSize);
    EXPECT_EQ(d.right, 400);
    EXPECT_EQ(d.bottom, 300);
    // A given size stays.
    WindowDescription sized;
    sized.flags = WindowDescription::kSizeGiven;
    sized.right = 50;
    sized.bottom = 60;
    dialog.completeDescription(sized);
    // kClientSize is not added either, so a caller's size keeps the meaning it was given with.
    EXPECT_EQ(sized.flags, WindowDescription::kSizeGiven);
    EXPECT_EQ(sized.right, 50);

    dialog.onCreated = [&] { dialog.close(); };
    ASSERT_TRUE(dialog.createWindow({}));
    EXPECT_EQ(dialog.clientSize, (QV::UIA::Size{400, 300}));
    EXPECT_EQ(dialog.contentSize, (QV::UIA::Size{400, 300}));
    EXPECT_EQ(dialog.result, 1); // closed without the button: the first result stays
    EXPECT_EQ(dialog.content(), nullptr);
}

TEST_F(ToolkitDialogTest, AButtonsListenerStoresTheResultAndEndsTheRun)
{
    ResultDialog dialog(resources, 200, 100);
    dialog.onCreated = [&] {
        const pw::WindowHandle child = dialog.content()->getHandle();
        // The clicks are only queued here and are delivered by the dialog's own run after the hook
        // returns. They go to the content window, where (20, 20) falls inside the button's 10..90
        // by 10..40.
        backend.queue().pushInput({child, pw::WM_LBUTTONDOWN, 0, pw::makePointLParam(20, 20)});
        backend.queue().pushInput({child, pw::WM_LBUTTONUP, 0, pw::makePointLParam(20, 20)});
    };
    ASSERT_TRUE(dialog.createWindow({}));
    EXPECT_EQ(dialog.result, 7);
    EXPECT_EQ(dialog.getHandle(), pw::kNoWindow);
}

TEST_F(ToolkitDialogTest, ADialogRunFromInsideAnotherReturnsFirst)
{
    ResultDialog outer(resources, 300, 200);
    ResultDialog inner(resources, 100, 50);
    std::vector<std::string> order;
    inner.onCreated = [&] { inner.close(); };
    outer.onCreated = [&] {
        // The inner run starts and ends within the outer dialog's created event, so "inner" is
        // pushed before the outer dialog is closed and its createWindow can return.
        EXPECT_TRUE(inner.createWindow({}));
        order.push_back("inner");
        outer.close();
    };
    ASSERT_TRUE(outer.createWindow({}));
    order.push_back("outer");
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_EQ(inner.clientSize, (QV::UIA::Size{100, 50}));
}

TEST_F(ToolkitDialogTest, ADialogWithoutAManagerOwnsItsOwn)
{
    // Held by pointer so the dialog can be destroyed while the form is still there to be asked for
    // its container.
    auto dialog = std::make_unique<Dialog>();
    FormManager* own = &dialog->formManager();
    RecordingForm form;
    form.setSize(10, 10);
    ASSERT_TRUE(dialog->openForm(form, -1));
    EXPECT_EQ(form.opens, 1);
    EXPECT_EQ(form.container(), own);
    dialog.reset(); // ASan: the manager goes with it, the form leaves it first
    EXPECT_EQ(form.container(), nullptr);
    // A given manager is used and not owned.
    FormManager shared;
    {
        Dialog borrowing(&shared, 0);
        EXPECT_EQ(&borrowing.formManager(), &shared);
    }
    // The manager is used again after the borrowing dialog is gone, which holds only if that
    // dialog did not destroy it.
    EXPECT_EQ(shared.formCount(), 0);
}

TEST_F(ToolkitDialogTest, TheApplicationOpensItsResourceSetAtStartAndClosesItAtExit)
{
    App app;
    EXPECT_FALSE(app.resourceManager().isOpen());
    EXPECT_TRUE(app.onStart());
    EXPECT_TRUE(app.resourceManager().isOpen());
    EXPECT_EQ(app.resourceManager().pictureMapId(), 1);
    EXPECT_EQ(app.resourceManager().fontMapId(), 1);
    EXPECT_NE(app.resourceManager().fonts().acquire(1), nullptr);
    // Gives back the use taken by acquire, so the font is not still held when onExit closes the
    // set.
    app.resourceManager().fonts().release(1);
    app.onExit(true);
    EXPECT_FALSE(app.resourceManager().isOpen());
}

} // namespace
