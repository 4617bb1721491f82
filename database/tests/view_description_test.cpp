// View descriptions: what the store accepts as names of tables and columns.

#include "database/sql_storage.h"
#include "database/view_description.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

namespace {

using QV::DB::parseViewDescription;

TEST(ViewDescriptions, ParsedOrRefused)
{
    const auto items = parseViewDescription("Items[Identifier:I,Properties[Index:I],Attributes[Index:I]]");
    ASSERT_TRUE(items);
    EXPECT_EQ(items->name, "Items");
    ASSERT_EQ(items->columns.size(), 3u);
    EXPECT_EQ(items->columns[1].type, 'V');
    EXPECT_EQ(items->nestedTable("Properties"), "Items_Properties");

    const auto blocked = parseViewDescription("PropertiesMap_B[_B[Key:I,Type:I,Value:I,UsedBy[Item:I]]]");
    ASSERT_TRUE(blocked);
    EXPECT_TRUE(blocked->blocked);
    EXPECT_EQ(blocked->columns.size(), 4u);
    EXPECT_EQ(blocked->columns[0].name, "Key");

    // Names reach SQL text: anything but letters, digits and "_" is refused.
    for (const char* bad : {"Items", "Items[", "It ems[A:I]", "Items[A:X]", "Items[A;DROP:I]", "Items[\"A\":I]",
                            "[A:I]", "Items[A:I]x", "Items[A[B[C:I]]]", "Items[A:I,]"})
        EXPECT_FALSE(parseViewDescription(bad)) << bad;
    EXPECT_EQ(QV::DB::splitStructure("A[x:I],B[y[z:I]],C[w:S]"),
              (std::vector<std::string>{"A[x:I]", "B[y[z:I]]", "C[w:S]"}));
}

TEST(ViewDescriptions, RestructureDropsOnlyViewsLeftOut)
{
    zt::TempDir dir;
    QV::DB::SqlStorage storage;
    ASSERT_TRUE(storage.openWritable((dir / "s").string()));
    ASSERT_TRUE(storage.declare("A[x:I,L[v:I]]"));
    ASSERT_TRUE(storage.declare("B[y:B]"));
    EXPECT_FALSE(storage.declare("C\"; DROP TABLE A; --[z:I]"));
    EXPECT_EQ(storage.structure(), "A[x:I,L[v:I]],B[y:B]");
    // Declaring again with a new column keeps the rows and adds the column.
    ASSERT_TRUE(storage.exec("INSERT INTO A(_row, x) VALUES (0, 5)"));
    ASSERT_TRUE(storage.declare("A[x:I,w:S,L[v:I]]"));
    EXPECT_EQ(storage.structure(), "A[x:I,w:S,L[v:I]],B[y:B]");
    {
        QV::DB::SqlQuery row = storage.query("SELECT x, w FROM A");
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.integer(0), 5);
        EXPECT_EQ(row.bytes(1), "");
    }
    // A description written into the file that names no plain view cannot
    // reach SQL; restructuring keeps B and drops A with its nested table.
    ASSERT_TRUE(storage.restructure("B[y:B],X\"[a:I]"));
    EXPECT_EQ(storage.structure(), "B[y:B],X\"[a:I]");
    EXPECT_EQ(storage.rowCount("A"), 0);
    EXPECT_FALSE(storage.query("SELECT * FROM A_L").valid());
    EXPECT_TRUE(storage.query("SELECT * FROM B").valid());
}

} // namespace

TEST(ViewDescriptions, NamesAreQuotedAsSqlIdentifiers)
{
    EXPECT_EQ(QV::DB::sqlName("PropertiesMap_B"), "\"PropertiesMap_B\"");
    // A quote inside a name is doubled, so it cannot end the identifier.
    EXPECT_EQ(QV::DB::sqlName("a\"; DROP TABLE x; --"), "\"a\"\"; DROP TABLE x; --\"");
}
