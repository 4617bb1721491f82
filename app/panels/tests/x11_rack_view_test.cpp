// The rack's multi view in the real main window on a private Xvfb server:
// the program's panels and classes, a real engine with a large instrument
// header in slot 0 and a minimised one in slot 1. The page list shows one
// row per instrument, each row's background inside its rectangle (read
// back with xwd); opening the instrument for editing swaps the header bar
// for the edit bar. The windows are kept as build/artefacts/rack_rows.png
// and rack_edit_bar.png.
#include "x11_program_window_support.h"

#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"
#include "app/panels/multi.h"
#include "app/panels/multi_controls.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"

namespace {

class X11RackViewTest : public panelstest::X11ProgramWindowTest {};

TEST_F(X11RackViewTest, TheRackShowsARowPerInstrumentAndTheEditBarWhileOneIsEdited)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Xvfb row");
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, recipe, 0, error), nullptr) << error;
    ASSERT_NE(zt::buildInstrument(engine, recipe, BProgramContainer::kPrograms, error), nullptr) << error;
    engine.rack().slot(1)->smallRackUnit = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = window.frame;
    InstList* list = multi->list(0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 2);
    ASSERT_NE(list->header(0), nullptr);
    ASSERT_NE(list->header(1), nullptr);
    EXPECT_EQ(list->header(0)->formId(), InstHeaderForm::kFormId);
    EXPECT_EQ(list->header(1)->formId(), InstHeaderSmall::kFormId);
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(
        manager, frame,
        [&] {
            const QV::GP::Rect r = list->header(1)->embeddedForm()->toWindow(QV::GP::Rect{0, 0, 633, 34});
            return QV::UIA::Point{r.left + 60, r.top + 2};
        },
        InstHeaderBase::kDefaultColour));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));

    // Each row's background just inside its rectangle, where no control of
    // the header lies; the second row directly below the first.
    const QV::GP::Rect large = list->toWindow(list->rowRect(0));
    const QV::GP::Rect small = list->toWindow(list->rowRect(1));
    EXPECT_EQ(small.top, large.bottom + InstList::kRowSpacing);
    const std::string rowColour = rgb(InstHeaderBase::kDefaultColour);
    EXPECT_EQ(screenPixel(id, {large.left + 60, large.top + 2}), rowColour) << "the large row";
    EXPECT_EQ(screenPixel(id, {small.left + 60, small.top + 2}), rowColour) << "the small row";
    // Below the rows, the list's dark background.
    EXPECT_EQ(screenPixel(id, {small.left + 60, small.bottom + 20}), rgb(InstList::kBackgroundColour));
    keepScreenshot(id, "rack_rows.png");

    // Editing slot 0: the edit bar takes the header bar's place.
    engine.setCurrentInstrument(0);
    const ChangeRecord whole{-1, 0};
    manager.editContext().queueChange(whole, nullptr);
    settle(manager, frame);
    ASSERT_TRUE(multi->editMode());
    ASSERT_TRUE(multi->editBarHost()->isVisible());
    const QV::GP::Rect bar = multi->toWindow(multi->editBarHost()->rect());
    // The bar's background label (1) below the group menu.
    EXPECT_EQ(screenPixel(id, {bar.left + 54, bar.top + 25}), rgb(0xFF23272Bu)) << "the edit bar";
    EXPECT_FALSE(multi->listHost(0)->isVisible());
    keepScreenshot(id, "rack_edit_bar.png");
}

// A page whose instruments all show small headers, as a loaded multi may
// have them: the header bar's "m" is drawn on, unlike "A" beside it, whose
// aux sends are hidden. Kept as build/artefacts/rack_small_headers.png.
TEST_F(X11RackViewTest, TheSmallHeadersSwitchIsDrawnOnWhenThePagesHeadersAreSmall)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Small row");
    std::string error;
    for (int32_t slot = 0; slot < 2; ++slot) {
        ASSERT_NE(zt::buildInstrument(engine, recipe, slot * BProgramContainer::kPrograms, error), nullptr) << error;
        engine.rack().slot(slot)->smallRackUnit = true;
        engine.rack().slot(slot)->auxSendsVisible = false;
    }
    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    MultiControlsNonEditForm* bar = multi->headerBar();
    ASSERT_NE(bar, nullptr);
    const auto pointOf = [&](int32_t id) {
        const QV::GP::Rect r = bar->toWindow(bar->findControl(id)->rect());
        return QV::UIA::Point{r.left + 3, r.top + 3};
    };
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(
        window.manager, window.frame,
        [&] {
            const QV::GP::Rect r = multi->list(0)->header(1)->embeddedForm()->toWindow(QV::GP::Rect{0, 0, 633, 34});
            return QV::UIA::Point{r.left + 60, r.top + 2};
        },
        InstHeaderBase::kDefaultColour));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const std::string small = screenPixel(id, pointOf(MultiControlsNonEditForm::kSmallHeaders));
    const std::string aux = screenPixel(id, pointOf(MultiControlsNonEditForm::kAuxSends));
    keepScreenshot(id, "rack_small_headers.png");
    EXPECT_NE(small, aux) << "m is on, A is off";
    EXPECT_EQ(small, rgb(0xFF777B81u)) << "the bar switches' on fill";
}

} // namespace
