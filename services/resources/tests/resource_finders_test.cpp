#include "services/resources/field_scrambling.h"
#include "services/resources/resource_finders.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using QV::Pelvar::ResourceTypeDescriptor;

class ResourceFinders : public ::testing::Test {
protected:
    std::string root() const { return (dir_ / "").string(); }
    void touch(const std::string& relative)
    {
        std::filesystem::create_directories((dir_ / relative).parent_path());
        zt::writeFile(dir_ / relative, std::string("x"));
    }
    std::string at(const std::string& relative) const { return (dir_ / relative).string(); }
    // The type database of `type`, made by the sqlite3 tool.
    void makeTypeDatabase(const std::string& type, const std::string& rows)
    {
        const auto file = dir_ / "_DatabaseResources" / type / (type + ".db");
        std::filesystem::create_directories(file.parent_path());
        zt::writeFile(dir_ / "rows.sql", "CREATE TABLE [" + type +
                                             "](Location TEXT, Name TEXT, Value TEXT, seqidx INTEGER);" + rows);
        ASSERT_EQ(zt::runCommand("sqlite3 '" + file.string() + "' < '" + (dir_ / "rows.sql").string() + "'").exitCode,
                  0);
    }

    zt::TempDir dir_;
    const ResourceTypeDescriptor image{"image", ResourceTypeDescriptor::kFile, {"png", "JPG"}};
};

TEST_F(ResourceFinders, FilesAreFoundMostSpecificFirst)
{
    QV::Pelvar::FileResourceFinder finder(image, root());
    std::string value = "stale";
    EXPECT_EQ(finder.find("Acme|Strings", "logo", value, true), 18u);
    EXPECT_TRUE(value.empty());
    touch("image/default/logo.jpg");
    ASSERT_EQ(finder.find("Acme|Strings", "logo", value, true), 0u);
    EXPECT_EQ(value, at("image/default/logo.jpg"));
    touch("image/acme/default/logo.jpg");
    ASSERT_EQ(finder.find("Acme|Strings", "logo", value, true), 0u);
    EXPECT_EQ(value, at("image/acme/default/logo.jpg"));
    touch("image/acme/strings/logo.jpg");
    touch("image/acme/strings/logo.png");
    ASSERT_EQ(finder.find("Acme|Strings", "logo", value, true), 0u);
    EXPECT_EQ(value, at("image/acme/strings/logo.png")); // the descriptor's order
    // Without fallback only the location's own folder, as written.
    EXPECT_EQ(finder.find("Acme|Strings", "logo", value, false), 18u);
    touch("image/Acme/Strings/logo.PNG"); // letter case of the file ignored
    ASSERT_EQ(finder.find("Acme|Strings", "logo", value, false), 0u);
    EXPECT_EQ(value, at("image/Acme/Strings/logo.PNG"));
    EXPECT_TRUE(finder.isValid(value));
    std::filesystem::remove(value);
    EXPECT_FALSE(finder.isValid(value));
    // Names that would leave the folder find nothing.
    EXPECT_EQ(finder.find("Acme|Strings", "../../default/logo", value, true), 18u);
    EXPECT_EQ(finder.find("..|..", "logo", value, false), 18u);

    // A level that is no plain name is searched under its sanitized form.
    const std::string volume = "vol 2_" + QV::Pelvar::md5Hex("Vol. 2");
    touch("image/" + volume + "/logo.png");
    ASSERT_EQ(finder.find("Vol. 2", "logo", value, true), 0u);
    EXPECT_EQ(value, at("image/" + volume + "/logo.png"));
}

TEST_F(ResourceFinders, SanitizedNames)
{
    EXPECT_EQ(QV::Pelvar::sanitizeResourceName("Zantrel"), "zantrel");
    EXPECT_EQ(QV::Pelvar::sanitizeResourceName("Art Work"), "art work");
    // md5 of "Vol. 2" as the coreutils tool computes it.
    const auto md5 = zt::runCommand("printf 'Vol. 2' | md5sum");
    ASSERT_EQ(md5.exitCode, 0);
    EXPECT_EQ(QV::Pelvar::sanitizeResourceName("Vol. 2"), "vol 2_" + md5.output.substr(0, 32));
    EXPECT_EQ(QV::Pelvar::sanitizeResourceName("A[location-separator]B"), "ab_" + QV::Pelvar::md5Hex("A|B"));
    for (const char* hostile : {"..", ".", "a/b", "c:\\x", "\x01\x02", "../../etc"}) {
        const std::string name = QV::Pelvar::sanitizeResourceName(hostile);
        EXPECT_EQ(name.find_first_of("/\\:.\x01\x02"), std::string::npos) << hostile;
        EXPECT_FALSE(name.empty());
    }
}

TEST_F(ResourceFinders, DatabaseRowsByLocationFallbackAndScrambledListing)
{
    using QV::Pelvar::scrambleField;
    const ResourceTypeDescriptor color{"color", ResourceTypeDescriptor::kDatabase, {}};
    EXPECT_EQ(QV::Pelvar::DatabaseResourceFinder::collectCandidateLocations("Acme|Strings", true),
              (std::vector<std::string>{"default", "Acme", "Acme|default", "Acme|Strings"}));
    makeTypeDatabase("color", "INSERT INTO [color] VALUES ('Acme', 'Strings', '#112233', 0);"
                              "INSERT INTO [color] VALUES ('default', 'Other', '#445566', 0);"
                              "INSERT INTO [color] VALUES ('Twice', 'x', '1', 0);"
                              "INSERT INTO [color] VALUES ('Twice', 'x', '2', 0);"
                              "INSERT INTO [color] VALUES ('" +
                                  scrambleField("Hidden|Lib", 35) + "', '" + scrambleField("Strings", 36) + "', '" +
                                  scrambleField("#778899", 37) + "', 7);");
    QV::Pelvar::DatabaseResourceFinder finder(color, root());
    std::string value;
    ASSERT_EQ(finder.find("Acme|Strings", "Strings", value, true), 0u);
    EXPECT_EQ(value, "#112233");
    EXPECT_EQ(finder.find("Acme|Strings", "Strings", value, false), 18u);
    ASSERT_EQ(finder.find("Acme|Strings", "Other", value, true), 0u);
    EXPECT_EQ(value, "#445566");
    EXPECT_EQ(finder.find("Twice", "x", value, false), 25u);
    EXPECT_EQ(finder.find("Hidden|Lib", "Strings", value, false), 18u); // stored as ciphertext
    const auto listing = finder.list();
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing.at("color|hidden|lib|strings|0"), "#778899");
    EXPECT_EQ(listing.at("color|hidden|lib|strings|1"), "#778899");

    // A missing database: 18 on first use, 25 after, and an empty listing.
    QV::Pelvar::DatabaseResourceFinder missing({"nothing", ResourceTypeDescriptor::kDatabase, {}}, root());
    EXPECT_EQ(missing.find("A", "b", value, false), 18u);
    EXPECT_EQ(missing.find("A", "b", value, false), 25u);
    EXPECT_TRUE(missing.list().empty());
}

TEST_F(ResourceFinders, DistributionFilesComeBeforeTheDatabase)
{
    const ResourceTypeDescriptor shortname{"shortname", ResourceTypeDescriptor::kJsonDistDatabase, {}};
    makeTypeDatabase("shortname", "INSERT INTO [shortname] VALUES ('Strings', 'Other', 'from the database', 0);");
    std::filesystem::create_directories(dir_ / "dist_database" / "strings");
    zt::writeFile(dir_ / "dist_database" / "strings" / "shortname.json", R"({"Strings": "STR", "Number": 5})");
    QV::Pelvar::JSONDistDBResourceFinder finder(shortname, root());
    std::string value;
    ASSERT_EQ(finder.find("Strings", "Strings", value, true), 0u);
    EXPECT_EQ(value, "STR");
    ASSERT_EQ(finder.find("Strings", "Other", value, true), 0u);
    EXPECT_EQ(value, "from the database");
    EXPECT_EQ(finder.find("Strings", "Number", value, true), 18u);
    EXPECT_EQ(finder.find("Strings", "Missing", value, true), 18u);
    EXPECT_TRUE(finder.isValid(""));
}

} // namespace
