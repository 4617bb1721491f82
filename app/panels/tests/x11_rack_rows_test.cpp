// The rack's rows on the program's path, on a private Xvfb server: the real
// main window over an engine with three instruments. A row dragged by the
// pointer shows its drag image (the program's picture 1026, an orange frame
// round a faint plate) over the rack, where the press took the row, and the
// image follows the pointer until the release drops it; the orange
// insertion line shows in the space where the row would land, below the
// last row. The window's pixels, read by xwd, show the frame at the image's
// left edge and the line; the window during the drag is kept as
// build/artefacts/rack_row_drag.png. The multi bar's
// script switch shows the multi's script panel above the rows, which start
// right below it (build/artefacts/rack_multi_script.png).
#include "x11_program_window_support.h"

#include "app/panels/inst_list.h"

#include "ui/toolkit/tests/toolkit_window_support.h"
#include "ui/window/window_events.h"

#include <memory>
#include <string>

namespace {

class X11RackRowsTest : public panelstest::X11ProgramWindowTest {
protected:
    // The main window, shown and settled, over an engine with `count` tone
    // instruments "Row 0", "Row 1", ... in the first slots; list_ is the
    // rack's first page of rows.
    void openRows(int32_t count)
    {
        engine_ = std::make_unique<BEngine>();
        std::string error;
        for (int32_t slot = 0; slot < count; ++slot)
            ASSERT_NE(zt::buildInstrument(*engine_, toneRecipe("Row " + std::to_string(slot)), slot * 128, error),
                      nullptr)
                << error;
        window_ = std::make_unique<RackWindow>(*engine_);
        ASSERT_NO_FATAL_FAILURE(openRack(*window_, multi_));
        window_->frame.impl()->show(true);
        settle(window_->manager, window_->frame);
        list_ = multi_->list(0);
        ASSERT_NE(list_, nullptr);
    }

    void TearDown() override
    {
        window_.reset();
        engine_.reset();
        panelstest::X11ProgramWindowTest::TearDown();
    }

    std::unique_ptr<BEngine> engine_;
    std::unique_ptr<RackWindow> window_;
    Multi* multi_ = nullptr;
    InstList* list_ = nullptr;
};

// The drag image's frame colour (picture 1026).
constexpr uint32_t kDragFrame = 0xFFFF8000u;

TEST_F(X11RackRowsTest, ADraggedRowShowsItsDragImageFollowingThePointer)
{
    ASSERT_NO_FATAL_FAILURE(openRows(3));
    ZantrelFormManager& manager = window_->manager;
    auto& frame = window_->frame;
    InstList* list = list_;
    ASSERT_EQ(list->rowCount(), 3);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect row = list->toWindow(list->rowRect(0));
    ASSERT_GT(row.height(), 40);
    // The press between the header's labels, where no control takes it.
    const QV::UIA::Point press{row.left + 226, row.top + 58};
    // The left edge of the drag image at half its height, in the window.
    const auto frameEdge = [&] {
        const QV::GP::Rect image = manager.dragImageRect();
        return QV::UIA::Point{image.left, image.top + image.height() / 2};
    };

    auto down = qgl_test::button(press.x, press.y, QV::UIA::kMousePress);
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&down));
    qgl_test::moveTo(manager, press.x + 40, press.y + 30);
    ASSERT_EQ(list->draggedSlot(), 0);
    ASSERT_EQ(manager.dragImage(), &list->dragImage()) << "the list hands its image to the form manager";
    const QV::GP::Rect first = manager.dragImageRect();
    EXPECT_EQ(first.left, row.left + 40) << "the image lies where the press took the row";
    EXPECT_EQ(first.top, row.top + 30);
    EXPECT_EQ(first.height(), list->header(0)->rect().height());
    settle(manager, frame);
    const QV::UIA::Point before = frameEdge();
    EXPECT_EQ(screenPixel(id, before), rgb(kDragFrame)) << "the image's frame is drawn over the rack";

    // The image follows the pointer: its frame leaves the old place. Once
    // the row's old place has closed, the pointer past the rows puts the
    // insertion line right under the last row.
    for (int i = 0; i < 8; ++i)
        list->handleEvent(QV::QGL::kTimerTickEvent, 0);
    qgl_test::moveTo(manager, press.x + 60, press.y + 70);
    EXPECT_EQ(manager.dragImageRect().left, first.left + 20);
    EXPECT_EQ(manager.dragImageRect().top, first.top + 40);
    settle(manager, frame);
    const QV::UIA::Point after = frameEdge();
    EXPECT_EQ(screenPixel(id, after), rgb(kDragFrame));
    EXPECT_NE(screenPixel(id, before), rgb(kDragFrame)) << "nothing is left where the image was";
    const QV::QGL::Control* line = static_cast<QV::QGL::Form*>(list)->findControl(InstList::kInsertionLineId);
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->isVisible());
    const QV::GP::Rect lineShown = list->toWindow(line->rect());
    EXPECT_EQ(lineShown.top, list->toWindow(list->rowRect(2)).bottom) << "the line touches the last row's bottom";
    EXPECT_EQ(screenPixel(id, {lineShown.left + 10, lineShown.top + 1}), rgb(kDragFrame)) << "the line is drawn";
    keepScreenshot(id, "rack_row_drag.png");

    // The release drops it.
    auto up = qgl_test::button(press.x + 60, press.y + 70, QV::UIA::kMouseRelease);
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&up));
    EXPECT_EQ(manager.dragImage(), nullptr);
    for (int i = 0; i < 8; ++i)
        list->handleEvent(QV::QGL::kTimerTickEvent, 0);
    settle(manager, frame);
    EXPECT_NE(screenPixel(id, after), rgb(kDragFrame)) << "the image is gone";
}

// A list scrolled down: the press takes the row shown under the pointer,
// and the pointer above the list scrolls it back up.
TEST_F(X11RackRowsTest, AScrolledListDragsTheRowUnderThePointer)
{
    ASSERT_NO_FATAL_FAILURE(openRows(10));
    ZantrelFormManager& manager = window_->manager;
    auto& frame = window_->frame;
    InstList* list = list_;
    // The wheel turned down over the rows, as the user scrolls them.
    for (int i = 0; i < 3; ++i) {
        QV::UIA::WheelEventData wheel;
        wheel.x = 226;
        wheel.y = 200;
        list->toWindow(wheel.x, wheel.y);
        wheel.delta = -120;
        manager.handleEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&wheel));
    }
    settle(manager, frame);
    // The offset runs from 0 down as the rows move up.
    const int32_t offset = list->scrollOffset().y;
    ASSERT_LT(offset, -68) << "scrolled past the first row";
    // The first row wholly in view, pressed between its labels.
    int32_t expected = -1;
    for (int32_t j = InstList::kRows - 1; j >= 0; --j)
        if (list->header(j) && list->rowRect(j).top >= -offset)
            expected = j;
    ASSERT_GE(expected, 0);
    int32_t x = 226;
    int32_t y = list->rowRect(expected).top + 58 + offset;
    list->toWindow(x, y);
    auto down = qgl_test::button(x, y, QV::UIA::kMousePress);
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&down));
    EXPECT_EQ(list->scrollOffset().y, offset);
    qgl_test::moveTo(manager, x, y + 30);
    EXPECT_EQ(list->draggedSlot(), expected) << "offset " << offset;
    int32_t aboveX = 226;
    int32_t aboveY = -20;
    list->toWindow(aboveX, aboveY);
    qgl_test::moveTo(manager, aboveX, aboveY);
    EXPECT_GT(list->scrollOffset().y, offset) << "the rows above come into view";
    auto up = qgl_test::button(aboveX, aboveY, QV::UIA::kMouseRelease);
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&up));
}

TEST_F(X11RackRowsTest, TheMultisScriptPanelHasTheRowsRightBelowIt)
{
    ASSERT_NO_FATAL_FAILURE(openRows(1));
    ZantrelFormManager& manager = window_->manager;
    auto& frame = window_->frame;
    Multi* multi = multi_;
    multi->setMultiScriptVisible(true);
    settle(manager, frame);
    QV::QGL::Control* panel = static_cast<QV::QGL::Form*>(multi)->findControl(Multi::kScriptEditorId);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    auto* slots = dynamic_cast<QV::QGL::SubFormControl*>(panel);
    ASSERT_NE(slots, nullptr);
    ASSERT_NE(slots->embeddedForm(), nullptr);
    // The panel's control is as tall as the panel it shows (its slot tabs
    // and the slot's user interface, the editor closed).
    EXPECT_EQ(panel->rect().height(), slots->embeddedForm()->height());
    InstListSubFormControl* rows = multi->listHost(0);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->rect().top, panel->rect().bottom + 5) << "the rows start right below the panel";
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect shown = multi->toWindow(panel->rect());
    const QV::GP::Rect row = multi->list(0)->toWindow(multi->list(0)->rowRect(0));
    EXPECT_LE(row.top, shown.bottom + 8) << "no empty space between the panel and the first row";
    keepScreenshot(id, "rack_multi_script.png");
}

} // namespace
