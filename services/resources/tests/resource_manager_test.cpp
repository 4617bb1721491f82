#include "services/resources/field_scrambling.h"
#include "services/resources/resource_manager.h"

#include "services/registry/tests/registry_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using QV::Pelvar::ResourceManager;
using QV::Pelvar::ResourceTypeDescriptor;

class ResourceManagerTest : public ::testing::Test {
protected:
    void write(const std::string& relative, const std::string& text = "x")
    {
        std::filesystem::create_directories((dir_ / relative).parent_path());
        zt::writeFile(dir_ / relative, text);
    }
    void sqlite(const std::string& relative, const std::string& sql)
    {
        std::filesystem::create_directories((dir_ / relative).parent_path());
        zt::writeFile(dir_ / "make.sql", sql);
        ASSERT_EQ(zt::runCommand("sqlite3 '" + (dir_ / relative).string() + "' < '" + (dir_ / "make.sql").string() +
                                 "'")
                      .exitCode,
                  0);
    }

    zt::TempDir dir_;
    ResourceManager manager{nullptr, (dir_ / "").string()};
};

TEST_F(ResourceManagerTest, RegistrationRefusesWhatCannotBeFound)
{
    registry_test::LogCapture log;
    using D = ResourceTypeDescriptor;
    EXPECT_EQ(manager.addResourceTypeFromDescriptor({"odd", 3, {"x"}}), 12u);
    EXPECT_EQ(manager.addResourceTypeFromDescriptor({"pictures", D::kFile, {}}), 12u);
    EXPECT_EQ(manager.addResourceTypeFromDescriptor({"", D::kFile, {"png"}}), 12u);
    EXPECT_TRUE(registry_test::logged(
        log, "ERROR: ResourceManager::addResourceTypeFromDescriptor : fatal error: unsupported storage type: 3"));
    EXPECT_TRUE(registry_test::logged(log, "ERROR: ResourceManager::addResourceTypeFromDescriptor : fatal error: "
                                           "file extension(s) missing for file resource type"));
    EXPECT_EQ(log.lines().size(), 2u); // the empty name is refused silently
    manager.registerResourceTypes();
    EXPECT_TRUE(registry_test::logged(log, "ResourceManager::addResourceTypeFromDescriptor : image added to "
                                           "ResourceManager"));
    write("image/zantrel/logo.png");
    std::string value;
    EXPECT_EQ(manager.getResource("image", "|Quorvane|Zantrel", "logo", value, true), 0u);
    EXPECT_EQ(manager.getResource("Image", "Zantrel", "logo", value, true), 18u); // type names match exactly
    EXPECT_EQ(manager.getResource("sound", "Zantrel", "logo", value, true), 18u);
}

TEST_F(ResourceManagerTest, LookupsAreCachedWhileTheFileExists)
{
    manager.registerResourceTypes();
    write("image/acme/strings/logo.png");
    std::string value;
    ASSERT_EQ(manager.getResource("image", "|Acme|Strings", "logo", value, true), 0u);
    const std::string path = (dir_ / "image/acme/strings/logo.png").string();
    EXPECT_EQ(value, path);
    // The cache key ignores the case of location and name.
    value.clear();
    ASSERT_EQ(manager.getResource("image", "ACME|strings", "LOGO", value, true), 0u);
    EXPECT_EQ(value, path);
    std::filesystem::remove(path);
    EXPECT_EQ(manager.getResource("image", "Acme|Strings", "logo", value, true), 18u);
    write("image/default/logo.jpg");
    ASSERT_EQ(manager.getResource("image", "Acme|Strings", "logo", value, true), 0u);
    EXPECT_EQ(value, (dir_ / "image/default/logo.jpg").string());
}

TEST_F(ResourceManagerTest, DatabaseTypesAnswerFromTheirListing)
{
    using QV::Pelvar::scrambleField;
    sqlite("_DatabaseResources/color/color.db",
           "CREATE TABLE [color](Location TEXT, Name TEXT, Value TEXT, seqidx INTEGER);"
           "INSERT INTO [color] VALUES ('" +
               scrambleField("Acme|Strings", 10) + "', '" + scrambleField("Strings", 11) + "', '" +
               scrambleField("#3a6ea5", 12) + "', 2);");
    manager.registerResourceTypes();
    std::string value;
    ASSERT_EQ(manager.getResource("color", "|Acme|Strings", "Strings", value, false), 0u);
    EXPECT_EQ(value, "#3a6ea5");
    ASSERT_EQ(manager.getResource("color", "acme|strings", "strings", value, true), 0u);
    EXPECT_EQ(value, "#3a6ea5");
    manager.invalidateCache("COLOR|");
    EXPECT_EQ(manager.getResource("color", "Acme|Strings", "Strings", value, false), 0u); // listed again
}

TEST_F(ResourceManagerTest, TheCategoryCacheComesFromTheDatabaseResource)
{
    manager.registerResourceTypes();
    EXPECT_EQ(manager.makeCategoryCache(), nullptr);
    std::string sql = "CREATE TABLE Categories(CategoryID INTEGER, CategoryName TEXT);"
                      "INSERT INTO Categories VALUES (1, 'Bass');";
    for (const char* table : {"Projects", "Groups", "Instruments", "FX", "Sounds", "Samples"})
        sql += std::string("CREATE TABLE ") + table + "(Item TEXT, CategoryID INTEGER, seqidx INTEGER);";
    sql += "INSERT INTO Instruments VALUES ('Zantrel', 1, 0);";
    sqlite("database/pal/categories.db", sql);
    const auto cache = manager.makeCategoryCache();
    ASSERT_NE(cache, nullptr);
    std::vector<std::string> out;
    ASSERT_EQ(cache->getCategoriesForProduct("Zantrel", 2, out), 0u);
    EXPECT_EQ(out, std::vector<std::string>{"Bass"});
}

} // namespace
