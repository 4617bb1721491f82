// The passes over the database browser's ticked items: tick states from a
// query's map (with the "create" rows never ticked and an unchanged state
// left alone), keeping switched-on items over a rebuild, fitting the rows
// and finding a container by name in the registry.
#include "ui/browser/browser_ticked_items.h"

#include "ui/browser/model/attributes_containers.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using BRWS::BrowserTickedListItem;

// Differs from a plain item only in kind(), so any difference in how the tick passes treat it
// comes from that value.
class CreateItem : public BrowserTickedListItem {
public:
    int32_t kind() const override { return kCreateRow; }
};

// Items with their row, caption and indicator, as the attribute lists
// make them.
struct Row {
    // The item gets raw pointers to this Row's own controls, so a Row must stay at one address for
    // as long as its item is used.
    explicit Row(const std::string& text, bool create = false)
        : item(create ? std::make_unique<CreateItem>() : std::make_unique<BrowserTickedListItem>())
    {
        caption.setTextString(text);
        caption.setRect({0, 0, 120, 16});
        item->caption = &caption;
        item->indicator = &indicator;
        // Row control and caption are the same switch here, so a pass that resizes the row shows
        // up in caption.rect().
        item->rowControl = &caption;
        item->baseTextInset = 4;
        item->tickTextInset = 12;
        // Starts at the unticked inset because a pass leaves items with an unchanged state alone:
        // the 4 expected of "Pad" is this value, not one the pass wrote.
        caption.setTextInsetRight(4);
    }
    int32_t inset() const { return caption.textItem().insets[1]; }

    QV::QGL::SwitchControl caption;
    QV::QGL::LabelControl indicator;
    // Declared last so that it is destroyed first, while the controls it points to still exist.
    std::unique_ptr<BrowserTickedListItem> item;
};

// The returned list holds plain pointers; the rows keep ownership and must outlive it.
BRWS::TickedItems itemsOf(std::vector<std::unique_ptr<Row>>& rows)
{
    BRWS::TickedItems items;
    for (auto& row : rows)
        items.push_back(row->item.get());
    return items;
}

std::vector<std::unique_ptr<Row>> rowsOf(std::initializer_list<const char*> texts)
{
    // Held by pointer so that growing the vector never moves a Row and leaves its item pointing at
    // old controls.
    std::vector<std::unique_ptr<Row>> rows;
    for (const char* text : texts)
        rows.push_back(std::make_unique<Row>(text));
    return rows;
}

TEST(BrowserTickedItemsTest, TickStatesComeFromTheOwnerOfEachKeyAndACreateRowIsNeverTicked)
{
    std::vector<std::unique_ptr<Row>> rows = rowsOf({"Bass", "Lead", "Pad"});
    rows.push_back(std::make_unique<Row>("Keys", true));
    const BRWS::TickedItems items = itemsOf(rows);
    BRWS::TextTickMap map;
    // "Bass" has the shown owner 3 and gets state 1, "Lead" has another owner and gets 2, "Pad"
    // has no entry and gets 0. "Keys" also has owner 3, so only its kind keeps it at 0.
    map.owners = {{"Bass", 3}, {"Lead", 7}, {"Keys", 3}};
    map.shownOwner = 3;
    BRWS::tickItemsByText(items, map);
    // The indicator's frame equals the state, and both ticked states widen the inset to 4 + 12 =
    // 16.
    const struct {
        int32_t state, frame, inset;
    } expected[] = {{1, 1, 16}, {2, 2, 16}, {0, 0, 4}, {0, 0, 4}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]->caption.text());
        EXPECT_EQ(rows[i]->item->tickState(), expected[i].state);
        EXPECT_EQ(rows[i]->indicator.frame(), expected[i].frame);
        EXPECT_EQ(rows[i]->inset(), expected[i].inset);
    }

    // The same state again touches nothing: an inset changed by hand stays.
    rows[1]->caption.setTextInsetRight(30);
    // "Lead" is already in state 2; a pass that wrote regardless would put 16 back over the 30.
    BRWS::tickItemsByText(items, map);
    EXPECT_EQ(rows[1]->inset(), 30);

    // By id, the map ordered by signed id.
    rows[0]->item->id = -5;
    rows[1]->item->id = 9;
    BRWS::IdTickMap byId;
    // Id 9 has no entry, so "Lead" must drop from 2 to 0, while "Bass" keeps state 1 through id
    // -5.
    byId.owners = {{-5, 7}};
    byId.shownOwner = 7;
    BRWS::tickItemsById(items, byId);
    EXPECT_EQ(rows[0]->item->tickState(), 1);
    EXPECT_EQ(rows[1]->item->tickState(), 0);
    EXPECT_EQ(rows[1]->indicator.frame(), 0);

    BRWS::resetTickStates(items);
    for (const auto& row : rows) {
        EXPECT_EQ(row->item->tickState(), 0);
        EXPECT_EQ(row->indicator.frame(), 0);
    }
}

TEST(BrowserTickedItemsTest, SwitchedOnItemsAreSwitchedOnAgainAfterARebuildByText)
{
    std::vector<std::unique_ptr<Row>> before = rowsOf({"Bass", "Lead", "Pad"});
    before[0]->caption.setValue(1);
    before[1]->caption.setValue(1);
    std::set<std::string> kept;
    BRWS::collectSwitchedOnTexts(itemsOf(before), kept);
    EXPECT_EQ(kept, (std::set<std::string>{"Bass", "Lead"}));

    // Two items of one text: only the first comes on again.
    std::vector<std::unique_ptr<Row>> after = rowsOf({"Lead", "Pad", "Pluck", "Lead"});
    // Each match is taken out of the set, so the second "Lead" finds nothing and "Bass", which has
    // no item now, is left over.
    BRWS::restoreSwitchedOnTexts(itemsOf(after), kept);
    EXPECT_EQ(after[0]->caption.value(), 1);
    EXPECT_EQ(after[1]->caption.value(), 0);
    EXPECT_EQ(after[2]->caption.value(), 0);
    EXPECT_EQ(after[3]->caption.value(), 0);
    EXPECT_EQ(kept, (std::set<std::string>{"Bass"})) << "the item that is gone";
}

TEST(BrowserTickedItemsTest, RowsTakeTheListsWidthAndContainersAreFoundByName)
{
    std::vector<std::unique_ptr<Row>> rows = rowsOf({"Bass", "Lead"});
    rows[1]->caption.setRect({5, 16, 60, 32});
    BRWS::fitRowsToWidth(itemsOf(rows), 120);
    EXPECT_EQ(rows[0]->caption.rect(), (QV::GP::Rect{0, 0, 120, 16}));
    // The width is counted from the row's own left edge, 5 + 120 = 125; top and bottom stay.
    EXPECT_EQ(rows[1]->caption.rect(), (QV::GP::Rect{5, 16, 125, 32}));

    BRWS::SetContainers registry;
    registry.registerContainer(std::make_unique<BRWS::AttributeSetContainer>(60, "Timbre", ' set', 0, false, 0));
    registry.registerContainer(std::make_unique<BRWS::AttributeSetContainer>(61, "Components", ' set', 0, false, 0));
    // 99 and 62 are not registered: the search has to step over 99 to reach "Components" at index
    // 2, and over both when nothing matches.
    const std::vector<int32_t> ids{99, 60, 61, 62};
    EXPECT_EQ(BRWS::findContainerByName(ids.begin(), ids.end(), registry, "Components"), ids.begin() + 2);
    // A prefix of a registered name is no match.
    EXPECT_EQ(BRWS::findContainerByName(ids.begin(), ids.end(), registry, "Component"), ids.end());
    // "Timbre" is registered under 60, but only the ids in the given range are looked up.
    const std::vector<int32_t> unknown{1, 2, 3};
    EXPECT_EQ(BRWS::findContainerByName(unknown.begin(), unknown.end(), registry, "Timbre"), unknown.end());
}

} // namespace
