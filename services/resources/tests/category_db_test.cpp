#include "services/resources/category_db.h"
#include "services/resources/field_scrambling.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using QV::Pelvar::CategoryDB;
using QV::Pelvar::JSONDistDBCategoryCache;
using Strings = std::vector<std::string>;

// A category database written by the sqlite3 tool: the categories, then
// rows (table, item, category id, seqidx) for the device tables.
class CategoryFiles : public ::testing::Test {
protected:
    std::filesystem::path makeDatabase(const std::string& rows, const std::string& categories =
                                                                    "(1, 'Bass'), (2, 'Cello'), (3, 'Piano')")
    {
        const auto file = dir_ / "database" / "pal" / "categories.db";
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::remove(file);
        std::string sql = "CREATE TABLE Categories(CategoryID INTEGER, CategoryName TEXT);"
                          "INSERT INTO Categories VALUES " +
                          categories + ";";
        for (const char* table : {"Projects", "Groups", "Instruments", "FX", "Sounds", "Samples"})
            sql += std::string("CREATE TABLE ") + table + "(Item TEXT, CategoryID INTEGER, seqidx INTEGER);";
        sql += rows;
        zt::writeFile(dir_ / "make.sql", sql);
        const auto made = zt::runCommand("sqlite3 '" + file.string() + "' < '" + (dir_ / "make.sql").string() + "'");
        EXPECT_EQ(made.exitCode, 0);
        return file;
    }
    QV::GP::FileName root() const { return QV::GP::FileName((dir_ / "").string()); }
    QV::GP::FileName file(const std::filesystem::path& path) const { return QV::GP::FileName(path.string()); }

    zt::TempDir dir_;
};

TEST_F(CategoryFiles, InconsistentDatabasesFailValidation)
{
    for (const auto& [rows, categories] : std::vector<std::pair<std::string, std::string>>{
             {"INSERT INTO Instruments VALUES ('Strings', 1, 0);", "(1, 'Bass'), (1, 'Bass')"},
             {"INSERT INTO Instruments VALUES ('Strings', 9, 0);", "(1, 'Bass')"}}) {
        const auto path = makeDatabase(rows, categories);
        CategoryDB database(file(path));
        EXPECT_FALSE(database.isOpen()) << categories;
        JSONDistDBCategoryCache cache(root(), file(path));
        Strings out{"kept"};
        EXPECT_EQ(cache.getCategories(2, out), 0u);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(cache.getProducts(2, true, out), 18u);
    }
    // A missing device table, and a file that is no database at all.
    const auto broken = dir_ / "broken.db";
    zt::writeFile(broken, std::string(4096, 'x'));
    EXPECT_FALSE(CategoryDB(file(broken)).isOpen());
    ASSERT_EQ(zt::runCommand("sqlite3 '" + (dir_ / "partial.db").string() +
                             "' 'CREATE TABLE Categories(CategoryID INTEGER, CategoryName TEXT);'")
                  .exitCode,
              0);
    EXPECT_FALSE(CategoryDB(file(dir_ / "partial.db")).isOpen());
}

TEST_F(CategoryFiles, ScrambledAndPlainCopiesOfAnItemJoin)
{
    const std::string stored = QV::Pelvar::scrambleField("Strings", 3);
    ASSERT_NE(stored, "Strings");
    // A row whose text does not decode is left out.
    const auto path = makeDatabase("INSERT INTO Instruments VALUES ('" + stored + "', 1, 3);"
                                   "INSERT INTO Instruments VALUES ('Strings', 2, 0);"
                                   "INSERT INTO Instruments VALUES ('Zebra', 3, 0);"
                                   "INSERT INTO Instruments VALUES ('acme', 3, 0);"
                                   "INSERT INTO Instruments VALUES ('Bass', 3, 0);"
                                   "INSERT INTO Instruments VALUES ('not base64 !', 3, 4);");
    CategoryDB database(file(path));
    ASSERT_TRUE(database.isOpen());
    Strings out;
    ASSERT_EQ(database.getItems(2, out), 0u);
    // Sorted without regard to case once an item was scrambled.
    EXPECT_EQ(out, (Strings{"acme", "Bass", "Strings", "Zebra"}));
    ASSERT_EQ(database.getCategoriesForItem("Strings", 2, out), 0u);
    EXPECT_EQ(out, (Strings{"Bass", "Cello"}));
    EXPECT_EQ(database.getCategoriesForItem("Nothing", 2, out), 18u);
    EXPECT_EQ(database.getItems(0, out), 18u);
    EXPECT_EQ(database.getItems(6, out), 12u);

    const auto plain = makeDatabase("INSERT INTO Instruments VALUES ('Zebra', 3, 0);"
                                    "INSERT INTO Instruments VALUES ('acme', 3, 0);"
                                    "INSERT INTO Instruments VALUES ('Bass', 3, 0);");
    CategoryDB unscrambled(file(plain));
    ASSERT_EQ(unscrambled.getItems(2, out), 0u);
    EXPECT_EQ(out, (Strings{"Bass", "Zebra", "acme"})); // the statement's own order
}

TEST_F(CategoryFiles, TheCacheJoinsDistributionFiles)
{
    const auto path = makeDatabase("INSERT INTO Instruments VALUES ('Zantrel', 3, 0);"
                                   "INSERT INTO Instruments VALUES ('Zantrel', 1, 0);");
    const auto dist = dir_ / "dist_database";
    std::filesystem::create_directories(dist / "acme" / "strings");
    std::filesystem::create_directories(dist / "other");
    zt::writeFile(dist / "acme" / "strings" / "categories.json",
                  R"({"Vendor": "Acme", "Product": "Strings", "CategoryDB": [{"FileType": "instruments",)"
                  R"( "Categories": ["Bass", "Cello", 5]}, {"FileType": 1}]})");
    zt::writeFile(dist / "other" / "Categories.json",
                  R"({"Vendor": "Other", "Product": "Hidden", "CategoryDB": [{"FileType": "Instruments",)"
                  R"( "Categories": ["Bass"]}]})");
    zt::writeFile(dist / "other" / "categories.json", "{ not json");
    // A link below the folder is not followed.
    std::filesystem::create_directories(dir_ / "outside");
    zt::writeFile(dir_ / "outside" / "categories.json",
                  R"({"Vendor": "Linked", "Product": "Away", "CategoryDB": [{"FileType": "Instruments",)"
                  R"( "Categories": ["Bass"]}]})");
    std::filesystem::create_directory_symlink(dir_ / "outside", dist / "link");

    JSONDistDBCategoryCache cache(root(), file(path));
    Strings out;
    ASSERT_EQ(cache.getProducts(2, true, out), 0u);
    EXPECT_EQ(out, (Strings{"|Acme|Strings", "|Quorvane|Zantrel"}));
    ASSERT_EQ(cache.getProducts(2, false, out), 0u);
    EXPECT_EQ(out, (Strings{"Strings", "Zantrel"}));
    ASSERT_EQ(cache.getProductsInCategory("Bass", 2, false, out), 0u);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(cache.getProductsInCategory("bass", 2, false, out), 18u); // category names match exactly
    // Only the maker's own rows; product texts in any case.
    EXPECT_EQ(cache.getCategoriesForProduct("Strings", 2, out), 18u);
    ASSERT_EQ(cache.getCategoriesForProduct("ZANTREL", 2, out), 0u);
    EXPECT_EQ(out.size(), 2u);
    ASSERT_EQ(cache.getCategories(2, out), 0u);
    EXPECT_EQ(out.size(), 3u); // Bass, Piano, Cello
    EXPECT_EQ(cache.getCategories(3, out), 0u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(cache.getCategories(-1, out), 12u);
}

TEST(FieldScrambling, KeysComeFromOneSequence)
{
    EXPECT_EQ(QV::Pelvar::fieldKey(35), QV::Pelvar::fieldKey(35));
    EXPECT_NE(QV::Pelvar::fieldKey(35), QV::Pelvar::fieldKey(36));
    EXPECT_EQ(QV::Pelvar::descrambleField(QV::Pelvar::scrambleField("Acme|Strings", 35), 35), "Acme|Strings");
    EXPECT_NE(QV::Pelvar::descrambleField(QV::Pelvar::scrambleField("Acme|Strings", 35), 36), "Acme|Strings");
    EXPECT_EQ(QV::Pelvar::descrambleField("not base64 !", 1), "");
}

} // namespace
