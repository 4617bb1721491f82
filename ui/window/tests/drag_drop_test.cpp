// Drag and drop on the headless back end: drag-start detection, drag runs
// and their final effects, drop targets and the events controls see.
#include "drag_drop_test_support.h"

namespace uia_test {
namespace {

using QV::UIA::DragDropData;

class DetectingSource : public QV::UIA::DropSource {
public:
    bool mayStartDragAt(const QV::UIA::MouseEvent& event) override { return event.x < 100; }
};

int32_t feed(DetectingSource& source, int32_t code, int32_t x, int32_t y, int32_t button = 1, int32_t action = 1)
{
    QV::UIA::MouseEvent event{x, y, 0, button, action};
    return source.handleMouseEvent(code, reinterpret_cast<intptr_t>(&event));
}

TEST_F(DragDropTest, DragStartDetection)
{
    DetectingSource source;
    source.setDragDelay(200);
    using QV::UIA::DropSource;
    EXPECT_EQ(feed(source, QV::UIA::kMouseButtonEvent, 10, 10), DropSource::kTracking);
    EXPECT_EQ(feed(source, QV::UIA::kMouseMoveEvent, 12, 11), DropSource::kTracking); // 5: too near
    EXPECT_EQ(feed(source, QV::UIA::kMouseMoveEvent, 12, 12), DropSource::kTracking); // 8, but too early
    clock.advance(199'000);
    EXPECT_EQ(feed(source, QV::UIA::kMouseDragMoveEvent, 12, 12), DropSource::kTracking);
    clock.advance(1'000);
    EXPECT_EQ(feed(source, QV::UIA::kMouseDragMoveEvent, 12, 12), DropSource::kStartDrag);
    EXPECT_FALSE(source.isTracking());
    EXPECT_EQ(feed(source, QV::UIA::kMouseMoveEvent, 30, 30), DropSource::kNotTracking);

    // Presses that start nothing: another button, a release, a double click,
    // a place the control refuses, a disabled detector.
    const std::pair<int32_t, int32_t> refused[] = {{2, 1}, {1, 2}, {1, 3}};
    for (const auto& [button, action] : refused)
        EXPECT_EQ(feed(source, QV::UIA::kMouseButtonEvent, 10, 10, button, action), DropSource::kNotTracking);
    EXPECT_EQ(feed(source, QV::UIA::kMouseButtonEvent, 150, 10), DropSource::kNotTracking);
    source.setEnabled(false);
    EXPECT_EQ(feed(source, QV::UIA::kMouseButtonEvent, 10, 10), DropSource::kNotTracking);
    source.setEnabled(true);

    // Leaving the control or another button event ends the tracking.
    EXPECT_EQ(feed(source, QV::UIA::kMouseButtonEvent, 10, 10), DropSource::kTracking);
    EXPECT_EQ(feed(source, QV::UIA::kMouseLeaveEvent, 10, 10), DropSource::kNotTracking);
    EXPECT_EQ(feed(source, QV::UIA::kMouseMoveEvent, 50, 50), DropSource::kNotTracking);
    EXPECT_EQ(feed(source, QV::UIA::kMouseButtonEvent, 10, 10), DropSource::kTracking);
    EXPECT_EQ(feed(source, QV::UIA::kMouseButtonEvent, 10, 10, 1, 2), DropSource::kNotTracking);
    EXPECT_FALSE(source.isTracking());
}

TEST_F(DragDropTest, ChoosingAnEffect)
{
    struct Case {
        uint32_t offered;
        uint32_t allowed;
        int32_t keys;
        uint32_t expected;
    };
    constexpr int32_t shift = QV::UIA::KeyCode::ModShift;
    constexpr int32_t ctrl = QV::UIA::KeyCode::ModCtrl;
    constexpr int32_t alt = QV::UIA::KeyCode::ModAlt;
    const Case cases[] = {
        {3, 7, ctrl, 1},         {3, 7, 0, 2},          {7, 7, shift | ctrl, 4}, {7, 7, alt, 4},
        {7, 7, alt | shift, 2},  {3, 7, shift | ctrl, 1}, {5, 7, 0, 1},        {6, 6, shift, 2},
        {1, 7, 0, 1},            {2, 1, ctrl, 0},       {4, 4, 0, 4},           {7, 3, ctrl, 1},
    };
    Recorder target("target");
    for (const Case& c : cases) {
        DragDropData record;
        record.offeredEffects = c.offered;
        record.keyState = c.keys;
        record.acceptDrop(&target, c.allowed);
        EXPECT_EQ(record.effect, c.expected) << c.offered << " " << c.allowed << " " << c.keys;
        EXPECT_EQ(record.acceptingTarget, c.expected ? &target : nullptr);
    }
    // A listener adds the scroll bit, and it survives a later acceptance.
    DragDropData record;
    record.offeredEffects = 1;
    record.addListener(&target);
    record.addListener(&target);
    record.acceptDrop(&target, 1);
    EXPECT_EQ(record.effect, 0x80000001u);
    EXPECT_EQ(record.listeners.size(), 1u);
}

TEST_F(DragDropTest, CancelAndNoAcceptor)
{
    Recorder origin("origin");
    QV::UIA::TextClipBoardFormat text;
    text.setText("x");
    script({move(20, 20), escape()});
    EXPECT_TRUE(QV::UIA::startDragWithOrigin(&origin, text, 1));
    EXPECT_EQ(origin.finished, std::vector<int32_t>{64});
    EXPECT_EQ(windowA.target.log, (std::vector<std::string>{"target 1300", "target 1303"}));

    // Dropped where nobody takes it.
    windowA.target.log.clear();
    script({move(500, 500), release()});
    EXPECT_TRUE(QV::UIA::startDragWithOrigin(&origin, text, 1));
    EXPECT_EQ(origin.finished, (std::vector<int32_t>{64, 128}));
    EXPECT_TRUE(windowA.target.log.empty());

    // Over a window whose controls refuse it.
    windowA.target.acceptEffects = 0;
    script({move(20, 20), release()});
    EXPECT_TRUE(QV::UIA::startDragWithOrigin(&origin, text, 1));
    EXPECT_EQ(origin.finished.back(), 128);
    // Without an origin the answer is false.
    script({move(20, 20), release()});
    EXPECT_FALSE(QV::UIA::startDrag(text, 1));
}

TEST_F(DragDropTest, DropGoesToTheTargetThenEveryoneHearsTheEnd)
{
    Recorder origin("origin");
    Recorder listener("listener");
    windowA.target.listener = &listener;
    QV::UIA::FileListClipBoardFormat files;
    files.files() = {QV::GP::FileName("/x/a.wav")};
    script({move(20, 20), move(25, 22, pw::MK_LBUTTON | pw::MK_CONTROL), release()});
    QV::UIA::startDragWithOrigin(&origin, files, 3);
    EXPECT_EQ(origin.finished, std::vector<int32_t>{1});
    EXPECT_EQ(windowA.target.log, (std::vector<std::string>{"target 1300", "target 1300", "target 1301",
                                                            "target 1303"}));
    // The listener came in with the first move; the drop ends its part, so
    // the end of the drag (1304) goes to the origin alone.
    EXPECT_EQ(listener.log, (std::vector<std::string>{"listener 1300", "listener 1301", "listener 1303"}));
    // The drop carried the files, the point in client coordinates and the
    // effect chosen with Ctrl held.
    EXPECT_EQ(windowA.target.droppedFiles, std::vector<std::string>{"/x/a.wav"});
    EXPECT_EQ(windowA.target.lastPoint, (std::pair<int32_t, int32_t>{15, 12}));
    EXPECT_EQ(windowA.target.dropEffect, 1u);
    EXPECT_EQ(QV::UIA::rememberedDropTarget(), nullptr);
    EXPECT_TRUE(QV::UIA::dragListeners().empty());

    // Without Ctrl the same drag moves.
    script({move(20, 20), release()});
    QV::UIA::startDragWithOrigin(&origin, files, 3);
    EXPECT_EQ(origin.finished.back(), 2);

    // A target that accepts once more when the drop comes chooses among
    // the effects the drag offers: the drop is not reported as refused.
    windowA.target.acceptAgainOnDrop = true;
    for (const auto& [keys, effect] : {std::pair{pw::MK_LBUTTON | pw::MK_CONTROL, 1}, {pw::MK_LBUTTON, 2}}) {
        script({move(20, 20), move(25, 22, keys), release()});
        QV::UIA::startDragWithOrigin(&origin, files, 3);
        EXPECT_EQ(windowA.target.dropEffect, uint32_t(effect));
        EXPECT_EQ(origin.finished.back(), effect);
    }
}

TEST_F(DragDropTest, ListenerBitAndForgetting)
{
    Recorder listener("listener");
    windowA.target.listener = &listener;
    QV::UIA::TextClipBoardFormat text;
    text.setText("x");
    const pw::ComPtr<pw::DataObject> data(new QV::UIA::DETAIL::DirectDataObject(text));
    pw::DropTarget& target = *windowA.dropTarget;
    uint32_t effect = 3;
    target.dragEnter(data.get(), pw::MK_LBUTTON, {20, 20}, effect);
    // Answered with the scroll bit; remembered without it.
    EXPECT_EQ(effect, 0x80000002u);
    EXPECT_EQ(QV::UIA::rememberedDropEffect(), 2u);
    EXPECT_EQ(QV::UIA::rememberedDropTarget(), &windowA.target);
    EXPECT_EQ(QV::UIA::dragListeners(), (std::vector<QV::UIA::EventTarget*>{&listener}));

    // A control that goes away leaves both the remembered target and the
    // listeners.
    QV::UIA::forgetDropTarget(&listener);
    EXPECT_TRUE(QV::UIA::dragListeners().empty());
    QV::UIA::forgetDropTarget(&windowA.target);
    EXPECT_EQ(QV::UIA::rememberedDropTarget(), nullptr);
    windowA.target.listener = nullptr;
    target.dragLeave();
    EXPECT_TRUE(listener.log.empty());
    EXPECT_EQ(windowA.target.log, std::vector<std::string>{"target 1300"});
}

TEST_F(DragDropTest, InternalDragsStayInTheirWindow)
{
    const int32_t type = QV::UIA::registerInternalType("dropFormatPreset");
    Payload payload(type, 7);
    windowA.target.internalType = type;
    Recorder origin("origin");
    // Started in window A, moved over B and back over A, dropped there.
    script({move(220, 20), move(20, 20), release()});
    QV::UIA::startDragWithOrigin(&origin, &payload, 1, &windowA.window);
    EXPECT_TRUE(windowB.target.log.empty());
    EXPECT_EQ(windowA.target.log, (std::vector<std::string>{"target 1300", "target 1301", "target 1303"}));
    EXPECT_EQ(windowA.target.payloadValue, 7);
    EXPECT_EQ(origin.finished, std::vector<int32_t>{1});

    // Another type id finds nothing.
    windowA.target.log.clear();
    windowA.target.internalType = type + 100;
    script({move(20, 20), release()});
    QV::UIA::startDragWithOrigin(&origin, &payload, 1, &windowA.window);
    EXPECT_EQ(windowA.target.payloadValue, -1);

    // Started without a window, it reaches B.
    script({move(220, 20), release()});
    QV::UIA::startInternalDrag(&payload, 1, nullptr);
    EXPECT_EQ(windowB.target.log.front(), "target 1300");

    // A window that A owns (an editor window beside the main window) takes
    // what is dragged out of A as A does; B still hears nothing of it.
    DropWindow owned;
    owned.open(backend, windowA.window.getHandle());
    backend.headlessDragDrop().setWindowRect(owned.window.getHandle(), {400, 0, 500, 100});
    owned.target.internalType = type;
    windowB.target.log.clear();
    script({move(220, 20), move(420, 20), release()});
    QV::UIA::startDragWithOrigin(&origin, &payload, 1, &windowA.window);
    EXPECT_TRUE(windowB.target.log.empty());
    EXPECT_EQ(owned.target.log, (std::vector<std::string>{"target 1300", "target 1301", "target 1303"}));
    EXPECT_EQ(owned.target.payloadValue, 7);
    owned.close();
}

TEST_F(DragDropTest, DragImages)
{
    QV::UIA::TextClipBoardFormat text;
    text.setText("x");
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(4, 3, true));
    std::fill_n(picture.pixels(), 12, 0x40C0C0C0u);
    const QV::UIA::DragImage image{&picture, 2, 1};
    script({release()});
    QV::UIA::startDrag(text, 1, &image);
    const pw::DragImage& shown = backend.headlessDragDrop().lastImage();
    EXPECT_EQ(shown.image.width, 4);
    EXPECT_EQ(shown.offsetX, 2);
    EXPECT_EQ(shown.image.colourKey, std::optional<uint32_t>(0xC0C0C0));
    EXPECT_EQ(shown.image.pixels[0], 0xFFC0C0C0u);

    picture.setTransparent(1);
    script({release()});
    QV::UIA::startDrag(text, 1, &image);
    EXPECT_FALSE(backend.headlessDragDrop().lastImage().image.colourKey);
    EXPECT_EQ(backend.headlessDragDrop().lastImage().image.pixels[0], 0x40C0C0C0u);
}

} // namespace
} // namespace uia_test
