// The browser lists as the program makes them: created by class name from
// a form resource after the program's class registration, shown by the
// main window's form manager (with the program's own panels) on the
// headless window layer, over a database scanned from the corpus's files.
#include "ui/browser/browser_classes.h"
#include "ui/browser/browser_multisave_list.h"
#include "ui/browser/browser_results_list.h"
#include "ui/browser/browser_ticked_items.h"

#include "ui/browser/model/tests/corpus_test.h"

#include "browser_window_support.h"

#include "app/browser_list_style.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"

#include <gtest/gtest.h>

namespace {

// Checks the browser lists on a form that the window's form manager builds from a resource:
// finding a list by id and class, its look and column width, the events it passes on, and how
// texts are shortened. The fixture adds the form after the base fixture has made the window, and
// removes it before that window goes. Tests fetch the multi-save list under id 3, change it, then
// compare its state or single pixels, whose place is the form's position plus the offset inside
// the form. The ticked rows get a second form built in code, on which the test places them by
// hand.
constexpr int32_t kListsForm = 30800;
constexpr int32_t kFormX = 40;
constexpr int32_t kFormY = 200;
constexpr uint32_t kSelectedRow = 0xFF3874D8u;

class BrowserListsWindow : public browsertest::BrowserWindowTest {
protected:
    void SetUp() override
    {
        BrowserWindowTest::SetUp();
        // A fatal assertion in the base just returns from the base's own SetUp, so it has to be
        // asked for here before window.manager is used.
        if (HasFatalFailure())
            return;
        form = std::make_unique<QV::QGL::Form>();
        form->setResourceManager(window.manager->resourceManager());
        ASSERT_TRUE(window.manager->addForm(*form, kListsForm, true));
        window.manager->setFormPosition(*form, kFormX, kFormY);
        ASSERT_TRUE(form->isOpen());
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that stopped early, when the form or the manager may
        // still be null.
        if (form && window.manager)
            window.manager->removeForm(*form, true);
        // The form is destroyed here and not by the member's destructor, which would run after the
        // base has taken the window down.
        form.reset();
        BrowserWindowTest::TearDown();
    }

    std::unique_ptr<QV::QGL::Form> form;
};

TEST_F(BrowserListsWindow, TheFormResourceMakesTheMultisaveListAndOnlyItsLookUpFindsIt)
{
    BRWS::BrowserMultisaveList* list = nullptr;
    ASSERT_TRUE(BRWS::findMultisaveList(*form, 3, list));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->typeName(), "BrowserMultisaveList");
    // Another class under another id, and no control at all.
    EXPECT_FALSE(BRWS::findMultisaveList(*form, 4, list));
    // The pointer still held the list found above, so null here shows that a failed look-up clears
    // its result.
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(BRWS::findMultisaveList(*form, 99, list));
    BRWS::BrowserResultsList* results = nullptr;
    EXPECT_FALSE(BRWS::findResultsList(*form, 3, results)) << "the multi-save list is no results list";
    EXPECT_EQ(results, nullptr);
    // A name that only starts with the registered one is another class.
    form->findControl(3)->setTypeName("BrowserMultisaveListX");
    EXPECT_FALSE(BRWS::findMultisaveList(*form, 3, list));
    form->findControl(3)->setTypeName("BrowserMultisaveList");
}

TEST_F(BrowserListsWindow, TheMultisaveListFillsItsWidthAndShowsTheSelectedItems)
{
    BRWS::BrowserMultisaveList* list = nullptr;
    ASSERT_TRUE(BRWS::findMultisaveList(*form, 3, list));
    const std::vector<int32_t> rows = items({ "Grand", "Choir", "Sweep" });
    list->setRows(&rows);
    list->refreshListData();
    // The look of the browser's lists: both bars always shown, no side
    // insets, the browser's ellipsis, several rows selectable.
    EXPECT_EQ(list->verticalScrollbarPolicy(), QV::QGL::DETAIL::ScrollablePane::kAlways);
    EXPECT_EQ(list->horizontalScrollbarPolicy(), QV::QGL::DETAIL::ScrollablePane::kAlways);
    EXPECT_EQ(list->contentInsets()[0], 0);
    EXPECT_EQ(list->contentInsets()[2], 0);
    EXPECT_EQ(list->rowTruncationText(), "...");
    EXPECT_EQ(list->selectionMode(), QV::QGL::DETAIL::ListControlDefImpl::kSelectSeveral);
    EXPECT_EQ(list->rowHeight(), 16);
    // The one column takes the inner width, also after a resize.
    EXPECT_EQ(list->columnWidth(0), list->clientRect().width());
    // At 260 pixels the form is wider than the column's default of 150, so a column that kept its
    // default would fail the checks below.
    window.manager->resizeForm(*form, 260, 200);
    list->setRect({ 0, 0, 260, 150 });
    list->layout();
    EXPECT_EQ(list->columnWidth(0), list->clientRect().width());
    EXPECT_GT(list->columnWidth(0), 150) << "wider than the column's default";

    list->selectRow(1);
    const QV::GP::Rect client = list->clientRect();
    const int32_t header = list->headerHeight();
    const int32_t x = kFormX + client.left + 100;
    // Window y of the first row's top. Row n starts n * 16 below it and the extra 8 samples the
    // row's middle, so the second row is read at row + 24. The pixel must be one that no letter
    // covers, as it is compared with the plain row colour.
    const int32_t row = kFormY + client.top + header;
    EXPECT_EQ(window.shownAt(x, row + 16 + 8), kSelectedRow) << "the second row, selected";
    EXPECT_EQ(window.shownAt(x, row + 8), kBrowserListColour) << "the first, not selected";
    // Three rows end at row + 48, so row + 56 lies in the empty part under them.
    EXPECT_EQ(window.shownAt(x, row + 3 * 16 + 8), kBrowserListColour) << "below the rows";
    EXPECT_TRUE(window.saveScreenshot("browser_multisave_list.png"));
}

TEST_F(BrowserListsWindow, ADragLeavingOverARowIsNotToldAndHeldRedrawsDoNotReachTheForm)
{
    BRWS::BrowserMultisaveList* list = nullptr;
    ASSERT_TRUE(BRWS::findMultisaveList(*form, 3, list));
    // Keeps the codes in order of arrival, so one comparison shows which event got through and
    // that it came once.
    struct Heard : QV::QGL::ControlListener {
        std::vector<int32_t> codes;
        bool onControlEvent(int32_t, int32_t code, intptr_t) override
        {
            codes.push_back(code);
            return false;
        }
    } heard;
    list->addListener(&heard);
    QV::QGL::ListDragEvent over { nullptr, 1, 0 };
    // The list itself answers true for the leave over row 1 although the listener hears nothing of
    // it. The second event has the same code and differs just in its row and column of -1.
    EXPECT_TRUE(list->notifyListEvent(QV::QGL::kListDragLeaveEvent, reinterpret_cast<intptr_t>(&over)));
    QV::QGL::ListDragEvent outside { nullptr, -1, -1 };
    list->notifyListEvent(QV::QGL::kListDragLeaveEvent, reinterpret_cast<intptr_t>(&outside));
    EXPECT_EQ(heard.codes, std::vector<int32_t> { QV::QGL::kListDragLeaveEvent })
        << "only the one over no row";
    // The listener is a local of this test while the list lives on until TearDown, so it must be
    // taken off before it goes out of scope.
    list->removeListener(&heard);

    // Paint everything, then hold: a change asks for nothing.
    window.shownAt(0, 0);
    // The flags start from zero, so a flag seen after the held changes could come from nothing but
    // those changes.
    list->clearDirtyFlags();
    list->redrawHold = 1;
    list->invalidate();
    list->selectRow(0);
    EXPECT_EQ(list->dirtyFlags(), 0u);
    list->redrawHold = 0;
    list->invalidate();
    EXPECT_NE(list->dirtyFlags(), 0u);
}

// A path that does not fit is cut in its middle, keeping its start and its
// file; other texts at their end.
TEST_F(BrowserListsWindow, PathsAreShortenedInTheirMiddleOtherTextsAtTheirEnd)
{
    BRWS::BrowserMultisaveList* list = nullptr;
    ASSERT_TRUE(BRWS::findMultisaveList(*form, 3, list));
    ASSERT_NE(list->font(), nullptr);
    const QV::QGL::Font& font = *list->font();
    const std::string path = "/home/user/Sounds/Factory/Keys/Electric/Rhodes Mark II.zqi";
    // Half the path's own width, so the text cannot fit whatever font the list has.
    const int32_t room = font.textWidth(path) / 2;
    const std::string middle = BRWS::shortenedText(path, room, font, "...", true);
    ASSERT_NE(middle.find("..."), std::string::npos) << middle;
    EXPECT_LE(font.textWidth(middle), room);
    EXPECT_EQ(middle.substr(0, 3), "/ho") << middle;
    EXPECT_EQ(middle.substr(middle.size() - 3), "zqi") << middle;
    const std::string end = BRWS::shortenedText(path, room, font, "...", false);
    EXPECT_EQ(end.substr(end.size() - 3), "...") << end;
    // Text that fits comes back unchanged, without an ellipsis, even when cutting in the middle is
    // asked for.
    EXPECT_EQ(BRWS::shortenedText("short", 1000, font, "...", true), "short");
}

} // namespace

namespace {

// A row that creates a new entry, as the attribute lists append one.
class CreateRow : public BRWS::BrowserTickedListItem {
public:
    using BrowserTickedListItem::BrowserTickedListItem;
    // The kind is all that sets this row apart: with it, attach leaves no tick mark in the row's
    // form and applyTickState leaves the caption's inset alone.
    int32_t kind() const override { return kCreateRow; }
};

constexpr int32_t kRowsX = 500;
constexpr int32_t kRowsY = 100;
constexpr uint32_t kRowsColour = 0xFF202020u;
constexpr uint32_t kTickColour = 0xFFE6E6E6u;

TEST_F(BrowserListsWindow, TickedRowsBuildTheirRowFormAndShowTheirTickFrame)
{
    std::unique_ptr<QV::QGL::Form> rows
        = qgl_test::makeForm<QV::QGL::Form>(kRowsX, kRowsY, 160, 60, kRowsColour);
    rows->setResourceManager(window.manager->resourceManager());
    ASSERT_TRUE(window.manager->addForm(*rows, -1, true));
    window.manager->setFormPosition(*rows, kRowsX, kRowsY);
    {
        // The rows live in an inner block so that their destructors have run when the form is
        // asked below whether its controls are gone.
        BRWS::BrowserTickedListItem plain(126);
        BRWS::BrowserTickedListItem ticked(127);
        CreateRow create(128);
        // The last argument, 2, is the id of the tick mark inside the row's own form, the one
        // looked for again on the create row below.
        plain.attach(*rows, "Warm", 224, 1, 2);
        ticked.attach(*rows, "Bright", 224, 1, 2);
        create.attach(*rows, "(Create new ...)", 224, 1, 2);
        ASSERT_NE(plain.caption, nullptr);
        ASSERT_NE(plain.indicator, nullptr);
        EXPECT_EQ(plain.text(), "Warm");
        EXPECT_EQ(rows->findControl(127), ticked.rowControl);
        EXPECT_EQ(ticked.rowControl->width(), 160) << "as wide as the list's inner form";
        EXPECT_EQ(plain.tickTextInset, 10) << "from the tick mark to the row's right end";
        // The test stacks the rows itself, 18 pixels apart; the first stays at the top, where
        // attach put it.
        ticked.rowControl->setRect({ 0, 18, 160, 36 });
        create.rowControl->setRect({ 0, 36, 160, 54 });
        ticked.applyTickState(BRWS::BrowserTickedListItem::kTickedHere);
        // A ticked row's caption ends earlier by the width the mark needs, so a long text does not
        // run under it.
        EXPECT_EQ(ticked.caption->textItem().insets[1], ticked.baseTextInset + ticked.tickTextInset);

        // The create-new row's form lost its tick mark; ticks leave its caption.
        EXPECT_EQ(create.indicator, nullptr);
        auto* createForm = static_cast<QV::QGL::SubFormControl*>(create.rowControl)->embeddedForm();
        ASSERT_NE(createForm, nullptr);
        EXPECT_EQ(createForm->findControl(2), nullptr);
        create.applyTickState(BRWS::BrowserTickedListItem::kTickedHere);
        EXPECT_EQ(create.caption->textItem().insets[1], create.baseTextInset);

        // The tick mark sits 5 pixels from the right end, 6 to 11 down.
        const int32_t x = kRowsX + 160 - 10 + 2;
        EXPECT_EQ(window.shownAt(x, kRowsY + 8), kRowsColour) << "frame 0: no mark";
        EXPECT_EQ(window.shownAt(x, kRowsY + 18 + 8), kTickColour) << "frame 1: the mark";
        EXPECT_EQ(window.shownAt(x, kRowsY + 36 + 8), kRowsColour) << "no tick mark on the create-new row";
        ticked.applyTickState(BRWS::BrowserTickedListItem::kTickedElsewhere);
        // The pixel at 8 is lit in frame 1 and in frame 2, so it takes the blank one at 7 to show
        // that this is the dash.
        EXPECT_EQ(window.shownAt(x, kRowsY + 18 + 7), kRowsColour) << "frame 2: a dash only";
        EXPECT_EQ(window.shownAt(x, kRowsY + 18 + 8), kTickColour);
        // Ticked again for the picture, which also gives the second attach below a tick to lose.
        ticked.applyTickState(BRWS::BrowserTickedListItem::kTickedHere);
        EXPECT_TRUE(window.saveScreenshot("browser_ticked_rows.png", kRowsX, kRowsY, 160, 60));

        // Attaching again builds the row anew with no tick.
        ticked.attach(*rows, "Bright", 224, 1, 2);
        EXPECT_EQ(ticked.tickState(), BRWS::BrowserTickedListItem::kNotTicked);
        // Still three controls and not four: the second attach under id 127 replaces the row's
        // earlier control.
        EXPECT_EQ(rows->controls().size(), 3u);
    }
    EXPECT_TRUE(rows->controls().empty()) << "a row takes its control with it";
    window.manager->removeForm(*rows, true);
}

} // namespace
