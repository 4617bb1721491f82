// The search form as the program makes it: created by class name inside a
// sub-form control, built from its own form resource with its template
// column, shown by the main window's form manager on the headless window
// layer over a database scanned from the corpus's files. Right clicks and
// drags go through the window.
#include "ui/browser/browser_attributes_form.h"

#include "ui/browser/browser_attributes_list.h"
#include "ui/browser/browser_results_actions.h"
#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/search_layouts.h"

#include "browser_window_support.h"

#include "ui/controls/drawn_popup_menu.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/drag_drop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace search_form_test {

using namespace BRWS;
using browsertest::T;
using Choice = BrowserAttributesFormBase::MenuChoice;

// Form resource with the sub-form as control 1, through which SetUp reaches the search form.
constexpr int32_t kHostForm = 30804;
constexpr int32_t kFormX = 30;
constexpr int32_t kFormY = 220;
constexpr int32_t kListWidth = 150;
// Two lists side by side and one pixel more, 301 in all. Later columns start after it, so the
// expected positions below are built from this value.
constexpr int32_t kTreeColumnWidth = 2 * kListWidth + 1;
// This and the filler's colour are compared exactly with window pixels, to tell which part of the
// form was drawn at a point.
constexpr uint32_t kHeaderColour = 0xFF3A4048u;
constexpr uint32_t kFillerColour = 0xFF1C1C1Cu;
const QV::DB::AttributeContext kSoundKind{"Sound", {}, {}};

// Fills the place of the result list's actions, which setQueryResult asks for. The three that
// report success refuse, and the others do nothing.
class Actions : public BrowserResultsActions {
public:
    bool load(const ItemList&) override { return false; }
    bool saveFiles(const ItemList&) override { return false; }
    void drag(const ItemList&) override {}
    void edit() override {}
    bool beginTagging() override { return false; }
};

// Builds the search form inside a host form without any column. A test describes columns as
// settings in a layout and selects that layout, or adds them through the menu.
class SearchForm : public browsertest::BrowserWindowTest {
protected:
    void SetUp() override
    {
        BrowserWindowTest::SetUp();
        // A fatal failure in the base SetUp doesn't end this function by itself.
        if (HasFatalFailure())
            return;
        // A set named "Components", which sorts before "Timbre" but is
        // always offered last.
        zt::writeFile(factory() / QV::DB::kDefaultDefinitionsFile,
                      browsertest::factoryDefinitions().insert(
                          browsertest::factoryDefinitions().find("<set name=\"Banks\""),
                          "<set name=\"Components\"><attribute name=\"Osc\"/></set>"));
        // Read after the file is written and before the registry is loaded, so that "Components"
        // is among the containers the menu offers.
        QV::DB::loadAttributeDefinitions();
        result = std::make_unique<browsertest::RecordingQueryResult>(log);
        result->setContainers().loadSetContainers(kSoundKind);
        host = std::make_unique<QV::QGL::Form>();
        host->setResourceManager(window.manager->resourceManager());
        ASSERT_TRUE(window.manager->addForm(*host, kHostForm, true));
        window.manager->setFormPosition(*host, kFormX, kFormY);
        auto* control = dynamic_cast<QV::QGL::SubFormControl*>(host->findControl(1));
        ASSERT_NE(control, nullptr);
        form = dynamic_cast<BrowserAttributesForm*>(control->embeddedForm());
        ASSERT_NE(form, nullptr) << "the sub-form makes the program's search form";
        ASSERT_EQ(form->findControl(BrowserAttributesFormBase::kTemplateId), nullptr) << "the template was taken out";
        // Comes before any layout is selected, because the columns take their containers and slot
        // ids from this result.
        form->setQueryResult(result.get(), &actions);
    }
    void TearDown() override
    {
        // SetUp may have ended before either of them existed.
        if (host && window.manager)
            window.manager->removeForm(*host, true);
        // The columns hold slots and lists registered with the result, so they go first. This also
        // ends the form before `actions`, which as a later member would otherwise be destroyed
        // ahead of the host.
        host.reset();
        result.reset();
        BrowserWindowTest::TearDown();
    }

    // Pass 1 as `user` for a set made by the user, such as "Mood"; with 0 it isn't found.
    int32_t idOf(const std::string& name, int32_t kind, int32_t user = 0)
    {
        return result->setContainers().findId(AttributesContainerIdentifier(name, kind, user, 0));
    }
    // Adds to the end of the layout, so calls give the columns from left to right. Nothing is
    // shown until the layout is selected, and the name isn't checked, which lets a test store a
    // container that doesn't exist.
    void addSetting(int32_t layout, const std::string& name, int32_t kind, uint32_t levels = 1)
    {
        auto setting = std::make_unique<ColumnSetting>(AttributesContainerIdentifier(name, kind, 0, 0));
        setting->shownLevels = levels;
        form->layouts()[std::size_t(layout)].push_back(std::move(setting));
    }
    // Category (a tree showing both levels), Timbre and Bank.
    void showThreeColumns()
    {
        // Two levels make this column two lists wide, while the others take one list each. The
        // property "Bank" appears under the header "Banks".
        addSetting(0, "Category", kTreeContainerKind, 2);
        addSetting(0, "Timbre", kSetContainerKind);
        addSetting(0, "Bank", kPropertyContainerKind);
        form->selectLayout(0);
    }
    std::vector<std::string> headers()
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < form->columnCount(); ++i)
            out.push_back(form->columnForm(i)->headerSwitch()->text());
        return out;
    }
    // The labels of the menu's top level ("-" for a separator).
    std::vector<std::string> menuLabels(const QV::QGL::MenuPath& path = {})
    {
        std::vector<std::string> out;
        const int32_t count = form->popupMenu().childCount(path);
        for (int32_t i = 0; i < count; ++i) {
            QV::QGL::MenuPath at = path;
            at.push_back(i);
            const auto* entry = form->popupMenu().entryAt(at);
            out.push_back(entry->kind() == QV::QGL::DETAIL::MenuEntry::kSeparator ? "-" : entry->label);
        }
        return out;
    }
    // Null when the entry is of another kind, a separator for instance. The entry belongs to the
    // menu, so fetch it again after the menu has been refilled.
    const Choice* choice(const QV::QGL::MenuPath& path)
    {
        return dynamic_cast<const Choice*>(form->popupMenu().entryAt(path));
    }
    // Searches the top level and takes the first match, so entries inside "Options" have to be
    // reached by path.
    const Choice* choiceNamed(const std::string& label)
    {
        const std::vector<std::string> labels = menuLabels();
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (labels[i] == label)
                return choice({int32_t(i)});
        return nullptr;
    }
    // Both halves are needed: the press leaves the menu pending and the release opens it.
    void rightClick(int32_t x, int32_t y)
    {
        window.mouse(x, y, QV::UIA::kMousePress, 0, QV::UIA::MouseButton::Right);
        window.mouse(x, y, QV::UIA::kMouseRelease, 0, QV::UIA::MouseButton::Right);
    }
    // Takes window co-ordinates, as the mouse does. The data is a local passed by address, so it
    // has to be used up within handleEvent. Each call gives the form one chance to scroll.
    void dragOver(int32_t x, int32_t y)
    {
        QV::UIA::DragDropData drag;
        drag.x = x;
        drag.y = y;
        window.manager->handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag));
    }

    std::vector<std::vector<int32_t>> log;
    std::unique_ptr<browsertest::RecordingQueryResult> result;
    std::unique_ptr<QV::QGL::Form> host;
    // Owned by the sub-form control in the host.
    BrowserAttributesForm* form = nullptr;
    Actions actions;
};

TEST_F(SearchForm, TheMainWindowShowsTheColumnsSideBySideWithTheFillerAfterThem)
{
    showThreeColumns();
    ASSERT_EQ(form->columnCount(), 3);
    EXPECT_EQ(headers(), (std::vector<std::string>{"Category", "Timbre", "Banks"}));
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(form->columnControl(i)->id(), BrowserAttributesFormBase::kColumnIdBase + i + 1) << "slot id + 101";
        EXPECT_EQ(form->columnForm(i)->slotId(), i + 1) << "the first slot id is 1";
        // The slot table points at the same form object, so a slot id is enough to get from the
        // result to its column.
        EXPECT_EQ(result->slotIds().slot(i + 1), form->columnForm(i));
    }
    // 0, 301 and 451: the tree column is 301 wide and "Timbre" 150.
    const int32_t lefts[] = {0, kTreeColumnWidth, kTreeColumnWidth + kListWidth};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(form->columnControl(i)->rect().left, lefts[i]);
    // 301 + 150 + 150 = 601, where the filler begins and where the header label ends.
    const int32_t end = kTreeColumnWidth + 2 * kListWidth;
    EXPECT_EQ(form->contentExtent().x, end);
    ASSERT_NE(form->filler(), nullptr);
    EXPECT_TRUE(form->filler()->isVisible());
    EXPECT_EQ(form->filler()->rect().left, end);
    EXPECT_EQ(form->filler()->rect().right, form->width());
    EXPECT_EQ(form->headerLabel()->rect().width(), end) << "the header spans the content";
    const int32_t columnHeight = form->height() - form->scrollbarThickness() - 1;
    EXPECT_EQ(form->columnControl(0)->rect().height(), columnHeight) << "the view less the bar and the top";

    // The headers where the layout put the columns, the filler after the
    // last: read from the window, at positions worked out from the form's
    // own origin.
    int32_t x0 = 0;
    int32_t y0 = 0;
    // Converts in place, so the zeros passed in are the form's own corner and come back as its
    // position in the window.
    form->toWindow(x0, y0);
    EXPECT_EQ(x0, kFormX);
    for (int32_t i = 0; i < 3; ++i) {
        // The added 1 is the line above the columns. Five more pixels land in the header, thirty
        // more in the list under it.
        EXPECT_EQ(window.shownAt(x0 + lefts[i] + 5, y0 + 1 + 5), kHeaderColour) << "header " << i;
        EXPECT_NE(window.shownAt(x0 + lefts[i] + 5, y0 + 1 + 30), kHeaderColour) << "lists below header " << i;
    }
    EXPECT_EQ(window.shownAt(x0 + end + 20, y0 + 60), kFillerColour);
    // The second point is 2 pixels from the form's right edge, so together they show that the
    // filler reaches across the rest of the view.
    EXPECT_EQ(window.shownAt(x0 + form->width() - 2, y0 + 60), kFillerColour);
    EXPECT_TRUE(window.saveScreenshot("browser_search_form.png", kFormX, kFormY, 700, 260));
}

TEST_F(SearchForm, TheMenuOffersTheContainersSortedWithComponentsLastAndTheColumnOptions)
{
    showThreeColumns();
    BrowserMultilistForm* timbre = form->columnForm(1);
    // Builds the menu without opening it, so its entries can be checked and applied with no mouse.
    form->fillPopupMenu(timbre);
    EXPECT_EQ(menuLabels(), (std::vector<std::string>{"Banks", "Category", "Mood", "SubType", "Timbre", "Type", "-",
                                                      "Components", "-", "New User Set", "-", "Options"}))
        << "the user set \"Mood\" among the others, a new one after \"Components\"";
    ASSERT_NE(choiceNamed("Mood"), nullptr);
    EXPECT_EQ(choiceNamed("Mood")->containerId, idOf("Mood", kSetContainerKind, 1));
    const Choice* newSet = choiceNamed("New User Set");
    ASSERT_NE(newSet, nullptr);
    EXPECT_EQ(newSet->id(), BrowserAttributesFormBase::kAddColumn);
    // The set doesn't exist yet, so there is no container id to carry.
    EXPECT_EQ(newSet->containerId, 0);
    const Choice* timbreEntry = choiceNamed("Timbre");
    ASSERT_NE(timbreEntry, nullptr);
    EXPECT_TRUE(timbreEntry->checked);
    EXPECT_EQ(timbreEntry->id(), BrowserAttributesFormBase::kShowInColumn);
    EXPECT_EQ(timbreEntry->column, timbre);
    EXPECT_EQ(timbreEntry->containerId, idOf("Timbre", kSetContainerKind));
    EXPECT_FALSE(choiceNamed("Type")->checked);
    // Separators count: six containers (0 to 5), a line, "Components" at 7, a line, the new set at
    // 9, a line, then "Options" at 11. A container added to the definitions would shift this path.
    const QV::QGL::MenuPath options{11};
    EXPECT_EQ(menuLabels(options), (std::vector<std::string>{"OR Mode", "AND Mode", "-", "Multi Select", "Single Select"}));
    // Read from the list and not assumed, so the check holds whichever operator is the default.
    const int32_t op = timbre->scrollForm()->list(0)->query().combineOperator();
    EXPECT_EQ(choice({11, 0})->checked, op == AttributeListQuery::kOr);
    EXPECT_EQ(choice({11, 1})->checked, op == AttributeListQuery::kAnd);
    EXPECT_EQ(choice({11, 1})->id(), BrowserAttributesFormBase::kAndMode);

    // The options reach every list the container uses.
    BrowserMultilistForm* category = form->columnForm(0);
    form->fillPopupMenu(category);
    // Inside "Options" 0 is OR, 1 is AND, 2 the line, 3 multi select and 4 single select.
    ASSERT_TRUE(form->applyMenuChoice(*choice({11, 1})));
    ASSERT_TRUE(form->applyMenuChoice(*choice({11, 3})));
    // "Category" shows two levels and so uses two lists. Setting the first alone would leave the
    // levels of one column combining differently.
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(category->scrollForm()->list(i)->query().combineOperator(), AttributeListQuery::kAnd);
        EXPECT_EQ(category->scrollForm()->list(i)->query().selectMode(), AttributeListQuery::kMultiSelect);
    }
    // The check marks are set while the menu is filled, so it has to be filled again to show the
    // new options.
    form->fillPopupMenu(category);
    EXPECT_TRUE(choice({11, 1})->checked);
    EXPECT_TRUE(choice({11, 3})->checked);
    EXPECT_FALSE(choice({11, 4})->checked);

    // Without a column: the containers only, each adding a column.
    form->fillPopupMenu(nullptr);
    EXPECT_EQ(menuLabels(), (std::vector<std::string>{"Banks", "Category", "Mood", "SubType", "Timbre", "Type", "-",
                                                      "Components", "-", "New User Set"}));
    const Choice* components = choiceNamed("Components");
    EXPECT_EQ(components->id(), BrowserAttributesFormBase::kAddColumn);
    EXPECT_FALSE(components->checked);
    EXPECT_EQ(components->column, nullptr);
    // The column's cascade toggle is not the search form's.
    Choice toggle("Cascade", BrowserMultilistForm::kToggleCascade, false);
    // Given a real column, so it is refused for its id and not for want of a column.
    toggle.column = timbre;
    EXPECT_FALSE(form->applyMenuChoice(toggle));
    Choice orphan("OR Mode", BrowserAttributesFormBase::kOrMode, false);
    EXPECT_FALSE(form->applyMenuChoice(orphan)) << "a column option without a column";
}

TEST_F(SearchForm, ChoosingAColumnsContainerShowsOrRemovesAndTheLastColumnStays)
{
    showThreeColumns();
    BrowserMultilistForm* timbre = form->columnForm(1);
    // An unchecked container: the column shows it.
    form->fillPopupMenu(timbre);
    ASSERT_TRUE(form->applyMenuChoice(*choiceNamed("Components")));
    EXPECT_EQ(timbre->headerSwitch()->text(), "Components");
    EXPECT_EQ(form->columnCount(), 3);
    // Picking the checked one removes the column and its slot.
    form->fillPopupMenu(timbre);
    // The same entry both shows and removes: what it does depends on whether the column already
    // shows that container.
    const Choice& checked = *choiceNamed("Components");
    ASSERT_TRUE(checked.checked);
    // `timbre` points at the removed column from here on and isn't used again.
    ASSERT_TRUE(form->applyMenuChoice(checked));
    ASSERT_EQ(form->columnCount(), 2);
    EXPECT_EQ(headers(), (std::vector<std::string>{"Category", "Banks"}));
    // Slot 2 stays empty: "Banks" moves up to index 1 but keeps slot 3 and its control id.
    EXPECT_EQ(result->slotIds().slot(2), nullptr);
    EXPECT_EQ(form->columnControl(1)->rect().left, kTreeColumnWidth) << "laid out again";
    EXPECT_EQ(form->findControl(BrowserAttributesFormBase::kColumnIdBase + 2), nullptr);

    form->fillPopupMenu(form->columnForm(1));
    ASSERT_TRUE(form->applyMenuChoice(*choiceNamed("Banks")));
    ASSERT_EQ(form->columnCount(), 1);
    form->fillPopupMenu(form->columnForm(0));
    // Reports the choice as handled although nothing changes, so the result alone doesn't tell
    // whether a column went.
    EXPECT_TRUE(form->applyMenuChoice(*choiceNamed("Category")));
    EXPECT_EQ(form->columnCount(), 1) << "the only column is never removed";

    // A choice made for a column that has gone since does nothing.
    form->fillPopupMenu(form->columnForm(0));
    // The entry keeps the address of a column that removeAllColumns takes away. applyMenuChoice
    // has to find that it is no longer among the form's columns before using it.
    const Choice& stale = *choiceNamed("Timbre");
    form->removeAllColumns();
    EXPECT_FALSE(form->applyMenuChoice(stale));

    // The form's own menu adds a column showing the container, at the end.
    form->fillPopupMenu(nullptr);
    ASSERT_TRUE(form->applyMenuChoice(*choiceNamed("Timbre")));
    ASSERT_EQ(form->columnCount(), 1);
    EXPECT_EQ(headers(), std::vector<std::string>{"Timbre"});
    // Slots 1 to 3 went to the first three columns, and emptying the form doesn't start the count
    // again.
    EXPECT_EQ(form->columnForm(0)->slotId(), 4) << "slot ids are never reused";
    // Holds placed on the result while columns were changed have been given back, one for one.
    EXPECT_EQ(result->holdCount(), 0);
}

TEST_F(SearchForm, ARightClickOnTheFillerOpensTheAddMenuWhichHidesWhenTheColumnsFillTheView)
{
    showThreeColumns();
    int32_t x0 = 0;
    int32_t y0 = 0;
    form->toWindow(x0, y0);
    // 30 pixels into the filler, which starts at 601, so at 631 and right of the last column.
    rightClick(x0 + form->filler()->rect().left + 30, y0 + 100);
    EXPECT_FALSE(form->popupPending());
    ASSERT_TRUE(form->popupMenu().isOpen()) << "opened on the release";
    EXPECT_EQ(choiceNamed("Timbre")->id(), BrowserAttributesFormBase::kAddColumn);
    form->popupMenu().close();

    // A right click on a column's header opens that column's menu.
    rightClick(x0 + kTreeColumnWidth + 20, y0 + 6);
    ASSERT_TRUE(form->popupMenu().isOpen());
    EXPECT_EQ(choiceNamed("Timbre")->column, form->columnForm(1));
    EXPECT_TRUE(choiceNamed("Timbre")->checked);
    form->popupMenu().close();

    // A fourth column fills the view: the filler goes, and a right click
    // there is the column's.
    form->fillPopupMenu(nullptr);
    ASSERT_TRUE(form->applyMenuChoice(*choiceNamed("Category")));
    ASSERT_EQ(form->columnCount(), 4);
    EXPECT_FALSE(form->filler()->isVisible());
    // The new column starts at 601, where the filler was, so x 650 now falls on one of its lists.
    EXPECT_NE(window.shownAt(x0 + 650, y0 + 100), kFillerColour);
    rightClick(x0 + 650, y0 + 100);
    EXPECT_FALSE(form->popupPending());
    EXPECT_FALSE(form->popupMenu().isOpen()) << "a right click in a list is the list's";
}

TEST_F(SearchForm, DraggingNearTheEdgesScrollsTenPixelsAtMostAndStopsAtTheEnds)
{
    for (int i = 0; i < 3; ++i)
        addSetting(0, "Category", kTreeContainerKind, 2);
    form->selectLayout(0);
    ASSERT_EQ(form->columnCount(), 3);
    // Three columns of 301 need 903 pixels. Offsets run from 0 down to the width less 903, which
    // would be -203 for a form 700 wide.
    const int32_t lowest = form->width() - 3 * kTreeColumnWidth;
    ASSERT_EQ(form->lowestOffset().x, lowest);
    int32_t x0 = 0;
    int32_t y0 = 0;
    form->toWindow(x0, y0);
    // Five pixels inside the right edge, near enough to scroll. The view moves right, so the
    // offset falls.
    const int32_t right = x0 + form->width() - 5;
    dragOver(right, y0 + 100);
    EXPECT_EQ(form->scrollOffset().x, -10);
    dragOver(x0 + form->width() / 2, y0 + 100);
    EXPECT_EQ(form->scrollOffset().x, -10) << "away from the edges nothing moves";
    // With the first event this makes 31 steps, up to 310 pixels and more than there is to scroll.
    // At -200 of -203 the next step may move 3 pixels, and later ones none.
    for (int i = 0; i < 30; ++i)
        dragOver(right, y0 + 100);
    EXPECT_EQ(form->scrollOffset().x, lowest) << "the last step is short and the scroll stops at the end";
    dragOver(x0 + 3, y0 + 100);
    EXPECT_EQ(form->scrollOffset().x, lowest + 10);
    for (int i = 0; i < 30; ++i)
        dragOver(x0 + 3, y0 + 100);
    EXPECT_EQ(form->scrollOffset().x, 0);
}

TEST_F(SearchForm, TheGlideEndsExactlyOnItsTargetWithinHalfASecond)
{
    for (int i = 0; i < 3; ++i)
        addSetting(0, "Category", kTreeContainerKind, 2);
    form->selectLayout(0);
    // Sets the target and starts the glide; the offset moves as stepGlide or the window's tick
    // reads the clock.
    form->scrollToColumn(*form->columnControl(2));
    ASSERT_TRUE(form->scrollAnimation().isActive());
    const int32_t target = form->scrollAnimation().target().x;
    EXPECT_EQ(target, form->width() - 3 * kTreeColumnWidth) << "the right edge to the view's right edge";
    // The distance left halves every 50 ms. At 100 ms p is 1 - 2^-2 = 0.75, at 300 ms 1 - 2^-6,
    // about 0.984. From 0.99 the offset is put on the target itself, and before that it is cut
    // towards zero: a target of -203 gives -152 at 100 ms.
    const auto expected = [&](double t) {
        const double p = 1.0 - std::exp2(-10.0 * t / 500.0);
        return t >= 500 || p >= 0.99 ? target : int32_t(std::trunc(target * p));
    };
    form->stepGlide();
    EXPECT_EQ(form->scrollOffset().x, expected(0));
    // The clock counts microseconds, so this is 100 ms.
    window.clock.advance(100'000);
    form->stepGlide();
    EXPECT_EQ(form->scrollOffset().x, expected(100));
    window.clock.advance(200'000);
    form->stepGlide();
    EXPECT_EQ(form->scrollOffset().x, expected(300));
    // 300 ms is still just short of the 0.99 that ends the glide, so it has to be active here.
    EXPECT_NE(form->scrollOffset().x, target);
    EXPECT_TRUE(form->scrollAnimation().isActive());
    window.clock.advance(200'000);
    // Called for its effect and not for the colour: reading the window makes it run its tick,
    // which takes the last step without a stepGlide from the test.
    window.shownAt(0, 0);
    EXPECT_EQ(form->scrollOffset().x, target) << "the window's tick ends it at 500 ms";
    EXPECT_FALSE(form->scrollAnimation().isActive());

    // Back to the start; a column already in view keeps the offset.
    form->scrollToStart();
    window.clock.advance(500'000);
    // A single step after 500 ms is enough, since the time runs from the start of the glide and
    // not from its first step.
    form->stepGlide();
    EXPECT_EQ(form->scrollOffset().x, 0);
    form->scrollToColumn(*form->columnControl(0));
    EXPECT_EQ(form->scrollAnimation().target().x, 0);
}

TEST_F(SearchForm, ALayoutSkipsAVanishedContainerAndKeepsItsSettingInPlace)
{
    addSetting(1, "Timbre", kSetContainerKind);
    addSetting(1, "Gone", kSetContainerKind);
    addSetting(1, "Category", kTreeContainerKind, 1);
    // A reference into the form's own layouts, so what selectLayout and storeLayout write to the
    // settings shows here.
    SearchLayout& layout = form->layouts()[1];
    // Set before the layout is selected, because the lists take these values as their columns are
    // made.
    layout[0]->combineOperator = AttributeListQuery::kAnd;
    layout[0]->selectMode = AttributeListQuery::kMultiSelect;
    form->selectLayout(1);
    EXPECT_EQ(form->layoutIndex(), 1);
    ASSERT_EQ(form->columnCount(), 2);
    EXPECT_EQ(headers(), (std::vector<std::string>{"Timbre", "Category"}));
    // "Gone" has no container and gets no column, so column 1 belongs to setting 2. The flag is
    // what tells the two numberings apart.
    EXPECT_EQ((std::vector<int>{layout[0]->used, layout[1]->used, layout[2]->used}), (std::vector<int>{1, 0, 1}));
    const AttributeListQuery& timbre = form->columnForm(0)->scrollForm()->list(0)->query();
    EXPECT_EQ(timbre.combineOperator(), AttributeListQuery::kAnd);
    EXPECT_EQ(timbre.selectMode(), AttributeListQuery::kMultiSelect);
    EXPECT_EQ(form->columnForm(1)->shownLists(), 1) << "the stored levels";
    // "Timbre" is one list wide, so "Category" starts at 150.
    EXPECT_EQ(form->columnControl(1)->rect().left, kListWidth);

    // Ticks survive a change of layout; the vanished setting stays second.
    BrowserAttributesListControl& list = *form->columnForm(0)->scrollForm()->list(0);
    list.setTick(0, true);
    // A copy of the captions, since `list` goes with its column when another layout is selected
    // below.
    const std::vector<std::string> ticked = list.tickedCaptions();
    ASSERT_EQ(ticked.size(), 1u);
    form->setCascade(false);
    EXPECT_FALSE(result->setContainers().isInCascade(&list));
    form->setCascade(true);
    EXPECT_TRUE(result->setContainers().isInCascade(&list));
    // The slot id gives the list its place in the cascade.
    EXPECT_EQ(list.query().cascadeOrder(), form->columnForm(0)->slotId());

    // Valid indices are 0 to 3, so 4 and -1 are the nearest on either side.
    EXPECT_FALSE(form->storeLayout(4)) << "only the four search kinds";
    EXPECT_FALSE(form->storeLayout(-1));
    // Writes the two columns back over three settings. The unused one has to keep index 1, so that
    // its column returns in the same place if the container does.
    ASSERT_TRUE(form->storeLayout(1));
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(layout[1]->identity.name, "Gone");
    EXPECT_EQ(layout[1]->used, 0);
    EXPECT_EQ(layout[2]->identity.name, "Category");

    form->selectLayout(7);
    EXPECT_EQ(form->layoutIndex(), 7);
    EXPECT_EQ(form->columnCount(), 2) << "an index past the kinds changes nothing else";
    EXPECT_FALSE(form->loadLayout(7));

    // Nothing was added to this layout, so selecting it removes the columns and frees their slots.
    form->selectLayout(2);
    EXPECT_EQ(form->columnCount(), 0);
    EXPECT_TRUE(result->slotIds().slots().empty());
    form->selectLayout(1);
    ASSERT_EQ(form->columnCount(), 2);
    // These are new lists in new columns, so the tick has come from the stored setting.
    EXPECT_EQ(form->columnForm(0)->scrollForm()->list(0)->tickedCaptions(), ticked);

    // Saving the layouts keeps the stored ticks rather than reading them.
    form->beginSaving();
    form->selectLayout(1);
    form->endSaving();
    EXPECT_TRUE(form->columnForm(0)->scrollForm()->list(0)->tickedCaptions().empty());
}

TEST_F(SearchForm, ClearingTheSearchUnticksEveryListOfEveryColumn)
{
    showThreeColumns();
    std::vector<BrowserAttributesListControl*> lists;
    for (int32_t c = 0; c < form->columnCount(); ++c)
        for (int32_t i = 0; i < form->columnForm(c)->usedListCount(); ++i)
            lists.push_back(form->columnForm(c)->scrollForm()->list(i));
    // Two lists for "Category", which shows two levels, and one each for "Timbre" and "Bank".
    ASSERT_EQ(lists.size(), 4u);
    for (BrowserAttributesListControl* list : lists) {
        // setTick(0) needs a row, and an empty list would pass the final check without having been
        // ticked.
        ASSERT_GT(list->rowCount(), 0);
        list->setTick(0, true);
        ASSERT_EQ(list->tickedCaptions().size(), 1u);
    }
    form->clearAllTicks();
    for (BrowserAttributesListControl* list : lists)
        EXPECT_TRUE(list->tickedCaptions().empty()) << list->id();
}


// A right click on a column's header opens the column's menu at the
// header's corner, wherever the columns are scrolled to.
TEST_F(SearchForm, AColumnsMenuOpensAtItsHeaderAlsoWhenTheColumnsAreScrolled)
{
    for (int i = 0; i < 3; ++i)
        addSetting(0, "Category", kTreeContainerKind, 2);
    form->selectLayout(0);
    ASSERT_EQ(form->columnCount(), 3);
    int32_t x0 = 0;
    int32_t y0 = 0;
    form->toWindow(x0, y0);
    for (const int32_t column : {1, 2}) {
        SCOPED_TRACE(column);
        if (column == 2) {
            // Up to 10 pixels an event, so 30 events cover 300, enough to reach the end.
            for (int i = 0; i < 30; ++i)
                dragOver(x0 + form->width() - 5, y0 + 100);
            ASSERT_EQ(form->scrollOffset().x, form->lowestOffset().x) << "scrolled to the last column";
        }
        BrowserMultilistForm& shown = *form->columnForm(column);
        // Asked for after the scrolling, so the rectangle is where the header now stands in the
        // window.
        const QV::GP::Rect header = shown.toWindow(shown.headerSwitch()->rect());
        // Clicked away from the corner on purpose: a menu placed at the mouse would then be 20 and
        // 3 pixels off the expected point.
        rightClick(header.left + 20, header.top + 3);
        ASSERT_TRUE(form->popupMenu().isOpen());
        EXPECT_EQ(choiceNamed("Category")->column, &shown) << "the clicked column's menu";
        // Popup levels are placed in screen co-ordinates, so the header's window corner is
        // converted before comparing. The menu starts 4 pixels above and left of it.
        const QV::UIA::Point corner = window.frame->clientToScreen({header.left, header.top});
        const QV::QGL::MenuPoint at = form->popupMenu().levels()[0]->position();
        EXPECT_EQ(at.x, corner.x - 4);
        EXPECT_EQ(at.y, corner.y - 4);
        // Closed so that the next round finds a menu opened by its own click.
        form->popupMenu().close();
    }
}
} // namespace search_form_test
