// The file list: multi-key sorting with comparators and a kept first row,
// the stretch column, and column 0 drawn with or without its icon.
#include "controls_form_support.h"

#include "ui/controls/file_list.h"

namespace {

class FileListTest : public controlstest::ControlsFormTest {
protected:
    FileList& addList(const QV::GP::Rect& rect = {10, 10, 310, 190})
    {
        auto made = std::make_unique<FileList>();
        made->setColumnCount(2);
        made->setColumnWidth(0, 100);
        made->setColumnWidth(1, 80);
        return add(std::move(made), 80, rect);
    }
    static void addRows(FileList& list, const std::vector<std::pair<const char*, const char*>>& rows)
    {
        for (const auto& [first, second] : rows) {
            const int32_t row = list.addRow(uint64_t(list.rowCount()));
            list.setCellText(row, 0, first);
            list.setCellText(row, 1, second);
        }
    }
    static std::vector<std::string> column(const FileList& list, int32_t c)
    {
        std::vector<std::string> out;
        for (int32_t r = 0; r < list.rowCount(); ++r)
            out.push_back(list.cellText(r, c));
        return out;
    }
};

TEST_F(FileListTest, TwoKeysOrderByTheFirstThenDescendingByTheSecond)
{
    FileList& list = addList();
    addRows(list, {{"a", "2"}, {"b", "1"}, {"c", "2"}, {"d", "1"}});
    list.sort({{1, 0}, {0, 1}});
    EXPECT_EQ(column(list, 0), (std::vector<std::string>{"d", "b", "c", "a"}));
    // The data words moved with their rows.
    EXPECT_EQ(list.rowValue(0), 3u);

    // A comparator that finds every pair equal leaves the order to the next
    // key; one that orders by the data word decides.
    list.setColumnComparator(1, [](uint64_t, uint64_t) { return FileList::kEqual; });
    list.sort({{1, 0}, {0, 0}});
    EXPECT_EQ(column(list, 0), (std::vector<std::string>{"a", "b", "c", "d"}));
    list.setColumnComparator(0, [](uint64_t a, uint64_t b) {
        return a == b ? FileList::kEqual : a > b ? FileList::kFirstBefore : FileList::kFirstAfter;
    });
    list.sort({{0, 0}});
    EXPECT_EQ(column(list, 0), (std::vector<std::string>{"d", "c", "b", "a"}));
}

TEST_F(FileListTest, AKeptFirstRowStaysFirstAndAListOfItAloneIsNotSorted)
{
    FileList& list = addList();
    list.setKeepsFirstRow(true);
    addRows(list, {{"z ..", ""}});
    list.sort({{0, 0}});
    EXPECT_EQ(column(list, 0), std::vector<std::string>{"z .."});
    addRows(list, {{"c", ""}, {"a", ""}, {"b", ""}});
    list.sort({{0, 0}});
    EXPECT_EQ(column(list, 0), (std::vector<std::string>{"z ..", "a", "b", "c"}));
    list.sort({{0, 1}});
    EXPECT_EQ(column(list, 0), (std::vector<std::string>{"z ..", "c", "b", "a"}));
}

TEST_F(FileListTest, AClickOnAHeaderCellSortsByItsColumnAndASecondOneReverses)
{
    FileList& list = addList();
    list.setKeepsFirstRow(true);
    addRows(list, {{"..", ""}, {"b", "2"}, {"c", "1"}, {"a", "1"}});
    list.refreshListData();
    const auto clickHeader = [&](int32_t column) {
        const QV::GP::Rect cell = list.cellRect(0, column);
        const int32_t x = 10 + 3 + (cell.left + cell.right) / 2;
        const int32_t y = 10 + 3 + list.headerHeight() / 2;
        press(x, y);
        release(x, y);
    };
    clickHeader(0);
    EXPECT_EQ(column(list, 0), (std::vector<std::string>{"..", "a", "b", "c"}));
    clickHeader(0);
    EXPECT_EQ(column(list, 0), (std::vector<std::string>{"..", "c", "b", "a"}));
    // Column 1 then: the earlier column breaks its ties ascending.
    clickHeader(1);
    EXPECT_EQ(column(list, 0), (std::vector<std::string>{"..", "a", "c", "b"}));
    EXPECT_EQ(list.rowValue(1), 3u) << "the data words moved with their rows";
}

TEST_F(FileListTest, TheStretchColumnTakesTheWidthTheOthersLeave)
{
    FileList& list = addList({10, 10, 310, 190});
    // Enough rows for the vertical bar.
    for (int32_t i = 0; i < 40; ++i)
        addRows(list, {{"row", "x"}});
    list.refreshListData();
    list.setStretchColumn(1);
    ASSERT_TRUE(list.verticalBarShown());
    const int32_t spare = list.clientRect().width() - (100 + 80 + list.columnGap());
    EXPECT_EQ(spare, 300 - 3 - 3 - list.scrollbarThickness() - 182);
    EXPECT_EQ(list.columnWidth(1), 80 + spare);
    EXPECT_EQ(list.columnWidth(0), 100);
    // Laid out again, it stays.
    list.refreshListData();
    EXPECT_EQ(list.columnWidth(1), 80 + spare);
    // A stretch column past the columns does nothing.
    list.setStretchColumn(5);
    list.setColumnWidth(1, 80);
    list.refreshListData();
    EXPECT_EQ(list.columnWidth(1), 80);
}

TEST_F(FileListTest, ColumnZeroShowsTheRowsIconBeforeItsTextOnlyWithAStrip)
{
    FileList& list = addList();
    list.setHeaderHidden(true);
    list.setFont(1);
    addRows(list, {{"Piano", "1"}});
    list.setShowsIcons(true);
    list.setRowIconIndex(0, 1);
    list.setIconOffset(2);
    EXPECT_EQ(list.rowIcon(0, 0), -1); // the base draws none of its own
    // No strip: the text starts at the cell's left.
    const QV::GP::Rect cell = list.cellRect(0, 0);
    const int32_t textLeft = 10 + 3 + cell.left;
    const auto firstLit = [&](int32_t from, int32_t to) {
        pixel(0, 0);
        for (int32_t x = from; x < to; ++x)
            for (int32_t y = 13; y < 13 + 16; ++y)
                if (frame->backBuffer().at(x, y) != FileList::kListColour)
                    return x;
        return -1;
    };
    const int32_t plain = firstLit(textLeft, textLeft + 40);
    ASSERT_GE(plain, 0);
    EXPECT_LT(plain, textLeft + 6);

    constexpr int32_t kStrip = 9004;
    addPicture(kStrip, controlstest::makeFramedPicture(12, 16, {0xFF102030u, 0xFFC04020u}));
    list.setIconPicture(kStrip);
    EXPECT_EQ(pixel(textLeft + 2 + 5, 20), 0xFFC04020u); // frame 1 at the offset
    const int32_t shifted = firstLit(textLeft + 2 + 12, textLeft + 60);
    EXPECT_GE(shifted, textLeft + 2 + 12 + 2);
}

} // namespace
