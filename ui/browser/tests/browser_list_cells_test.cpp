// The cells of the browser lists over a database scanned from the corpus's
// instrument files: each result column's text of a real item, with the
// values that have a fixed format written onto the item first.
#include "ui/browser/browser_list_base.h"
#include "ui/browser/browser_multisave_list.h"

#include "ui/browser/model/tests/corpus_test.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <ctime>

namespace {

using browsertest::CorpusTest;
using QV::DB::PropertyValue;
using QV::DB::TextList;

class BrowserListCells : public CorpusTest {
protected:
    // The cell the multi-save list shows for the item in the column, the
    // column's key holding `value` first.
    std::string cell(int32_t column, const PropertyValue& value)
    {
        const int32_t item = this->item("Rhodes");
        db().setItemValue(
            item, key(browsernames::kResultsListColumns[std::size_t(column)].propertyKey), value);
        return BRWS::itemCellText(db(), item, column);
    }
};

TEST_F(BrowserListCells, FixedFormatsOfSizesTemposAndLists)
{
    struct Case {
        int32_t column;
        PropertyValue value;
        const char* shown;
    };
    const Case cases[] = {
        { BRWS::kSizeColumn, 600, "0.59 MB" },
        { BRWS::kSizeColumn, 600000, "0.57 GB" },
        { BRWS::kSizeColumn, 100, "100 KB" },
        { BRWS::kSizeColumn, 512, "512 KB" },
        { BRWS::kSizeColumn, 513, "0.50 MB" },
        { BRWS::kSizeColumn, 524288, "512.00 MB" },
        { BRWS::kSizeColumn, 0, "" },
        // A size stored as a text is no size.
        { BRWS::kSizeColumn, "600", "" },
        { BRWS::kTempoColumn, 120000, "120.000" },
        { BRWS::kTempoColumn, 0, "" },
        { 6, TextList { "a", "b", "c" }, "a, b, c" },
        { 6, TextList {}, "" },
        { 1, 42, "42" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cell(c.column, c.value), c.shown) << "column " << c.column;
}

TEST_F(BrowserListCells, TheScannedItemsShowTheirOwnTextsInTheirRows)
{
    const std::vector<int32_t> rows = items({ "Grand", "Choir" });
    BRWS::BrowserMultisaveList list;
    list.setRows(&rows);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.cellText(0, BRWS::kNameColumn), "Grand");
    EXPECT_EQ(list.cellText(1, BRWS::kNameColumn), "Choir");
    EXPECT_EQ(list.cellText(1, 1), "Nimbus") << "the vendor";
    EXPECT_EQ(list.cellText(0, 2), "Ada") << "the author";
    EXPECT_EQ(list.cellText(1, 6), "a' OR '1'='1") << "the comment, as it stands";
    EXPECT_NE(list.cellText(0, BRWS::kPathColumn).find("Grand.zqi"), std::string::npos);
    // A column past the table, a row past the rows, an item without rows.
    EXPECT_EQ(list.cellText(0, 9), "");
    EXPECT_EQ(list.cellText(2, BRWS::kNameColumn), "");
    list.setRows(nullptr);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.cellText(0, BRWS::kNameColumn), "");
}

TEST_F(BrowserListCells, DatesShowInLocalTimeAndSpecialValuesShowNothing)
{
    struct ZoneReset {
        ~ZoneReset() { tzset(); }
    } reset;
    zt::ScopedEnv zone("TZ", "UTC-2");
    tzset();
    const boost::posix_time::ptime noon(boost::gregorian::date(2024, 3, 5), boost::posix_time::hours(12));
    const std::string shown = cell(5, PropertyValue(noon));
    EXPECT_NE(shown.find("14:00:00"), std::string::npos) << shown;
    EXPECT_EQ(cell(5, PropertyValue(boost::posix_time::ptime(boost::posix_time::not_a_date_time))), "");
    EXPECT_EQ(cell(5, PropertyValue(boost::posix_time::ptime(boost::posix_time::pos_infin))), "");
}

} // namespace
